// The recorder's settings file: what it accepts; a mistake that concerns
// only the recording is a note naming its line, with the setting at its
// default or its limit; only a file that names no plug-in is refused.
#include "recorder/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"

namespace ats::recording {
namespace {

// Feeds settings texts to parseSettings and checks what comes back: the return value, the filled
// Settings, and the error or the notes. The tests call it through parseSettingsNoted, which
// empties the shared notes list first, so the list speaks for the latest parse alone. Two tables
// hold the faulty texts, one for files that are refused with an error and one for files that are
// accepted with a single note. The last test gives the same kind of settings in other line ends
// and encodings.
std::vector<std::string> notes;

// The list is cleared here so that a test that parses several texts in a row does not see notes
// left by an earlier one.
bool parseSettingsNoted(std::string_view text, Settings& s, std::string& error) {
    notes.clear();
    return parseSettings(text, s, notes, error);
}

TEST(Settings, ReadsEveryKeyWithCommentsBlanksQuotesAndWindowsLineEnds) {
    Settings s;
    std::string error;
    // The text opens with a UTF-8 byte order mark and its last line has no line end, so both the
    // first and the last line are edge cases. The blanks round the output folder must be trimmed,
    // while sound_slots=0 has none round its sign.
    ASSERT_TRUE(
        parseSettingsNoted("\xEF\xBB\xBF# the recorder\r\n"
                           "plugin = \"..\\\\ATS\\\\ats.dll\"\r\n"
                           "\r\n"
                           "; where recordings go\r\n"
                           "  output=C:\\recordings  \r\n"
                           "panel_slots = 256\r\n"
                           "format = 1\r\n"
                           "cab = cabs\\limiter.cab.toml\r\n"
                           "sound_slots=0",
                           s, error))
        << error;
    // Only the enclosing quotes go. The text holds two backslashes at each separator and both
    // remain, so a quoted value is not unescaped.
    EXPECT_EQ(s.plugin, "..\\\\ATS\\\\ats.dll");
    EXPECT_EQ(s.output, "C:\\recordings");
    EXPECT_EQ(s.panelSlots, 256);
    // Zero is a valid count and must not be taken for a missing key, which would give 8.
    EXPECT_EQ(s.soundSlots, 0);
    EXPECT_EQ(s.format, 1);
    EXPECT_EQ(s.cab, "cabs\\limiter.cab.toml");
}

TEST(Settings, DefaultsAreTheRecordersFolderAnd16And8Entries) {
    Settings s;
    std::string error;
    ASSERT_TRUE(parseSettingsNoted("plugin = ats.dll\n", s, error)) << error;
    EXPECT_EQ(s.plugin, "ats.dll");
    EXPECT_EQ(s.output, "");
    EXPECT_EQ(s.panelSlots, 16);
    EXPECT_EQ(s.soundSlots, 8);
    EXPECT_EQ(s.format, 2);
    EXPECT_EQ(s.cab, "");
}

TEST(Settings, TheReleasesExampleFileReadsAsDocumented) {
    std::string text = test_support::readFile(ATS_EXAMPLE_SETTINGS);
    ASSERT_FALSE(text.empty()) << ATS_EXAMPLE_SETTINGS;
    // The 8 is the length of @PLUGIN@. If the example lost that placeholder, find would give npos
    // and replace would throw std::out_of_range, which fails the test.
    text.replace(text.find("@PLUGIN@"), 8, "ats.dll");
    Settings s;
    std::string error;
    ASSERT_TRUE(parseSettingsNoted(text, s, error)) << error;
    EXPECT_EQ(s.plugin, "ats.dll");
    EXPECT_EQ(s.output, "");
    EXPECT_EQ(s.panelSlots, 16);
    EXPECT_EQ(s.soundSlots, 8);
}

// A file that names no plug-in cannot drive the train.
struct BadSettings {
    const char* text;
    const char* error;
};

class Faulty : public ::testing::TestWithParam<BadSettings> {};

TEST_P(Faulty, RefusedWithTheLineAndTheCause) {
    Settings s;
    // A marker value, to show that a failed parse leaves the caller's settings as they were.
    s.plugin = "untouched";
    std::string error;
    EXPECT_FALSE(parseSettingsNoted(GetParam().text, s, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(s.plugin, "untouched") << "a refused file changes nothing";
}

// A line without an equals sign sets no key, so "plugin ats.dll" ends in the same error as an
// empty file. A plugin key with an empty value has a line to blame, and its error names it.
INSTANTIATE_TEST_SUITE_P(
    Rows, Faulty,
    ::testing::Values(
        BadSettings{"", "plugin = PATH is missing: it names the plug-in to record"},
        BadSettings{"output = x\n", "plugin = PATH is missing: it names the plug-in to record"},
        BadSettings{"plugin ats.dll\n", "plugin = PATH is missing: it names the plug-in to record"},
        BadSettings{"plugin =\n", "line 1: plugin needs a path"}));

// Every other mistake leaves the plug-in driven: a note, and the setting at
// its default or its limit.
struct Mistake {
    const char* name;
    std::string text;
    std::string note;
    // The defaults repeat those of Settings, so a row gives only what differs. The fields are
    // filled in order, which is why the sound_slots row must spell out 16 before its 256.
    int panelSlots = 16;
    int soundSlots = 8;
    const char* output = "";
};

void PrintTo(const Mistake& m, std::ostream* os) {
    *os << m.name;
}

class Mistakes : public ::testing::TestWithParam<Mistake> {};

TEST_P(Mistakes, LeaveThePluginNamedWithANote) {
    Settings s;
    std::string error;
    ASSERT_TRUE(parseSettingsNoted(GetParam().text, s, error)) << error;
    EXPECT_EQ(s.plugin, "a.dll");
    EXPECT_EQ(s.panelSlots, GetParam().panelSlots);
    EXPECT_EQ(s.soundSlots, GetParam().soundSlots);
    EXPECT_EQ(s.output, GetParam().output);
    // The whole list is compared, so a second note for the same mistake fails too.
    EXPECT_EQ(notes, std::vector<std::string>{GetParam().note});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Mistakes,
    ::testing::Values(
        Mistake{"NoEqualsSign", "plugin = a.dll\noutput recordings\n",
                "line 2: expected key = value; skipped"},
        Mistake{"UnknownKey", "plugin = a.dll\nplugins = b.dll\n",
                "line 2: unknown key 'plugins' (the keys are plugin, output, panel_slots, "
                "sound_slots, format and cab); skipped"},
        Mistake{"EmptyCab", "plugin = a.dll\ncab =\n",
                "line 2: cab needs a file; the recordings name none"},
        Mistake{"UnknownFormat", "plugin = a.dll\nformat = 3\n",
                "line 2: format must be 1 or 2, not '3'; version 2 is written"},
        Mistake{"KeyInOtherLetters", "PLUGIN = a.dll\n", "line 1: 'PLUGIN' read as 'plugin'"},
        Mistake{"GivenTwice", "plugin = a.dll\nplugin = b.dll\n",
                "line 2: plugin is given again; the first, on line 1, is kept"},
        Mistake{"TooManySlots", "plugin = a.dll\npanel_slots = 257\n",
                "line 2: panel_slots = 257 is more than a host hands over; 256 entries are "
                "recorded",
                256},
        Mistake{"FarTooManySlots", "plugin = a.dll\nsound_slots = 99999999999999999999\n",
                "line 2: sound_slots = 99999999999999999999 is more than a host hands over; 256 "
                "entries are recorded",
                16, 256},
        Mistake{"NegativeSlots", "plugin = a.dll\nsound_slots = -1\n",
                "line 2: sound_slots must be a whole number from 0 to 256, not '-1'; 8 entries "
                "are recorded"},
        Mistake{"SlotsInWords", "plugin = a.dll\n\n\npanel_slots = 8 entries\n",
                "line 4: panel_slots must be a whole number from 0 to 256, not '8 entries'; 16 "
                "entries are recorded"},
        Mistake{"EmptyOutput", "plugin = a.dll\noutput =\n",
                "line 2: output needs a folder; recordings go beside the recorder"}),
    [](const auto& info) { return info.param.name; });

// Line ends of any kind, and UTF-16 as Notepad saves it, read as the same
// settings; a file that is not UTF-8 is told apart.
TEST(Settings, ReadsCrOnlyLinesAndUtf16) {
    const std::string lines = "plugin = a.dll\routput = rec\rpanel_slots = 4\r";
    std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    // "plugin = ü.dll", with a character beyond the BMP in the folder name.
    const std::u16string wide =
        u"plugin = \u00fc.dll\r\noutput = \U0001F686\r\npanel_slots = 4\r\n";
    // The loop runs over UTF-16 units, not characters: U+1F686 comes as the pair D83D DE86, which
    // the parser has to join. The unit 00FC is written as FC 00 in the little-endian text and as
    // 00 FC in the big-endian one.
    for (const char16_t u : wide) {
        utf16le += static_cast<char>(u & 0xFF), utf16le += static_cast<char>(u >> 8);
        utf16be += static_cast<char>(u >> 8), utf16be += static_cast<char>(u & 0xFF);
    }
    Settings s;
    std::string error;
    ASSERT_TRUE(parseSettingsNoted(lines, s, error)) << error;
    EXPECT_EQ(s.plugin, "a.dll");
    EXPECT_EQ(s.output, "rec");
    EXPECT_EQ(s.panelSlots, 4);
    EXPECT_TRUE(notes.empty());
    for (const std::string& text : {utf16le, utf16be}) {
        // Fresh settings for each encoding, so the second cannot pass on values left by the first.
        Settings w;
        ASSERT_TRUE(parseSettingsNoted(text, w, error)) << error;
        EXPECT_EQ(w.plugin, "\xC3\xBC.dll");
        // One character of four UTF-8 bytes; the two surrogates converted one by one would give
        // six.
        EXPECT_EQ(w.output, "\xF0\x9F\x9A\x86");
        EXPECT_EQ(w.panelSlots, 4);
        EXPECT_TRUE(notes.empty());
    }
    EXPECT_TRUE(isUtf8("plugin = \xC3\xBC.dll"));
    EXPECT_FALSE(isUtf8("plugin = \xFC.dll"));  // the same name in Windows-1252
    EXPECT_FALSE(isUtf8("\xE3\x81"));           // cut in the middle of a character
}

}  // namespace
}  // namespace ats::recording
