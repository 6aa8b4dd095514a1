// The helper's own memcpy, memmove, memcmp and memset.
//
// Under Wine the C runtime's versions copy with single string instructions,
// slow for short copies, and compare at most eight bytes a step: the few
// short calls of them each frame made the helper's loop, the same code as
// the replacement host's, about a third slower than the native one. The
// helper links these in their place (the C names are defined on Windows
// only); natively they are tested against the C library's under their own
// names.
#pragma once

#include <cstddef>

namespace helper_memory {

// memmove: n bytes from src to dst, which may overlap. Returns dst.
void* move(void* dst, const void* src, std::size_t n);
// memcmp: <0, 0 or >0 as the first differing byte, unsigned, of a is below,
// equal to or above b's.
int compare(const void* a, const void* b, std::size_t n);
// memset: n bytes of dst set to the byte value. Returns dst.
void* fill(void* dst, int value, std::size_t n);

}  // namespace helper_memory
