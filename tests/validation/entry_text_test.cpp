// How every finding of simhost validate names an entry of the host's arrays:
// by its array and number, and by the name a hook in the options gives it;
// the authors' guide's table of the checks, a row for each; and the judge
// each row of the checks' table names, declared where it says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "simhost/validation/checks.h"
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

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each row's judge is a function its family's header declares: a newcomer
// who reads the row finds the code that judges it there.
TEST(ChecksTable, EachJudgeIsDeclaredInItsFamilysHeader) {
    for (const CheckInfo& c : checks) {
        const std::string header = fileText(std::string(ATS_VALIDATION_SOURCES "/") + c.family);
        ASSERT_FALSE(header.empty()) << c.family;
        const std::string declared = std::string(" ") + c.judge + "(";
        EXPECT_NE(header.find(declared), std::string::npos)
            << c.name << ": " << c.family << " declares no " << c.judge;
    }
}

// The guide's "The checks, and what each spares a simulator's user" has a
// row for every check, named as the report names it, with the strictness it
// is made from when above 1: an author reads there what each line means.
TEST(GuideTable, HasARowForEveryCheckByItsName) {
    const std::string guide = fileText(ATS_AUTHORS_GUIDE);
    ASSERT_FALSE(guide.empty()) << ATS_AUTHORS_GUIDE;
    for (const CheckInfo& c : checks) {
        std::string row = "\n| " + nameOf(c);
        if (c.strictness > 1) row += " (strictness " + std::to_string(c.strictness) + " and up)";
        row += " | ";
        EXPECT_NE(guide.find(row), std::string::npos) << "no row " << row.substr(1);
    }
}

}  // namespace
}  // namespace simhost::validation
