// The plug-in's calls as the helper makes them: the DLL's exports, resolved;
// the host's arrays as the plug-in sees them, each between guard entries;
// and the call-by-call requests, each made from its argument words.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "loading/plugin_exports.h"
#include "simhost/transport/channel/helper_side.h"

namespace helper {

using ats::binding::BeaconData;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

// The plug-in's exports.
inline ats::loading::PluginExports plugin{};

// The host's arrays as the plug-in sees them, each between guard entries,
// and those between a megabyte on either side that can be read but not
// written.
inline int* panel = nullptr;
inline int* sound = nullptr;
// Places the arrays for these sizes (they move when a size changes) and sets
// their guard entries.
void placeArrays(int panelCount, int soundCount);
// Call by call, after every moveFrames-th Elapse (frames 9, 19, 29 ...), the
// arrays move, as a simulator may hand over other arrays on the next frame:
// each to the other of its two places, its entries with it, the place it
// left neither readable nor writable until it comes back there.
inline constexpr long moveFrames = 10;
// Moves them so, after the Elapse of frame last.
void moveArrays(long last);
// When a write to this address is outside either array, up to a megabyte
// past its end or before its start, ends the helper with the overrun's reply
// ("wrote past the panel array: entry 16 of an array of 16", "wrote before
// the panel array: entry -3 of an array of 16"), named by the guard entry
// the call changed if it changed one (as guardedElapse names it), else by
// the address. When a write or a read is of a place an array moved from,
// ends it with what it was ("wrote to entry 0 of the panel array that Elapse
// on frame 319 was handed, which the simulator has since moved elsewhere:
// ..."). Returns for an address elsewhere.
void endIfOutsideTheArrays(std::uintptr_t address, bool write);

// A record from the argument words of a request.
template <class Record>
Record record(const std::int32_t* words) {
    Record r;
    std::memcpy(&r, words, sizeof r);
    return r;
}

// How much of the guard memory before each array an Elapse reads after it.
// Most of the page before an array is guard memory (the array ends where its
// pages do), and reading it all costs more than the rest of a frame.
enum class Guards {
    All,   // every guard entry: a call-by-call Elapse, whose frame is a round trip anyway
    Near,  // those after each array and the guardWords before it; the rest of the page before
           // every farGuardFrames frames and at the end (readFarGuards): a whole run
};
inline constexpr long farGuardFrames = 64;

// Elapse on the helper's arrays as last placed; a write outside either ends
// the helper.
Handles guardedElapse(const VehicleState& state, Guards guards = Guards::All);
// After a whole run's last Elapse: reads the guard memory far before each
// array that no Elapse read since it was written.
void readFarGuards();

// Calls each export once through the stdcall probe (32-bit), Elapse on arrays
// of these sizes, and gives the argument bytes each removed, by call number;
// nothing on 64-bit.
std::vector<std::uint32_t> stackBytesReply(std::uint32_t seq, int panelCount, int soundCount);

// Makes call op (one of the sixteen) from its request's argument words,
// answering it when it has an answer, on a stack filled below when the host
// asked (uninitialised.h). False when the request is malformed.
bool makeCall(std::uint32_t op, std::uint32_t seq, const std::int32_t* args);

}  // namespace helper
