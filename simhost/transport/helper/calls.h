// The plug-in's calls as the helper makes them: the DLL's exports, resolved;
// the host's arrays as the plug-in sees them, each followed by guard
// entries; and the call-by-call requests, each made from its argument words.
#pragma once

#include <cstdint>
#include <cstring>

#include "binding/plugin_exports.h"
#include "simhost/transport/helper/requests.h"

namespace helper {

using ats::binding::BeaconData;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

// The plug-in's exports.
inline ats::binding::PluginExports plugin{};

// The host's arrays as the plug-in sees them, each followed by guard entries.
inline int panel[maxPanelWords + guardWords];
inline int sound[maxSoundWords + guardWords];
void setGuards(int panelCount, int soundCount);

// A record from the argument words of a request.
template <class Record>
Record record(const std::int32_t* words) {
    Record r;
    std::memcpy(&r, words, sizeof r);
    return r;
}

// Elapse on the helper's arrays; a write past either ends the helper.
Handles guardedElapse(const VehicleState& state, int panelCount, int soundCount);

// Makes call op (one of the sixteen) from its request's argument words,
// answering it when it has an answer. False when the request is malformed.
bool makeCall(std::uint32_t op, std::uint32_t seq, const std::int32_t* args);

}  // namespace helper
