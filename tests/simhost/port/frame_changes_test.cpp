// What an Elapse changed (simhost/port/frame_changes.h): the entries that
// differ, in index order, the sound entries numbered after the panel's, and
// only those; applied to the arrays before, they give the arrays after.
#include "simhost/port/frame_changes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace simhost {
namespace {

struct ChangeCase {
    const char* name;
    std::vector<std::int32_t> panelBefore, panel, soundBefore, sound;
    FrameChanges expected;
};

TEST(FrameChanges, NameTheEntriesThatDifferInOrderTheSoundAfterThePanel) {
    const ChangeCase cases[] = {
        {"nothing changed", {1, 2, 3}, {1, 2, 3}, {0, 0}, {0, 0}, {}},
        {"the panel alone", {0, 0, 0, 0}, {0, 5, 0, -7}, {1}, {1}, {{1, 5}, {3, -7}}},
        {"the sound alone", {9, 9}, {9, 9}, {-10000, 0, 2}, {-10000, 1, 0}, {{3, 1}, {4, 0}}},
        {"both, first and last entries",
         {0, 0},
         {4, 6},
         {0, 0},
         {-10000, 2},
         {{0, 4}, {1, 6}, {2, -10000}, {3, 2}}},
        {"no panel entries", {}, {}, {0, 0}, {0, 3}, {{1, 3}}},
        {"no sound entries", {0, 1}, {1, 1}, {}, {}, {{0, 1}}},
    };
    for (const ChangeCase& c : cases) {
        FrameChanges changes{{99, 99}};  // what a call before left is not kept
        const int p = static_cast<int>(c.panel.size());
        const int s = static_cast<int>(c.sound.size());
        findChanges(changes, c.panel.data(), c.panelBefore.data(), p, c.sound.data(),
                    c.soundBefore.data(), s);
        EXPECT_EQ(changes, c.expected) << c.name;

        // The arrays before as one block, the changes applied: those after.
        std::vector<std::int32_t> entries = c.panelBefore;
        entries.insert(entries.end(), c.soundBefore.begin(), c.soundBefore.end());
        applyChanges(changes, entries.data());
        std::vector<std::int32_t> after = c.panel;
        after.insert(after.end(), c.sound.begin(), c.sound.end());
        EXPECT_EQ(entries, after) << c.name;

        // The same arrays before as that block: nothing differs from them now.
        findChanges(changes, c.panel.data(), entries.data(), p, c.sound.data(), entries.data() + p,
                    s);
        EXPECT_TRUE(changes.empty()) << c.name;
    }
}

}  // namespace
}  // namespace simhost
