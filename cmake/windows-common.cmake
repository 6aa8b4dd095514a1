# Shared by the two mingw-w64 toolchain files.
set(CMAKE_SYSTEM_NAME Windows)
# The posix thread model: GoogleTest for the Windows test host needs std::mutex.
set(CMAKE_C_COMPILER ${ATS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ATS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ATS_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ATS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Tests run under Wine, in a prefix of the build's own (see tests/wine).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
