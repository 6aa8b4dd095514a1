// FrameChanges: the entries of the host's arrays that one Elapse changed, in
// their order, the sound entries counted on from the panel's. The one type
// of it in the replacement host: the helper finds it after each Elapse and
// sends it (as the channel's words, or in a whole run's answers, wire.h),
// the DLL port and the answer port apply it to the host's arrays, the
// validator keeps a drive's frames in it, and a recording's Elapse line is
// written from the same reckoning (loading/entry_changes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "loading/entry_changes.h"

namespace simhost {

// An entry an Elapse changed, and its value after it. The channel carries
// it as these two words, as they lie in memory.
struct EntryChange {
    std::uint32_t index;  // panel entry i is i; sound entry i is the panel's entries + i
    std::int32_t value;
    bool operator==(const EntryChange&) const = default;
};
static_assert(sizeof(EntryChange) == 8 && std::is_trivially_copyable_v<EntryChange>);

// The entries changed, in index order.
using FrameChanges = std::vector<EntryChange>;

// Sets changes to the entries of the arrays after an Elapse that differ from
// those before it (as loading::forEachChangedEntry finds them); its room is
// kept from call to call. The arrays before may be one block, the panel's
// entries then the sound's: panelBefore = block, soundBefore = block +
// panelEntries.
inline void findChanges(FrameChanges& changes, const std::int32_t* panel,
                        const std::int32_t* panelBefore, int panelEntries,
                        const std::int32_t* sound, const std::int32_t* soundBefore,
                        int soundEntries) {
    changes.clear();
    ats::loading::forEachChangedEntry(
        panel, panelBefore, panelEntries, sound, soundBefore, soundEntries,
        [&](int index, std::int32_t value) {
            changes.push_back(EntryChange{static_cast<std::uint32_t>(index), value});
        });
}
// Writes the changes into both arrays held as one block, the panel's entries
// then the sound's; every index must be within it.
inline void applyChanges(const FrameChanges& changes, std::int32_t* entries) {
    for (const EntryChange& c : changes) entries[c.index] = c.value;
}

}  // namespace simhost
