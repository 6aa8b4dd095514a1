// The stack that each call of the plug-in gets, as a simulator's thread
// gives it, not as the helper's own nearly empty one would: its free budget
// and, on 32-bit, its alignment; and the words a fault that comes of either
// adds to its report.
//
// The budget: a simulator's thread reserves 1 MB of stack, the default of a
// Windows program, and is taken to use 256 KB of it below the plug-in's
// calls (its own frames, the scene's and the sound's work), which leaves
// 768 KB: a call that needs more overflows there, though it would not on
// the helper's 2 MB. The alignment: a simulator's thread keeps the stack
// aligned to 4 only, so the 32-bit thunk (thunk.h) calls with ESP 0, 12, 8
// and 4 bytes past a multiple of 16 in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How far past a multiple of 16 ESP was at the 32-bit thunk's last call (0,
// 4, 8 or 12), which the thunk sets; 0 on 64-bit.
extern "C" std::uint32_t callStackOffset;

namespace helper {

inline constexpr std::size_t simulatorsStackReserve = 1024 * 1024;
inline constexpr std::size_t simulatorsStackUsed = 256 * 1024;
inline constexpr std::size_t callStackFree = simulatorsStackReserve - simulatorsStackUsed;
// What the calls' thread keeps at the bottom of its stack for the exception
// filter to report an overflow (SetThreadStackGuarantee).
inline constexpr unsigned long stackGuarantee = 64 * 1024;

// Runs run(context) on the calling thread with its stack used down to where
// callStackFree is left free, above the guarantee and the guard page (the
// helper's own frames from there to a call, some 3 KB, come out of it); the
// pages skipped are touched in order, so that the stack grows to there as
// it grows on any thread. Once, on the calls' thread.
void onSimulatorsStack(void (*run)(void*), void* context);

// What a fault raised in a call adds to its words: for a stack overflow, the
// budget (": it used more than the 768 KB of stack a simulator's thread has
// free"); for what an aligned SSE access raises on a stack not aligned to
// 16 (an access violation at address 0xFFFFFFFF, how a general-protection
// fault shows), the stack's alignment at that call. Else nothing.
std::string callStackWords(unsigned long code, std::uintptr_t address, bool inPlugin);

}  // namespace helper
