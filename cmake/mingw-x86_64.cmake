# 64-bit Windows (ats64.dll) with Debian's mingw-w64.
set(ATS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
