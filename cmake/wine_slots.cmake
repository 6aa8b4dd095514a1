# The tests that run Wine run side by side, each in a Wine prefix of a pool
# of ATS_WINE_SLOTS, one wineserver each. A test says that it runs Wine by
# taking the lock "wine"; ats_wine_slots_here(), at the end of its folder's
# list, gives each such test the next slot of the pool in turn: that slot's
# WINEPREFIX and lock, so that the tests of one slot run one at a time and
# those of different slots at once. A test binary whose tests are discovered
# when they run gets one slot for all of them (ats_next_wine_slot).
#
# Slot 0 is ATS_WINE_PREFIX itself; slot k is ATS_WINE_PREFIX-k, made from
# it by the fixture wine_prefix (tools/wine-run --prepare-slots), which every
# test of the pool requires.
# One slot a core this process may use (nproc heeds an affinity, as taskset
# sets it; the machine's count does not), 2 to 8.
execute_process(COMMAND nproc OUTPUT_VARIABLE ats_cores OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE ats_nproc_failed)
if(ats_nproc_failed OR NOT ats_cores MATCHES "^[0-9]+$")
  cmake_host_system_information(RESULT ats_cores QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(ats_default_slots ${ats_cores})
if(ats_default_slots LESS 2)
  set(ats_default_slots 2)
elseif(ats_default_slots GREATER 8)
  set(ats_default_slots 8)
endif()
set(ATS_WINE_SLOTS ${ats_default_slots} CACHE STRING
    "Wine prefixes the tests that run Wine share out, each its own wineserver (2 to 8 by default, one a core)")
if(NOT ATS_WINE_SLOTS GREATER_EQUAL 1)
  message(FATAL_ERROR "ATS_WINE_SLOTS must be a whole number of at least 1, not '${ATS_WINE_SLOTS}'")
endif()

# The prefix of a slot.
function(ats_wine_slot_prefix slot out)
  if(slot EQUAL 0)
    set(${out} ${ATS_WINE_PREFIX} PARENT_SCOPE)
  else()
    set(${out} ${ATS_WINE_PREFIX}-${slot} PARENT_SCOPE)
  endif()
endfunction()

# The next slot of the pool, in turn: its environment entry and its lock.
function(ats_next_wine_slot out_env out_lock)
  get_property(slot GLOBAL PROPERTY ats_next_wine_slot)
  if(NOT slot)
    set(slot 0)
  endif()
  math(EXPR after "(${slot} + 1) % ${ATS_WINE_SLOTS}")
  set_property(GLOBAL PROPERTY ats_next_wine_slot ${after})
  ats_wine_slot_prefix(${slot} prefix)
  set(${out_env} "WINEPREFIX=${prefix}" PARENT_SCOPE)
  set(${out_lock} wine_slot_${slot} PARENT_SCOPE)
endfunction()

# Each test of this folder that takes the lock "wine", but the fixture that
# makes the prefixes: the next slot, and that fixture first.
function(ats_wine_slots_here)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} RESOURCE_LOCK locks)
    if(NOT locks OR NOT "wine" IN_LIST locks OR test STREQUAL "wine_prefix")
      continue()
    endif()
    ats_next_wine_slot(env lock)
    list(REMOVE_ITEM locks wine)
    list(APPEND locks ${lock})
    get_test_property(${test} ENVIRONMENT environment)
    if(NOT environment)
      set(environment "")
    endif()
    list(FILTER environment EXCLUDE REGEX "^WINEPREFIX=")
    list(APPEND environment "${env}")
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${locks}" ENVIRONMENT "${environment}")
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine_prefix)
  endforeach()
endfunction()
