// Real-time manners: what the plug-in does inside Elapse that a frame of a
// simulator cannot afford (allocating, file or console I/O, sleeping or a
// wait that may block), seen through its own imports, which the helper points
// at counting wrappers (imports.h); and how long each Elapse takes.
// Only the calls made on the thread that runs the measured Elapse count; the
// C++ runtime's allocation for an exception thrown and caught within it, and
// what constructing the thrown object allocated (its message), are counted
// apart (manners.cpp says how they are told). Nothing is counted or
// timed until the host asks (OpMeasure). The allocating wrappers also fill
// the fresh blocks, on any thread, when the host asked (uninitialised.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "simhost/transport/channel/channel.h"

namespace helper {

// From the next Elapse on: counts and times (earlier measures are dropped).
void startMeasuring();
// Elapse through this, which counts and times it while measuring.
template <class F>
auto measured(F&& elapse) -> decltype(elapse());
// What was measured: the record, then the name's words.
std::vector<std::uint32_t> mannersReply();

// The wrappers count only while this is set, inside a measured Elapse, and
// only on the thread that runs it.
inline volatile LONG inMeasuredElapse = 0;
inline volatile DWORD measuredThread = 0;
inline bool measuring = false;
// The bytes of the blocks the plug-in allocated through its own imports
// (malloc and the C runtime's others, HeapAlloc) and has not freed, from its
// load on.
std::int64_t heapBytesHeld();
// The frame's calls counted, and its time.
void elapseTook(std::int64_t ticks);
std::int64_t ticksNow();

template <class F>
auto measured(F&& elapse) -> decltype(elapse()) {
    if (!measuring) return elapse();
    const std::int64_t start = ticksNow();
    measuredThread = GetCurrentThreadId();
    inMeasuredElapse = 1;
    auto result = elapse();
    inMeasuredElapse = 0;
    elapseTook(ticksNow() - start);
    return result;
}

}  // namespace helper
