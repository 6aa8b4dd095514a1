// The recorder's settings file: what it accepts, and a fault named by its
// line for everything it does not.
#include "recorder/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace ats::recording {
namespace {

TEST(Settings, ReadsEveryKeyWithCommentsBlanksQuotesAndWindowsLineEnds) {
    Settings s;
    std::string error;
    ASSERT_TRUE(
        parseSettings("\xEF\xBB\xBF# the recorder\r\n"
                      "plugin = \"..\\\\ATS\\\\ats.dll\"\r\n"
                      "\r\n"
                      "; where recordings go\r\n"
                      "  output=C:\\recordings  \r\n"
                      "panel_slots = 256\r\n"
                      "sound_slots=0",
                      s, error))
        << error;
    EXPECT_EQ(s.plugin, "..\\\\ATS\\\\ats.dll");
    EXPECT_EQ(s.output, "C:\\recordings");
    EXPECT_EQ(s.panelSlots, 256);
    EXPECT_EQ(s.soundSlots, 0);
}

TEST(Settings, DefaultsAreTheRecordersFolderAnd16And8Entries) {
    Settings s;
    std::string error;
    ASSERT_TRUE(parseSettings("plugin = ats.dll\n", s, error)) << error;
    EXPECT_EQ(s.plugin, "ats.dll");
    EXPECT_EQ(s.output, "");
    EXPECT_EQ(s.panelSlots, 16);
    EXPECT_EQ(s.soundSlots, 8);
}

TEST(Settings, TheReleasesExampleFileReadsAsDocumented) {
    std::ifstream in(ATS_EXAMPLE_SETTINGS);
    std::string text(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(text.empty()) << ATS_EXAMPLE_SETTINGS;
    text.replace(text.find("@PLUGIN@"), 8, "ats.dll");
    Settings s;
    std::string error;
    ASSERT_TRUE(parseSettings(text, s, error)) << error;
    EXPECT_EQ(s.plugin, "ats.dll");
    EXPECT_EQ(s.output, "");
    EXPECT_EQ(s.panelSlots, 16);
    EXPECT_EQ(s.soundSlots, 8);
}

struct BadSettings {
    const char* text;
    const char* error;
};

class Faulty : public ::testing::TestWithParam<BadSettings> {};

TEST_P(Faulty, RefusedWithTheLineAndTheCause) {
    Settings s;
    s.plugin = "untouched";
    std::string error;
    EXPECT_FALSE(parseSettings(GetParam().text, s, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(s.plugin, "untouched") << "a refused file changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Faulty,
    ::testing::Values(
        BadSettings{"", "plugin = PATH is missing: it names the plug-in to record"},
        BadSettings{"output = x\n", "plugin = PATH is missing: it names the plug-in to record"},
        BadSettings{"plugin ats.dll\n", "line 1: expected key = value"},
        BadSettings{"plugin = a.dll\nplugins = b.dll\n",
                    "line 2: unknown key 'plugins' (the keys are plugin, output, panel_slots "
                    "and sound_slots)"},
        BadSettings{"plugin = a.dll\nplugin = b.dll\n", "line 2: plugin is given twice"},
        BadSettings{"plugin =\n", "line 1: plugin needs a path"},
        BadSettings{"plugin = a.dll\npanel_slots = 257\n",
                    "line 2: panel_slots must be a whole number from 0 to 256, not '257'"},
        BadSettings{"plugin = a.dll\nsound_slots = -1\n",
                    "line 2: sound_slots must be a whole number from 0 to 256, not '-1'"},
        BadSettings{"plugin = a.dll\n\n\nsound_slots = 8 entries\n",
                    "line 4: sound_slots must be a whole number from 0 to 256, not '8 entries'"}));

}  // namespace
}  // namespace ats::recording
