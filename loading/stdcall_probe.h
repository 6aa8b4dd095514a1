// A probe of the 32-bit stdcall convention (stdcall_probe_i686.S), for the
// Windows test host and the helper: how many argument bytes an export
// removes, and whether it keeps the caller's ESI and EDI; whatever registers
// the export clobbers, the count is its own.
#pragma once

#include <cstdint>

#if defined(__i386__)
// Copies `words` argument words to a stack whose address at the call is
// misalign modulo 16, calls fn, and returns how many argument bytes fn
// removed. out[0] receives EAX, out[1] and out[2] ESI and EDI after the call
// (loaded with 0x51515151 and 0xd1d1d1d1 before it).
extern "C" std::int32_t measureStdcall(void* fn, const std::uint32_t* args, std::int32_t words,
                                       std::int32_t misalign, std::uint32_t* out);
#endif
