# What the build gives each DLL module besides its code.
#
# ats_export_definition(VAR MODULE): writes MODULE's definition file, which
# names the module and lists the sixteen exports of
# binding/interface/plugin_interface.h (its ATS_PLUGIN_EXPORTS list), and
# sets VAR to its path.
function(ats_export_definition var module)
  set(list_file ${PROJECT_SOURCE_DIR}/binding/interface/plugin_interface.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(READ ${list_file} export_list)
  string(REGEX MATCHALL "X\\([A-Za-z]+," entries "${export_list}")
  set(lines "")
  foreach(entry ${entries})
    string(REGEX REPLACE "X\\(([A-Za-z]+)," "\\1" name "${entry}")
    string(APPEND lines "    ${name}\n")
  endforeach()
  list(LENGTH entries count)
  if(NOT count EQUAL 16)
    message(FATAL_ERROR "plugin_interface.h lists ${count} exports, not 16")
  endif()
  get_filename_component(stem ${module} NAME_WE)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${stem}.def)
  file(CONFIGURE OUTPUT ${def} CONTENT "LIBRARY ${module}\nEXPORTS\n${lines}")
  set(${var} ${def} PARENT_SCOPE)
endfunction()

# ats_version_resource(TARGET MODULE DESCRIPTION): gives TARGET a Windows
# version resource with the project's version and product name. A program
# (MODULE ends in .exe) also gets cmake/program.manifest: UTF-8 as its code
# page, and the Windows versions it knows.
function(ats_version_resource target module description)
  set(ATS_RC_MODULE ${module})
  set(ATS_RC_DESCRIPTION ${description})
  get_filename_component(stem ${module} NAME_WE)
  get_filename_component(extension ${module} LAST_EXT)
  if(extension STREQUAL ".exe")
    set(ATS_RC_FILETYPE VFT_APP)
    set(ATS_RC_MANIFEST "1 24 \"${PROJECT_SOURCE_DIR}/cmake/program.manifest\"")
  else()
    set(ATS_RC_FILETYPE VFT_DLL)
    set(ATS_RC_MANIFEST "")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${stem}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
