// How every finding of simhost validate names an entry of the host's arrays:
// by its array and number, and by the name a hook in the options gives it.
#include <gtest/gtest.h>

#include <string>

#include "simhost/validation/validation.h"

namespace simhost::validation {
namespace {

TEST(EntryText, ByItsArrayAndNumberWithoutNames) {
    const Options o;
    EXPECT_EQ(entryText(o, true, 20), "panel entry 20");
    EXPECT_EQ(entryText(o, false, 9), "sound entry 9");
}

TEST(EntryText, WithTheNameTheHookGivesIt) {
    Options o;
    o.entryNames = [](bool panel, int index) -> std::string {
        if (panel && index == 20) return "door lamp";
        if (!panel && index == 9) return "door chime";
        return "";
    };
    EXPECT_EQ(entryText(o, true, 20), "panel entry 20 (door lamp)");
    EXPECT_EQ(entryText(o, false, 9), "sound entry 9 (door chime)");
    // The hook is asked of the array the entry is in.
    EXPECT_EQ(entryText(o, false, 20), "sound entry 20");
    // An entry the hook has no name for goes by its number.
    EXPECT_EQ(entryText(o, true, 3), "panel entry 3");
}

TEST(EntryText, BeforeTheStartOfItsArrayByItsNumberAlone) {
    Options o;
    bool asked = false;
    o.entryNames = [&](bool, int) -> std::string {
        asked = true;
        return "door lamp";
    };
    EXPECT_EQ(entryText(o, true, -3), "panel entry -3");
    EXPECT_EQ(entryText(o, false, -100000), "sound entry -100000");
    EXPECT_FALSE(asked);
}

TEST(ValidationOptions, HandOverASimulatorsArraysUnlessToldOtherwise) {
    const Options o;
    EXPECT_EQ(o.dllOptions.panelEntries, 256);
    EXPECT_EQ(o.dllOptions.soundEntries, 256);
    EXPECT_EQ(ats::binding::simulatorEntries, 256);
}

}  // namespace
}  // namespace simhost::validation
