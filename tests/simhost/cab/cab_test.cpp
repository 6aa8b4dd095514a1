// Cab descriptions: our ATS's made from its cab layout, a file read and
// written back, the words they give, and one clear error for each bad one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "binding/interface/plugin_interface.h"
#include "host/cab_layout.h"
#include "simhost/cab/cab_file.h"
#include "simhost/scenario/scenario_file.h"
#include "simhost/text/toml_writer.h"
#include "simhost/text/utf8.h"
#include "tests/simhost/command_line.h"
#include "tests/simhost/scenario_text.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace simhost {
namespace {

namespace fs = std::filesystem;

// Checks cab descriptions from text to use. parseCab turns TOML into a CabDescription, the lookups
// for names, words, notches and keys read from it, and writeCab must give text that parses to an
// equal description. Tables of rows cover the derived CSV columns and the faulty files, and some
// tests run the command line to see the same rules in its output. The last test joins a cab to a
// scenario, inline, from a file or through useCab. This text closes the scenarios; it opens a
// table, so top-level keys must stand before it.
const std::string ending = R"(
[end]
time = 1000
)";

// A description with every key there is.
const std::string rich = R"(name = "Test cab"
panel_entries = 64
sound_entries = 12
[panel.20]
name = "Stop lamp"
kind = "lamp"
colour = "#ff0000"
group = "Warnings"
[panel.21]
name = "blink"
kind = "lamp"
on = -1
words = { "-1" = "blinks", "0" = "rests" }
[panel.23]
name = "speed"
kind = "dial"
unit = "km/h"
min = 0
max = 120
quiet = true
[panel.2]
name = "mode"
kind = "digit"
column = "mode_digit"
[panel.3]
name = "cut-out"
kind = "switch"
[sound.9]
name = "bell"
words = { once = "rings", stop = "falls silent", 7 = "does seven" }
file = "sounds/bell.wav"
[notches]
brake = ["N", "B1", "B2", "EB"]
power = ["N", "P1"]
[keys]
0 = "Space"
3 = "Digit0"
5 = { does = "selector up" }
7 = { key = "KeyA", does = "switch B" }
)";

TEST(AtsCab, IsMadeFromTheCabLayout) {
    const CabDescription& cab = atsCab();
    EXPECT_FALSE(cab.neutral);
    EXPECT_EQ(cab.panelEntries, ats::loading::hostPanelEntries);
    EXPECT_EQ(cab.soundEntries, ats::loading::hostSoundEntries);
    std::size_t slots = 0;
    // The layout's table is indexed by panel entry and holds null where an entry is not used, so
    // the null check must come before info is read.
    for (const ats::cab::SlotInfo* info : ats::cab::panelByIndex) {
        if (info == nullptr) continue;
        ++slots;
        const CabSlot* slot = cab.panelSlot(info->index);
        ASSERT_NE(slot, nullptr) << info->name;
        EXPECT_EQ(slot->name, info->name);
        EXPECT_EQ(slot->column, info->column);
    }
    for (const ats::cab::SlotInfo* info : ats::cab::soundByIndex) {
        if (info == nullptr) continue;
        ++slots;
        const CabSlot* slot = cab.soundSlot(info->index);
        ASSERT_NE(slot, nullptr) << info->name;
        EXPECT_EQ(slot->name, info->name);
        EXPECT_EQ(slot->kind, SlotKind::Sound);
    }
    // The loops show that each slot of the layout is in the description. The equal totals show
    // that the description has nothing besides.
    EXPECT_EQ(cab.panel.size() + cab.sound.size(), slots);
    // The layout's words, through the description.
    using namespace ats::cab;
    // The flag chooses the array, true for panel and false for sound. The rows go through
    // different kinds of entry: a lamp lit at 1, one that is on at -1, a value with its unit, a
    // bare number and a sound command.
    EXPECT_EQ(valueWords(cab, true, panel::brakeLamp, 1), "lit");
    EXPECT_EQ(valueWords(cab, true, panel::brakeLamp, 0), "dark");
    EXPECT_EQ(valueWords(cab, true, panel::timedIndicator, -1), "on");
    EXPECT_EQ(valueWords(cab, true, panel::timedIndicator, 0), "off");
    EXPECT_EQ(valueWords(cab, true, panel::switchB, 1), "on");
    EXPECT_EQ(valueWords(cab, true, panel::ammeter, -24), "-24 A");
    EXPECT_EQ(valueWords(cab, true, panel::selector, 3), "3");
    EXPECT_EQ(valueWords(cab, false, sound::chimeB, ats::binding::SoundPlayOnce), "plays once");
    EXPECT_TRUE(cab.panelSlot(panel::ammeter)->quiet);
    // What its keys do, on a live drive's page; the keys that do nothing
    // have no words.
    EXPECT_EQ(cab.keyMeanings.at(3), "reset");
    EXPECT_EQ(cab.keyMeanings.at(0), "acknowledge");
    EXPECT_EQ(cab.keyMeanings.count(2), 0u);
    // The plug-in keys run from 0 to 15, so twelve meanings leave four keys without one, key 2
    // among them.
    EXPECT_EQ(cab.keyMeanings.size(), 12u);
}

TEST(AtsCab, TheShippedFileIsTheOneTheLayoutMakes) {
    const fs::path shipped = fs::path(ATS_TEST_EXAMPLES) / "ats.cab.toml";
    const std::string text = test_support::readFile(shipped);
    // The comparison is of the exact text, so a change to the layout or to the writer's formatting
    // fails here until the example is written again.
    EXPECT_EQ(text, writeCab(atsCab()))
        << "refresh it with: simhost cab > docs/examples/ats.cab.toml";
    CabDescription read = parseCab(text, "ats.cab.toml");
    // The source tells where a description came from and differs between a parsed file and the
    // built-in cab. It is made equal so that the comparison is about the content.
    read.source = atsCab().source;
    EXPECT_EQ(read, atsCab());
}

TEST(CabFile, ReadsEveryKeyAndWritesItBack) {
    const CabDescription cab = parseCab(rich, "rich.toml");
    EXPECT_EQ(cab.name, "Test cab");
    EXPECT_EQ(cab.panelEntries, 64);
    EXPECT_EQ(cab.soundEntries, 12);
    ASSERT_EQ(cab.panel.size(), 5u);
    EXPECT_EQ(cab.panel[0].index, 2);  // by index, whatever the file's order
    EXPECT_EQ(cab.panel[0].column, "mode_digit");
    const CabSlot& lamp = *cab.panelSlot(20);
    EXPECT_EQ(lamp.kind, SlotKind::Lamp);
    EXPECT_EQ(lamp.colour, "#ff0000");
    EXPECT_EQ(lamp.group, "Warnings");
    EXPECT_EQ(lamp.column, "stop_lamp");  // from the name
    const CabSlot& dial = *cab.panelSlot(23);
    EXPECT_EQ(dial.kind, SlotKind::Dial);
    EXPECT_EQ(dial.max, 120.0);
    EXPECT_TRUE(dial.quiet);
    // Entries that give no group get one from their kind: a switch goes to Indicators, a lamp to
    // Lamps and a sound to Sounds.
    EXPECT_EQ(cab.panelSlot(3)->group, "Indicators");
    EXPECT_EQ(cab.panelSlot(21)->group, "Lamps");
    EXPECT_EQ(cab.soundSlot(9)->group, "Sounds");
    EXPECT_EQ(cab.brakeNotches, (std::vector<std::string>{"N", "B1", "B2", "EB"}));
    // A sound's file, from the description's folder; the keyboard keys given,
    // the others the defaults.
    EXPECT_EQ(cab.soundSlot(9)->file, "sounds/bell.wav");
    // The text is parsed again under a name with a folder, because the sound's path is joined to
    // the folder of the description's name. With "cabs/rich.toml" the file sounds/bell.wav is
    // looked for below cabs. The slot itself keeps the path as given.
    EXPECT_EQ(soundFilePath(parseCab(rich, "cabs/rich.toml"), *cab.soundSlot(9)),
              utf8Path(filePath("cabs") / "sounds/bell.wav"));
    EXPECT_EQ(keyCode(cab, 0), "Space");
    EXPECT_EQ(keyCode(cab, 1), "Digit1");
    EXPECT_EQ(keyCode(cab, 3), "Digit0");
    // What a key does, with its keyboard key or without.
    EXPECT_EQ(keyCode(cab, 5), "Digit5");
    EXPECT_EQ(keyCode(cab, 7), "KeyA");
    // A key given as plain text, such as 0 = "Space", changes the keyboard key but adds no
    // meaning, so only 5 and 7 are in the map.
    EXPECT_EQ(cab.keyMeanings, (std::map<int, std::string>{{5, "selector up"}, {7, "switch B"}}));
    // The same file name is passed both times, so a difference can come only from what the writer
    // or the parser loses.
    const CabDescription again = parseCab(writeCab(cab), "rich.toml");
    EXPECT_EQ(again, cab) << writeCab(cab);
}

TEST(CabFile, GivesEachEntryItsWords) {
    const CabDescription cab = parseCab(rich, "rich.toml");
    // Words given for a value come first, then those of the kind. Panel 21 has words for -1 and 0
    // but none for 1, and as a lamp with on = -1 it is "dark" there. Panel 20 gives no 'on' and is
    // lit at 1 and at 5. Sound 9 has no word for looping and falls back to "loops". Entries 40 and
    // 4 are not described, so they have a number and no name.
    const struct {
        bool panel;
        int index;
        std::int32_t value;
        const char* name;
        const char* words;
    } cases[] = {
        {true, 20, 1, "panel 20 (Stop lamp)", "lit"},
        {true, 20, 5, "panel 20 (Stop lamp)", "lit"},
        {true, 20, 0, "panel 20 (Stop lamp)", "dark"},
        {true, 21, -1, "panel 21 (blink)", "blinks"},
        {true, 21, 1, "panel 21 (blink)", "dark"},  // lit at -1 only
        {true, 23, 88, "panel 23 (speed)", "88 km/h"},
        {true, 3, 1, "panel 3 (cut-out)", "on"},
        {true, 2, 4, "panel 2 (mode)", "4"},
        {true, 40, 7, "panel 40", "is 7"},
        {false, 9, ats::binding::SoundPlayOnce, "sound 9 (bell)", "rings"},
        {false, 9, ats::binding::SoundStop, "sound 9 (bell)", "falls silent"},
        {false, 9, 7, "sound 9 (bell)", "does seven"},
        {false, 9, ats::binding::SoundLoop, "sound 9 (bell)", "loops"},
        {false, 4, ats::binding::SoundPlayOnce, "sound 4", "plays once"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entryName(cab, c.panel, c.index), c.name);
        EXPECT_EQ(valueWords(cab, c.panel, c.index, c.value), c.words) << c.name;
    }
    // Notches count from 0, so 3 is the last of the four brake names and 4 is already past them.
    EXPECT_EQ(brakeNotchName(cab, 3), "EB");
    EXPECT_EQ(brakeNotchName(cab, 4), "4");
    EXPECT_EQ(powerNotchName(cab, 1), "P1");
    EXPECT_EQ(powerNotchName(neutralCab(), 1), "1");
}

// A notch the file gives no name, or a name left empty, is called by its
// number.
TEST(CabFile, CallsANotchWithoutANameByItsNumber) {
    const CabDescription cab =
        parseCab("[notches]\nbrake = [\"N\", \"\", \"B2\"]\npower = [\"N\"]\n", "cab.toml");
    // Notch 1 is reached in two ways: the brake list has it with an empty name, and the power list
    // ends before it. Both give "1". The row for -1 keeps a negative notch from being used as an
    // index into the names.
    const struct {
        std::int32_t notch;
        const char* brake;
        const char* power;
    } cases[] = {{-1, "-1", "-1"}, {0, "N", "N"}, {1, "1", "1"}, {2, "B2", "2"}, {3, "3", "3"}};
    for (const auto& c : cases) {
        EXPECT_EQ(brakeNotchName(cab, c.notch), c.brake) << c.notch;
        EXPECT_EQ(powerNotchName(cab, c.notch), c.power) << c.notch;
    }
}

// A lamp's colour is "#" and six hexadecimal digits, of either case.
TEST(CabFile, TakesALampsColourAsHashAndSixHexDigitsOnly) {
    // The colour is on the fourth line of the text built here, which is where the 4 in the
    // expected error comes from.
    const auto lamp = [](const std::string& colour) {
        return parseCab("[panel.1]\nname = \"x\"\nkind = \"lamp\"\ncolour = \"" + colour + "\"\n",
                        "cab.toml");
    };
    // The colour is kept as written; upper-case digits are not turned into lower-case ones.
    for (const char* good : {"#3ecf6e", "#3ECF6E", "#09afAF", "#000000"}) {
        EXPECT_EQ(lamp(good).panelSlot(1)->colour, good);
    }
    // Four of these have the right length of seven characters, "3ecf6e0", "#3ecf6g", "##3ecf6" and
    // "#3ecf 6", so a check of the length alone would let them through.
    for (const char* bad :
         {"#3ecf6", "#3ecf6e0", "3ecf6e0", "#3ecf6g", "##3ecf6", "#3ecf 6", "red", "#"}) {
        try {
            lamp(bad);
            // ADD_FAILURE lets the loop go on to the other colours, where FAIL would leave the
            // test at the first one accepted.
            ADD_FAILURE() << bad << " accepted";
        } catch (const InputError& e) {
            EXPECT_STREQ(
                e.what(),
                "cab.toml:4: 'colour' in [panel.1] must be \"#rrggbb\", such as \"#3ecf6e\"")
                << bad;
        }
    }
}

// The CSV column made from an entry's name: its ASCII letters, lower-cased,
// and digits, each run of anything else one '_' between them and none at
// either end; a name with no ASCII letter or digit makes none.
struct MadeColumn {
    const char* name;
    const char* column;
};
// googletest finds this by the argument's type and shows the name in its messages instead of the
// bytes of the struct.
void PrintTo(const MadeColumn& c, std::ostream* os) {
    *os << c.name;
}

class MadeColumns : public testing::TestWithParam<MadeColumn> {};

TEST_P(MadeColumns, AreTheNamesLettersAndDigitsWithOneUnderscoreBetweenWords) {
    const std::string text =
        "[panel.1]\nname = " + tomlText(GetParam().name) + "\nkind = \"number\"\n";
    const CabDescription cab = parseCab(text, "cab.toml");
    // The lines below read through this pointer, so a missing entry has to stop the test here.
    ASSERT_NE(cab.panelSlot(1), nullptr);
    EXPECT_EQ(cab.panelSlot(1)->column, GetParam().column);
    // Written and read again, the description is the same.
    EXPECT_EQ(parseCab(writeCab(cab), "cab.toml"), cab) << writeCab(cab);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MadeColumns,
    testing::Values(MadeColumn{"speed", "speed"}, MadeColumn{"AZaz09", "azaz09"},
                    MadeColumn{"Stop lamp", "stop_lamp"}, MadeColumn{"Speed (km/h)", "speed_km_h"},
                    MadeColumn{"Brake [kPa]", "brake_kpa"}, MadeColumn{"trailing.", "trailing"},
                    MadeColumn{"ends in _", "ends_in"}, MadeColumn{"  leading", "leading"},
                    MadeColumn{"(km/h) speed", "km_h_speed"}, MadeColumn{"_x_", "x"},
                    MadeColumn{"a  b", "a_b"}, MadeColumn{"a__b", "a_b"},
                    MadeColumn{"a - b", "a_b"}, MadeColumn{"ATS Power 2", "ats_power_2"},
                    MadeColumn{"B1/B2", "b1_b2"}, MadeColumn{"9 o'clock", "9_o_clock"},
                    MadeColumn{"T\u00fcr offen", "t_r_offen"},
                    MadeColumn{"\u00e9tat \u00e9lev\u00e9", "tat_lev"},
                    MadeColumn{"\u901f\u5ea6 (km/h)", "km_h"}, MadeColumn{"\u901f\u5ea6", ""},
                    MadeColumn{"--", ""}));

// The CSV trace's header names each described entry "panelN_" and its
// column; an entry whose name makes no column is "panelN" alone.
TEST(CabFile, NamesEachTracedEntryByItsColumn) {
    const test::CommandLine cli("simhost-cab-columns-");
    cli.file("cab.toml",
             "[panel.1]\nname = \"Speed (km/h)\"\nkind = \"number\"\n"
             "[panel.2]\nname = \"\u901f\u5ea6\"\nkind = \"number\"\n"
             "[panel.3]\nname = \"x\"\nkind = \"lamp\"\ncolumn = \"given_9\"\n"
             "[sound.0]\nname = \"Bell!\"\n");
    const std::string scenario =
        cli.file("s.toml", "title = \"s\"\ncab = \"cab.toml\"\n" + test::vehicle + ending);
    const test::Outcome o = cli.run({"-q", scenario, "--csv", cli.path("s.csv")});
    // Without a successful run there may be no trace to read, so the test stops here and shows
    // what the command printed.
    ASSERT_EQ(o.status, 0) << o.err;
    std::ifstream csv(cli.path("s.csv"));
    std::string header;
    std::getline(csv, header);
    // Only described entries get a column, panel before sound, between the fixed columns and the
    // driver's. Panel 2 has a name that makes no column and is "panel2" with no trailing '_'.
    // Panel 3 shows that a given column wins over the one its name "x" would make.
    EXPECT_EQ(header,
              "clock_ms,position_m,speed_kmh,brake,power,reverser,panel1_speed_km_h,panel2,"
              "panel3_given_9,sound0_bell,driver_brake,driver_power,driver_reverser");
}

// A column given in the file is taken as it is, or refused when it is not
// one a name could make: the file and line told, and exit status 2 from the
// commands that read it.
TEST(CabFile, TakesAGivenColumnAsItIsOrRefusesIt) {
    // A single digit is enough for a column; a letter is not needed.
    for (const char* good : {"x", "a_b", "b2", "9", "speed_km_h"}) {
        const CabDescription cab = parseCab(
            std::string("[panel.1]\nname = \"x\"\nkind = \"lamp\"\ncolumn = \"") + good + "\"\n",
            "cab.toml");
        EXPECT_EQ(cab.panelSlot(1)->column, good);
    }
    const test::CommandLine cli("simhost-cab-bad-columns-");
    const std::string scenario =
        cli.file("s.toml", "title = \"s\"\ncab = \"cab.toml\"\n" + test::vehicle + ending);
    // The cab file is written anew for each bad column under the same name. The scenario refers to
    // it by that name, so it is written once, before the loop.
    for (const char* bad :
         {"x_", "_x", "a__b", "speed_km_h_", "A", "Speed", "a b", "a-b", "a.b", "_", "t\u00fcr"}) {
        const std::string cab = cli.file(
            "cab.toml",
            std::string("[panel.1]\nname = \"x\"\nkind = \"lamp\"\ncolumn = \"") + bad + "\"\n");
        const std::string message =
            "simhost: " + cab +
            ":4: 'column' in [panel.1] must be lower-case letters, digits and '_' between them\n";
        // The description is read in two ways, directly by the cab command and through the
        // scenario's 'cab' key. Both must tell the same error with the same path.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"cab", cab}, {"-q", scenario, "--csv", cli.path("s.csv")}}) {
            const test::Outcome o = cli.run(args);
            EXPECT_EQ(o.status, 2) << bad << ' ' << args[0];
            // The whole error output is compared, so a second message or a different prefix fails
            // as well.
            EXPECT_EQ(o.err, message) << bad << ' ' << args[0];
            EXPECT_EQ(o.out, "") << bad << ' ' << args[0];
        }
    }
}

TEST(NeutralCab, NamesNothingAndHasTheSimulatorsArrays) {
    const CabDescription& cab = neutralCab();
    EXPECT_TRUE(cab.neutral);
    EXPECT_EQ(cab.panelEntries, 256);
    EXPECT_EQ(cab.soundEntries, 256);
    EXPECT_TRUE(cab.panel.empty() && cab.sound.empty());
    EXPECT_EQ(entryName(cab, true, 3), "panel 3");
    // With no kind known, a panel value can only be told as a number. The sound commands keep
    // their words, since these do not depend on the description.
    EXPECT_EQ(valueWords(cab, true, 3, 1), "is 1");
    EXPECT_EQ(valueWords(cab, false, 0, ats::binding::SoundLoop), "loops");
}

struct BadCab {
    const char* name;
    std::string text;
    const char* message;
};
void PrintTo(const BadCab& c, std::ostream* os) {
    *os << c.name;
}

class BadCabs : public testing::TestWithParam<BadCab> {};

TEST_P(BadCabs, GiveOneClearErrorWithFileAndLine) {
    try {
        parseCab(GetParam().text, "cab.toml");
        FAIL() << "accepted";
    } catch (const InputError& e) {
        // Only a part of the message has to match, so a row can leave out the file and line, or
        // stop before the list of known keys.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// An array of 20 ends at entry 19, so [panel.20] is the first one refused. A dial with min equal
// to max has no range. 'gropu' is two replaced letters from 'group' and gets a suggestion, while
// 'grzzz' is three away and gets none. 'colu' lacks two letters of both 'column' and 'colour', and
// the one listed first is named. Key 1 given Digit2 clashes with key 2, which the file does not
// mention but which has Digit2 by default.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadCabs,
    testing::Values(
        BadCab{"EntryPastTheArray",
               "panel_entries = 20\n[panel.20]\nname = \"x\"\nkind = \"lamp\"\n",
               "cab.toml:2: [panel.20]: '20' is not an entry of the panel array, from 0 to 19 "
               "(panel_entries = 20)"},
        BadCab{"EntryNotANumber", "[sound.bell]\nname = \"x\"\n",
               "[sound.bell]: 'bell' is not an entry of the sound array"},
        BadCab{"NoName", "[panel.1]\nkind = \"lamp\"\n", "cab.toml:1: [panel.1] needs a 'name'"},
        BadCab{"NoKind", "[panel.1]\nname = \"x\"\n", "[panel.1] needs a 'kind': lamp, number"},
        BadCab{"UnknownKind", "[panel.1]\nname = \"x\"\nkind = \"gauge\"\n",
               "'kind' must be \"lamp\", \"number\", \"dial\", \"switch\" or \"digit\""},
        BadCab{"SoundOfAnotherKind", "[sound.1]\nname = \"x\"\nkind = \"lamp\"\n",
               "'kind' must be \"sound\""},
        BadCab{"DialWithoutRange", "[panel.1]\nname = \"x\"\nkind = \"dial\"\nmin = 5\nmax = 5\n",
               "[panel.1]: a dial needs 'min' and 'max', with min below max"},
        BadCab{"BadColour", "[panel.1]\nname = \"x\"\nkind = \"lamp\"\ncolour = \"red\"\n",
               "'colour' in [panel.1] must be \"#rrggbb\""},
        BadCab{"BadColumn", "[panel.1]\nname = \"x\"\nkind = \"lamp\"\ncolumn = \"A b\"\n",
               "'column' in [panel.1] must be lower-case letters"},
        BadCab{"WordsOfAnUnknownCommand", "[sound.1]\nname = \"x\"\nwords = { loud = \"y\" }\n",
               "'loud' is not an integer or one of stop"},
        // The nearest key, up to two edits away, in an entry and in [notches].
        BadCab{"UnknownKeyTwoEditsFromOneNamesIt",
               "[panel.1]\nname = \"x\"\nkind = \"lamp\"\ngropu = \"g\"\n",
               "cab.toml:4: unknown key 'gropu' in [panel.1] (did you mean 'group'?); "},
        BadCab{"UnknownKeyThreeEditsFromAnyNamesNone",
               "[panel.1]\nname = \"x\"\nkind = \"lamp\"\ngrzzz = \"g\"\n",
               "cab.toml:4: unknown key 'grzzz' in [panel.1]; the keys there are "},
        // Of two keys as near, the first of those listed.
        BadCab{"UnknownKeyAsNearTwoNamesTheFirst",
               "[panel.1]\nname = \"x\"\nkind = \"lamp\"\ncolu = \"x\"\n",
               "cab.toml:4: unknown key 'colu' in [panel.1] (did you mean 'column'?); the keys "
               "there are name, kind, column, group, colour"},
        BadCab{"UnknownNotchesTwoEditsFromOneNamesIt", "[notches]\nbrkae = [\"N\"]\n",
               "cab.toml:2: unknown key 'brkae' in [notches] (did you mean 'brake'?); "},
        BadCab{"UnknownNotchesThreeEditsFromAnyNamesNone", "[notches]\npzzzr = [\"N\"]\n",
               "cab.toml:2: unknown key 'pzzzr' in [notches]; the keys there are "},
        BadCab{"UnitOnALamp", "[panel.1]\nname = \"x\"\nkind = \"lamp\"\nunit = \"A\"\n",
               "unknown key 'unit' in [panel.1]"},
        BadCab{"ArraysTooLarge", "panel_entries = 5000\n", "'panel_entries'"},
        BadCab{"NotchNamesNotText", "[notches]\nbrake = [1, 2]\n",
               "entry 1 of 'brake' in [notches] must be a string"},
        BadCab{
            "KeyPastTheKeys", "[keys]\n16 = \"KeyA\"\n",
            "cab.toml:2: '16' in 'keys' in the cab description is not a plug-in key, from 0 to 15"},
        BadCab{"KeyNotAKeyName", "[keys]\n1 = \"a b\"\n",
               "must name a keyboard key as browsers do"},
        BadCab{"KeyOfTheHandles", "[keys]\n1 = \"ArrowUp\"\n",
               "ArrowUp is the page's key for power: a notch up"},
        BadCab{"KeyTwice", "[keys]\n1 = \"KeyA\"\n2 = \"KeyA\"\n",
               "[keys]: KeyA would press plug-in keys 1 and 2"},
        BadCab{"KeyTakingADefault", "[keys]\n1 = \"Digit2\"\n",
               "[keys]: Digit2 would press plug-in keys 1 and 2"},
        BadCab{"KeyOfNeitherKeyNorMeaning", "[keys]\n1 = {}\n",
               "cab.toml:2: '1' in 'keys' in the cab description gives neither 'key' nor 'does'"},
        BadCab{"KeyWithAnotherWord", "[keys]\n1 = { does = \"x\", name = \"y\" }\n",
               "unknown key 'name' in '1' in 'keys' in the cab description"},
        BadCab{"KeyMeaningEmpty", "[keys]\n1 = { does = \"\" }\n",
               "must be from 1 to 200 characters"},
        BadCab{"KeyInATableNotAKeyName", "[keys]\n1 = { key = \"a b\" }\n",
               "must name a keyboard key as browsers do"},
        BadCab{"FileOfAPanelEntry", "[panel.1]\nname = \"x\"\nkind = \"lamp\"\nfile = \"a.wav\"\n",
               "unknown key 'file' in [panel.1]"},
        BadCab{"EmptySoundFile", "[sound.1]\nname = \"x\"\nfile = \"\"\n",
               "must be from 1 to 200 characters"}));

TEST(ScenarioCab, ComesInlineOrFromAFileBesideTheScenario) {
    const test_support::TempFolder dir("simhost-cab-");
    fs::create_directories(dir / "cabs");
    dir.write("cabs/mine.toml", rich);
    // Entries 63 and 11 are the last of arrays of 64 and 12, so these expectations sit exactly on
    // the limits that the cab sets.
    const std::string expect = "[[expect]]\ntime = 0\npanel = { 63 = 0 }\nsound = { 11 = 0 }\n";
    // The scenario is passed as text and no s.toml is written. Its path only gives the folder from
    // which cabs/mine.toml is found.
    const Scenario fromFile = parseScenario(
        "cab = \"cabs/mine.toml\"\n" + test::vehicle + expect + ending, (dir / "s.toml").string());
    ASSERT_TRUE(fromFile.ownCab);
    EXPECT_EQ(fromFile.cab.name, "Test cab");
    EXPECT_EQ(fromFile.hostPanelEntries, 64);
    EXPECT_EQ(fromFile.hostSoundEntries, 12);
    // The inline cab stands at the end because its headers open tables. It needs no file, so a
    // bare scenario name will do.
    const Scenario inlined =
        parseScenario(test::vehicle + expect + ending +
                          "[cab]\npanel_entries = 64\nsound_entries = 12\n"
                          "[cab.panel.63]\nname = \"last\"\nkind = \"number\"\n",
                      "s.toml");
    EXPECT_EQ(inlined.cab.panelSlot(63)->name, "last");
    // [host] gives the arrays, whatever the cab says.
    const Scenario given = parseScenario(
        "cab = \"cabs/mine.toml\"\n[host]\npanel_entries = 100\n" + test::vehicle + expect + ending,
        (dir / "s.toml").string());
    // The two arrays are decided separately: [host] gives 100 for the panel and is silent on
    // sound, which still comes from the cab as 12.
    EXPECT_EQ(given.hostPanelEntries, 100);
    EXPECT_EQ(given.hostSoundEntries, 12);
    // An entry past the arrays of the cab the command chooses.
    Scenario unchecked = parseScenario(
        test::vehicle + "[[expect]]\ntime = 0\npanel = { 16 = 0 }\n" + ending, "bad.toml");
    try {
        // Parsing accepted panel 16 because this scenario names no cab and no array sizes. The
        // check comes when a cab is chosen, and the array of 16 ends at entry 15. The message
        // still has the line of the scenario, so that must be kept after parsing.
        useCab(unchecked, atsCab());
        ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(),
                     "bad.toml:7: panel 16 in [[expect]] is past the host's panel array of 16 "
                     "entries (from the ATS plug-in's own cab); give [host] panel_entries or a "
                     "cab description with more");
    }
    // The same scenario is used again after the refusal, so a failed useCab must leave it fit for
    // another cab. The neutral cab's 256 entries have room for entry 16.
    useCab(unchecked, neutralCab());
    EXPECT_EQ(unchecked.hostPanelEntries, 256);
    // A file that is not there is named.
    try {
        parseScenario("cab = \"cabs/none.toml\"\n" + test::vehicle + ending,
                      (dir / "s.toml").string());
        ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("none.toml: cannot open the cab description"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace simhost
