# 32-bit Windows (ats.dll) with Debian's mingw-w64. SSE2 arithmetic so float
# results equal the native build's; the host guarantees only 4-byte stack
# alignment, so functions realign before SSE code may need 16.
set(ATS_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
