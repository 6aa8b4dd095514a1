// The panel and sound arrays a host hands to Elapse: how many entries of each
// this project's own hosts hand over unless told otherwise, and the most
// entries of each that this project's tools carry. What a simulator hands
// over is the interface's (binding/interface/plugin_interface.h); what our
// ATS needs of them is its cab layout's (cab::panelSize, cab::soundSize,
// which simhost/cab/cab_description.cpp holds against these).
#pragma once

#include "binding/interface/plugin_interface.h"

namespace ats::loading {

// The arrays that this project's own hosts (the test hosts, the benchmarks,
// the fuzzer and the replacement host) hand to Elapse unless a scenario says
// otherwise, and the entries the recorder records unless its settings say
// otherwise; a simulator's arrays are larger.
inline constexpr int hostPanelEntries = 16;
inline constexpr int hostSoundEntries = 8;

// The most entries of either array the replacement host carries: in a
// scenario's [host] table, across the channel to a DLL, in a recording's
// lines.
inline constexpr int maxHostEntries = 4096;

// The most entries of either array the recorder records (its panel_slots and
// sound_slots): never more than a simulator hands over.
inline constexpr int maxRecordedEntries = binding::simulatorEntries;

// Every recording the recorder writes can be replayed, and the arrays of this
// project's own hosts can be recorded whole.
static_assert(maxRecordedEntries <= maxHostEntries);
static_assert(hostPanelEntries <= maxRecordedEntries && hostSoundEntries <= maxRecordedEntries);

}  // namespace ats::loading
