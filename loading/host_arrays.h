// The panel and sound arrays a host hands to Elapse: the most entries of each
// that this project's tools carry. How many this project's own hosts hand
// over unless told otherwise is the cab layout's (cab::hostPanelEntries,
// cab::hostSoundEntries).
#pragma once

#include "host/cab_layout.h"

namespace ats::binding {

// The most entries of either array the replacement host carries: in a
// scenario's [host] table, across the channel to a DLL, in a recording's
// lines.
inline constexpr int maxHostEntries = 4096;

// The most entries of either array the recorder records (its panel_slots and
// sound_slots): never more than a host of this interface hands over.
inline constexpr int maxRecordedEntries = 256;

// Every recording the recorder writes can be replayed, and every array the
// cab layout fills can be carried.
static_assert(maxRecordedEntries <= maxHostEntries);
static_assert(cab::hostPanelEntries <= maxRecordedEntries &&
              cab::hostSoundEntries <= maxRecordedEntries);

}  // namespace ats::binding
