// Memory that the plug-in gets uninitialised, filled with a byte the host
// chose (OpFillUninitialised): the stack below each call the helper makes of
// it call by call (makeCall; a whole run's are not), and the fresh blocks of
// its own allocations that the allocator does not zero (the wrappers of its
// imports, measures/manners.cpp). Until the
// host asks, nothing is filled: the memory is as a plain process leaves it.
// A validation's second load of a drive is filled, so that an answer that
// depends on what was there before differs from the first load's.
#pragma once

#include <cstddef>

namespace helper {

// The stack below the caller's frame that fillStackBelow() fills.
inline constexpr std::size_t stackFillBytes = 64 * 1024;

// Fills with this byte (0 to 255) from now on.
void fillUninitialised(int byte);

// When filling: the stackFillBytes below the caller's frame, where the
// plug-in's call that follows keeps its locals.
void fillStackBelow();

// Whether it fills, so that a reallocation asks the old size only then.
bool fillsFresh();

// When filling: the n bytes at block (none when block is null), a fresh
// block or its fresh part, which its allocator did not zero.
void fillFresh(void* block, std::size_t n);

}  // namespace helper
