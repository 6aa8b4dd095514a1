// The entries of a host's panel and sound arrays that differ from those
// before, found in one way for every tool: the panel's in their order, then
// the sound array's, each numbered as one array would number them, the sound
// entries counted on from the panel's. Allocates nothing and throws nothing,
// so that the recorder DLL finds a recording's changes with it too; the
// replacement host keeps what it finds as simhost/port/frame_changes.h's
// FrameChanges.
#pragma once

#include <cstdint>

namespace ats::loading {

// Calls visit(index, value) for each entry of the arrays now that differs
// from the same entry before, in index order: panel entry i as i, sound entry
// i as panelEntries + i.
template <class Visit>
void forEachChangedEntry(const std::int32_t* panel, const std::int32_t* panelBefore,
                         int panelEntries, const std::int32_t* sound,
                         const std::int32_t* soundBefore, int soundEntries, Visit&& visit) {
    for (int i = 0; i < panelEntries; ++i) {
        if (panel[i] != panelBefore[i]) visit(i, panel[i]);
    }
    for (int i = 0; i < soundEntries; ++i) {
        if (sound[i] != soundBefore[i]) visit(panelEntries + i, sound[i]);
    }
}

}  // namespace ats::loading
