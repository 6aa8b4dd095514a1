// The scenario writer: every scenario, read from a file or made by a
// program, written and read again is the scenario it was, and runs the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "loading/host_arrays.h"
#include "simhost/cab/cab_file.h"
#include "simhost/run/run.h"
#include "simhost/scenario/action_kinds.h"
#include "simhost/scenario/scenario_file.h"
#include "simhost/text/toml_writer.h"
#include "simhost/text/utf8.h"
#include "tests/support/temp_folder.h"

namespace simhost {
namespace {

namespace fs = std::filesystem;

// What the writer leaves out by its contract: the lines and the file.
Scenario blanked(Scenario s) {
    // The scenario is taken by value, so clearing these fields leaves the caller's untouched. A
    // type that gains a line number of its own must be cleared here as well, or a scenario would
    // differ from its copy just because the writer lays the text out otherwise.
    s.file.clear();
    for (Beacon& b : s.beacons) b.line = 0;
    for (Action& a : s.actions) a.line = 0;
    for (Expectation& e : s.expectations) e.line = 0;
    for (RecordWord& w : s.specWords) w.line = 0;
    for (RecordWord& w : s.stateWords) w.line = 0;
    return s;
}

// The scenario, each of its fields compared on its own so that a failure
// names it.
void expectSameScenario(const Scenario& was, const Scenario& read) {
    // Both sides are blanked, since the one read back has line numbers of the written text.
    const Scenario a = blanked(was), b = blanked(read);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.frameMs, b.frameMs);
    EXPECT_EQ(a.plugin, b.plugin);
    EXPECT_TRUE(a.vehicle == b.vehicle) << "the vehicle";
    EXPECT_TRUE(a.start == b.start) << "the start";
    EXPECT_TRUE(a.beacons == b.beacons) << "the beacons";
    // The sizes must match before the loop indexes both lists. ASSERT returns from this helper
    // alone, so the caller still goes on to its own last check.
    ASSERT_EQ(a.actions.size(), b.actions.size());
    for (std::size_t i = 0; i < a.actions.size(); ++i) {
        EXPECT_TRUE(a.actions[i] == b.actions[i]) << "action " << i + 1;
    }
    ASSERT_EQ(a.expectations.size(), b.expectations.size());
    for (std::size_t i = 0; i < a.expectations.size(); ++i) {
        EXPECT_TRUE(a.expectations[i] == b.expectations[i]) << "expectation " << i + 1;
    }
    EXPECT_TRUE(a.end == b.end) << "the end";
    EXPECT_TRUE(a.specWords == b.specWords) << "[spec]";
    EXPECT_TRUE(a.stateWords == b.stateWords) << "[state]";
    // The given counts are what [host] says and may be absent; the host counts are what the run
    // ends up with. Both are compared, because a writer that put a derived count into [host] would
    // keep the second pair equal and change the first.
    EXPECT_EQ(a.givenPanelEntries, b.givenPanelEntries);
    EXPECT_EQ(a.givenSoundEntries, b.givenSoundEntries);
    EXPECT_EQ(a.hostPanelEntries, b.hostPanelEntries);
    EXPECT_EQ(a.hostSoundEntries, b.hostSoundEntries);
    EXPECT_TRUE(a.ownCab == b.ownCab) << "the scenario's cab";
    EXPECT_TRUE(a.cab == b.cab) << "the cab of the run";
    // And nothing that the parts above miss.
    EXPECT_TRUE(a == b);
}

// Written and read again from the scenario's own file; written again, the
// same text.
void expectRoundTrip(const Scenario& s) {
    // The trace prints the written text with any failure below it, including one inside
    // expectSameScenario.
    const std::string text = writeScenario(s);
    SCOPED_TRACE(text);
    Scenario again;
    // The text is read under the scenario's own file name, since a plug-in's path and a cab's
    // source and folder are worked out from it. Another name would make them differ without any
    // fault in the writer.
    ASSERT_NO_THROW(again = parseScenario(text, s.file));
    expectSameScenario(s, again);
    // Writing must settle at once: what was read from the text gives the very same text. This also
    // catches a change of order or number form that the comparison of values cannot see.
    EXPECT_EQ(writeScenario(again), text);
}

// The folder is listed without its subfolders, and in an order that the standard leaves open,
// hence the sort. The extension of "x.cab.toml" is also ".toml", so a cab description put in such
// a folder would be read as a scenario.
std::vector<fs::path> scenarioFiles(const char* folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(filePath(folder))) {
        if (entry.path().extension() == ".toml") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ScenarioWriter, EveryScenarioFileReadsBackAsItWas) {
    for (const char* folder : {ATS_TEST_SCENARIOS, ATS_TEST_OWN_SCENARIOS}) {
        const std::vector<fs::path> files = scenarioFiles(folder);
        // An empty folder would otherwise pass, as the loop below would have nothing to check.
        EXPECT_FALSE(files.empty()) << "no scenario in " << folder;
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            expectRoundTrip(loadScenario(file.string()));
        }
    }
}

// A scenario as a program makes one: the derived parts as the reader makes
// them (the run's cab and the host's arrays from the scenario's cab and
// [host]).
struct Made {
    // The cases change this directly; its derived parts are not right until done() has run.
    Scenario s;

    // A complete small scenario for the cases to alter: eight service notches with a deceleration
    // for each, four power notches, a start at 08:00:00, which is 28,800,000 ms, and an end one
    // minute later. The file is a name that paths are worked out from and need not exist.
    Made() {
        s.file = "made/drive.toml";
        s.title = "made";
        s.vehicle.serviceNotches = 8;
        s.vehicle.atsNotch = 4;
        s.vehicle.acceleration = {1.0, 1.8, 2.5, 3.0};
        s.vehicle.deceleration = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0};
        s.start.clock = 8 * 3600 * 1000;
        s.start.speed = 72.0;
        s.end.whens = {When::at(s.start.clock + 60000)};
    }
    // Call this last. The run's cab and the array sizes are derived here from ownCab and the given
    // counts, so a change to those afterwards would leave the derived parts behind and the
    // scenario would not equal the one read back.
    Scenario done() {
        if (s.ownCab) {
            useCab(s, *s.ownCab);
        } else {
            // A count that [host] does not give falls back to the loader's own default. The
            // HostArrays case gives 4096 and 1, and both are taken as they are.
            s.hostPanelEntries = s.givenPanelEntries.value_or(ats::loading::hostPanelEntries);
            s.hostSoundEntries = s.givenSoundEntries.value_or(ats::loading::hostSoundEntries);
        }
        return s;
    }
    // The sum is made in 64 bits. A start at the greatest int32 plus any positive time would
    // overflow the type of the clock itself.
    std::int64_t at(std::int64_t ms) const { return s.start.clock + ms; }
    Action& act(When when, std::vector<ActionStep> steps, std::string name = {}) {
        s.actions.push_back(Action{std::move(when), std::move(name), 0, std::move(steps)});
        return s.actions.back();
    }
    // The window is left empty; a caller that wants one sets it through the returned reference,
    // and must do so before the next expect moves the elements.
    Expectation& expect(When when, std::vector<Check> checks) {
        s.expectations.push_back(Expectation{std::move(when), 0, std::move(checks), {}});
        return s.expectations.back();
    }
};

// memcpy reads the float's own bits without a step through double, so the expected words do not
// depend on the conversion used by the reader.
std::uint32_t bitsOf(float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The scenario is built by a function, not held as a value, so that nothing is made until the test
// runs. The lambdas in the table capture nothing, which is what lets them turn into plain function
// pointers.
struct MadeCase {
    const char* name;
    const char* what;
    Scenario (*make)();
};

void PrintTo(const MadeCase& c, std::ostream* out) {
    *out << c.what;
}

// Each case must be a scenario the reader would accept and lists its parts in the order the reader
// gives them, since the lists are compared in order.
const MadeCase madeCases[] = {
    {"EveryActionKind",
     "every action kind at each end of its range, one kind an action and all at once",
     [] {
         Made m;
         std::int64_t t = 1000;
         std::vector<ActionStep> all;
         for (const ActionKind& kind : actionKinds()) {
             // A kind with words runs from its minimum to the index of its last word: two words
             // give 0 and 1. A kind with numbers has its limit worked out from the vehicle, as the
             // notches differ from one to another.
             const std::int64_t last = kind.words.empty()
                                           ? kind.max(m.s.vehicle)
                                           : static_cast<std::int64_t>(kind.words.size()) - 1;
             for (const std::int64_t v : {kind.min(m.s.vehicle), last}) {
                 // The step is added before use, so the first action is due 2000 ms after the
                 // start and each later one a second on; the reader refuses timed actions that go
                 // backwards.
                 m.act(When::at(m.at(t += 1000)), {{&kind, static_cast<std::int32_t>(v)}});
             }
             all.push_back({&kind, static_cast<std::int32_t>(last)});
         }
         // The steps were collected in the order of the action table, which is the order the
         // reader returns them in.
         m.act(When::at(m.at(t += 1000)), all, "everything");
         return m.done();
     }},
    {"EveryWhen", "every when of actions, expectations and the end",
     [] {
         Made m;
         // The beacon "arm" and the action "go" exist so that the two 'after' expectations have
         // something to name; the reader refuses an unknown name.
         m.s.beacons = {Beacon{150.25, 0, 0, 0, "arm", 0}};
         m.act(When::at(m.at(500)), {{&actionKind("power"), 1}}, "go");
         m.act(When::atPosition(100.5), {{&actionKind("power"), 0}});
         // This double differs from 0.3 in its last bits and takes all 17 digits to write, so a
         // writer that rounds would be caught. Brake 9 is the emergency notch, one past the eight
         // service notches.
         m.act(When::speedReaches(0.30000000000000004), {{&actionKind("brake"), 9}});
         m.expect(When::at(m.at(16)), {{Output::Brake, 0, 0}});
         m.expect(When::atPosition(-12.75), {{Output::Power, 0, 1}});
         m.expect(When::afterEvent("arm"), {{Output::Reverser, 0, 1}});
         m.expect(When::afterEvent("go"), {{Output::Power, 0, 1}});
         m.expect(When::speedReaches(-3.5), {{Output::Brake, 0, 9}});
         // An end may have a time, a position and the stopped flag together, one of each.
         m.s.end = End{{When::at(m.at(90000)), When::atPosition(2000.125)}, true};
         return m.done();
     }},
    {"AnEndOnlyStopped", "an end only stopped, and one only at a position",
     [] {
         Made m;
         // With no when in the list, the stopped flag alone must be enough for the reader to
         // accept [end].
         m.s.end = End{{}, true};
         return m.done();
     }},
    {"AWindowOfEachHolds", "a window of each holds",
     [] {
         Made m;
         Expectation& throughout = m.expect({}, {{Output::Brake, 0, 0}});
         // The window is set before the next expect call, which may move this expectation and end
         // the reference.
         throughout.window = Window{Window::Holds::Throughout, m.at(0), m.at(9900)};
         Expectation& sometime = m.expect({}, {{Output::Panel, 3, 1}});
         // The window opens five seconds before the start, at 07:59:55, and must be kept so rather
         // than cut to the run.
         sometime.window = Window{Window::Holds::Sometime, m.at(-5000), m.at(20000)};
         return m.done();
     }},
    {"EveryCheck", "a speed check with its tolerance, with every check of an expectation",
     [] {
         Made m;
         // After the output come the array entry and the integer value, both 0 for a speed, and
         // then the speed and its tolerance, which the other outputs leave at their defaults.
         m.expect(When::at(m.at(1000)), {{Output::Speed, 0, 0, 72.5, 0.125}});
         m.expect(When::at(m.at(2000)), {{Output::Speed, 0, 0, -0.1, 0.05}});
         // In the reader's order: the entries of each array by their text.
         m.expect(When::at(m.at(3000)), {{Output::Brake, 0, -2147483647 - 1},
                                         {Output::Power, 0, 2147483647},
                                         {Output::Reverser, 0, -1},
                                         {Output::Speed, 0, 0, 1e-300, 999.0},
                                         {Output::Panel, 10, -4},
                                         {Output::Panel, 2, 0},
                                         {Output::Sound, 0, -10000},
                                         {Output::Sound, 1, 1},
                                         {Output::Sound, 2, 7},
                                         {Output::Sound, 3, -1200}});
         return m.done();
     }},
    {"TextWithEscapes", "text that needs escapes, and text beyond ASCII",
     [] {
         Made m;
         m.s.title = "a \"quoted\" \\path\\ \t tab\nline\r\b\f \x01\x1f\x7f end";
         // Sequences of two, three and four bytes of UTF-8, then U+0085, a control character
         // beyond ASCII.
         const std::string beacon = "signal \"A\" \xC3\xA9\xE6\x97\xA5\xF0\x9F\x9A\x86 \xC2\x85";
         const std::string action = "back\\slash, 'single'";
         m.s.beacons = {Beacon{100.0, 1, 2, 3, beacon, 0}};
         m.act(When::at(m.at(1000)), {{&actionKind("key"), 2}}, action);
         // These two find their target by its name, so an escape that came back altered on one
         // side would also break the reference.
         m.expect(When::afterEvent(beacon), {{Output::Brake, 0, 0}});
         m.expect(When::afterEvent(action), {{Output::Brake, 0, 0}});
         return m.done();
     }},
    {"ANegativeClock", "a negative clock, and times past the 32-bit clock",
     [] {
         Made m;
         m.s.start.clock = -5000;
         // The clock -4984 is 16 ms after the start at -5000. Negative times have no clock text
         // and are written as integers.
         m.act(When::at(-4984), {{&actionKind("horn"), 1}});
         m.expect(When::at(-100000), {{Output::Brake, 0, 0}});
         m.s.end.whens = {When::at(m.at(runLimitMs))};
         return m.done();
     }},
    {"TheLatestClock", "the latest clock, and times past clock text",
     [] {
         Made m;
         // Every later time in this case lies past the int32 range, so the whens must be kept,
         // written and read in 64 bits.
         m.s.start.clock = std::numeric_limits<std::int32_t>::max();
         m.act(When::at(m.at(runLimitMs - 1)), {{&actionKind("horn"), 1}});
         m.s.end.whens = {When::at(m.at(runLimitMs))};
         return m.done();
     }},
    {"TheLastClockText", "the last clock text, 99:59:59.999, and the first past it",
     [] {
         Made m;
         // 100 hours less 1 ms is 359,999,999, the last value written as clock text. The action
         // one millisecond later, at 360,000,000, and the end must switch to integers.
         m.s.start.clock = 100 * 3600 * 1000 - 1;
         m.act(When::at(m.at(1)), {{&actionKind("horn"), 0}});
         m.s.end.whens = {When::at(m.at(2))};
         return m.done();
     }},
    {"EveryKeyOfTheTables", "every key of the start, the vehicle, the beacons and the file",
     [] {
         Made m;
         m.s.frameMs = 7;
         // 4.94e-324 is the smallest positive double, and 0.1 and 0.3 have no exact binary form:
         // each must come back to the very bit.
         m.s.vehicle = Vehicle{2, 3, {0.1, 100.0}, {0.0, 4.9406564584124654e-324}, 0.3, -99.5};
         m.s.start = Start{1, -999999999.875, -1000.0, 2, 3, -1, false};
         // The lowest int32 is spelled as a subtraction because 2147483648 does not fit an int.
         // Two beacons may share a position, as the order is broken only by one that comes before
         // the beacon above it.
         m.s.beacons = {Beacon{-5.0, -2147483647 - 1, 2147483647, -600, "", 0},
                        Beacon{-5.0, 8, 0, 600, "second", 0}};
         m.act(When::at(m.at(1)), {{&actionKind("reverser"), 0}});
         m.s.end.whens = {When::atPosition(1e9)};
         return m.done();
     }},
    {"AnInlineCab", "an inline cab, with [host] giving one array",
     [] {
         Made m;
         CabDescription cab;
         cab.name = "My \"cab\"";
         // This is how the reader names a cab written inside a scenario, so the made one must say
         // the same to compare equal.
         cab.source = m.s.file + " [cab]";
         cab.panelEntries = 24;
         cab.soundEntries = 10;
         cab.panel = {
             CabSlot{
                 2, SlotKind::Digit, "mode", "mode", "Indicators", "", "", 0, 0, {}, {}, false, ""},
             CabSlot{20,
                     SlotKind::Lamp,
                     "stop lamp",
                     "stop_lamp",
                     "Warnings",
                     "",
                     "#ff4d4d",
                     0,
                     0,
                     5,
                     {{0, "dark"}, {5, "lit"}},
                     false,
                     ""},
             CabSlot{21,
                     SlotKind::Dial,
                     "pipe",
                     "pipe",
                     "Gauges",
                     "kPa",
                     "",
                     -0.5,
                     600.25,
                     {},
                     {},
                     true,
                     ""}};
         cab.sound = {CabSlot{3,
                              SlotKind::Sound,
                              "bell",
                              "bell",
                              "Sounds",
                              "",
                              "",
                              0,
                              0,
                              {},
                              {{1, "rings"}, {-10000, "falls silent"}},
                              false,
                              "sounds/bell \"one\".wav"}};
         cab.keys = {{0, "Space"}, {12, "Numpad1"}};
         // A cab inside a scenario has the scenario's folder as its own, and its sound files are
         // looked for from there.
         cab.folder = utf8Path(filePath(m.s.file).parent_path());
         // Ten brake names for N, the eight service notches and EB, and five power names for N and
         // the four accelerations, to match the vehicle that the constructor sets.
         cab.brakeNotches = {"N", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "EB"};
         cab.powerNotches = {"N", "P1", "P2", "P3", "P4"};
         m.s.ownCab = cab;
         // This overrides the cab's 10 sound entries, while the panel keeps the cab's 24. The
         // check on sound 11 below fits only the array of 12, so it fails to read if the override
         // is lost.
         m.s.givenSoundEntries = 12;
         m.expect(When::at(m.at(1000)), {{Output::Panel, 20, 5}, {Output::Sound, 11, 1}});
         return m.done();
     }},
    {"HostArrays", "[host] alone, both arrays",
     [] {
         Made m;
         // The most a panel can have, as its entries run from 0 to 4095.
         m.s.givenPanelEntries = 4096;
         m.s.givenSoundEntries = 1;
         return m.done();
     }},
    {"RecordWords", "the words of the records: integers, floats and every source",
     [] {
         Made m;
         // Negative zero must keep its sign, and 0xFFFFFFF9 is the int32 -7.
         m.s.specWords = {RecordWord::value(0, 5), RecordWord::value(4, bitsOf(3.5f)),
                          RecordWord::value(8, bitsOf(0.1f)), RecordWord::value(12, bitsOf(-0.0f)),
                          RecordWord::value(16, 0xFFFFFFF9u)};
         m.s.stateWords.push_back(RecordWord::following(0, wordSource("position")));
         // Position at 0 is a double over bytes 0 to 7, so the next word starts at 8.
         std::int32_t offset = 8;
         // Taken by reference, because the word keeps the address of the table's own entry. The
         // six sources fill offsets 8 to 28, which leaves 32 and 36 for the two values after the
         // loop; 36 is the last word of the record, so a seventh source would push the last one
         // out.
         for (const WordSource& source : wordSources()) {
             m.s.stateWords.push_back(RecordWord::following(offset, &source));
             offset += 4;
         }
         m.s.stateWords.push_back(RecordWord::value(offset, bitsOf(490.0f)));
         m.s.stateWords.push_back(RecordWord::value(offset + 4, 0x7FC00000u));
         return m.done();
     }},
    {"WordsOnlyAnIntegerHolds", "words whose float reading is no shorter, or no float",
     [] {
         Made m;
         // 0x7F800000 is infinity, which a float word may not be, so it can be written only as an
         // integer. The bits 1 and those of 1e-45f are the same word, the smallest positive float.
         // 16777216.0 takes ten characters, as many as its bits written as 1266679808.
         m.s.specWords = {RecordWord::value(0, 0x7F800000u),
                          RecordWord::value(4, bitsOf(3.4028235e38f)), RecordWord::value(8, 1u),
                          RecordWord::value(12, bitsOf(1e-45f)),
                          RecordWord::value(16, bitsOf(16777216.0f))};
         // The two floats whose shortest text reads back through a double as
         // another float.
         m.s.stateWords = {RecordWord::value(16, 0x15ae43fdu), RecordWord::value(20, 0x95ae43fdu)};
         return m.done();
     }},
    {"APluginBesideTheFile", "a plug-in inside the file's folder",
     [] {
         Made m;
         // The file is made/drive.toml, so the plug-in lies below its folder and can be named from
         // there.
         m.s.plugin = "made/plug-ins/my ats.dll";
         return m.done();
     }},
};

class MadeScenarios : public ::testing::TestWithParam<MadeCase> {};

TEST_P(MadeScenarios, ReadBackAsTheyWere) {
    expectRoundTrip(GetParam().make());
}

INSTANTIATE_TEST_SUITE_P(ScenarioWriter, MadeScenarios, ::testing::ValuesIn(madeCases),
                         [](const ::testing::TestParamInfo<MadeCase>& info) {
                             return std::string(info.param.name);
                         });

// The value a key of a table is written with.
std::string writtenValue(const std::string& text, const std::string& table,
                         const std::string& key) {
    // The newline in front keeps a heading from matching inside a line, but also means that a
    // table at the very start of the text is not found. The key is looked for from the newline
    // that ends the heading, so the table's first key counts. The search does not stop at the next
    // heading: ask for a key that the table itself holds.
    const std::size_t at = text.find("\n" + table + "\n");
    if (at == std::string::npos) return "no " + table;
    const std::size_t line = text.find("\n" + key + " = ", at + table.size() + 1);
    if (line == std::string::npos) return "no " + key;
    // Skips the newline, the key and the three characters of " = ". For 'time' found at 50 the
    // value starts at 58.
    const std::size_t from = line + key.size() + 4;
    return text.substr(from, text.find('\n', from) - from);
}

TEST(ScenarioWriter, WritesTimesAsClockTextWhereItHoldsThem) {
    // Clock text serves from 0 up to 99:59:59.999; a time below or above that range is a bare
    // integer. A whole second drops its fraction, and any other has all three digits, as in 9360
    // ms giving 09.360.
    const struct {
        std::int32_t clock;
        const char* value;
    } cases[] = {
        {0, "\"00:00:00\""},
        {16, "\"00:00:00.016\""},
        {8 * 3600 * 1000 + 16, "\"08:00:00.016\""},
        {10 * 3600 * 1000 + 9360, "\"10:00:09.360\""},
        {100 * 3600 * 1000 - 1, "\"99:59:59.999\""},
        {100 * 3600 * 1000, "360000000"},
        {-1, "-1"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    };
    for (const auto& c : cases) {
        Made m;
        m.s.start.clock = c.clock;
        // The end moves with the start, so it stays one second after it in every case.
        m.s.end.whens = {When::at(m.at(1000))};
        EXPECT_EQ(writtenValue(writeScenario(m.done()), "[start]", "time"), c.value) << c.clock;
    }
}

TEST(ScenarioWriter, WritesNumbersWordsAndTextInTheirShortestExactForm) {
    Made m;
    // The last byte is no valid UTF-8 and is written as U+FFFD, the replacement character. Such a
    // title does not read back as it was, so this test looks at the text and makes no round trip.
    m.s.title = "say \"hi\"\\\n\t\x01 \xC3\xA9 \xFF";
    m.s.vehicle.gradient = 0.1;
    m.s.vehicle.emergencyDeceleration = 100.0;
    m.s.start.position = 1e-7;
    // The third word is a quiet NaN, and the fourth is a tie: both of its forms take eight
    // characters, and the integer is preferred.
    m.s.specWords = {RecordWord::value(0, 5), RecordWord::value(4, bitsOf(3.5f)),
                     RecordWord::value(8, 0x7FC00000u), RecordWord::value(12, 43232955)};
    const std::string text = writeScenario(m.done());
    EXPECT_NE(text.find("title = \"say \\\"hi\\\"\\\\\\n\\t\\u0001 \xC3\xA9 \xEF\xBF\xBD\"\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(writtenValue(text, "[vehicle]", "gradient"), "0.1");
    EXPECT_EQ(writtenValue(text, "[vehicle]", "emergency_deceleration"), "100.0");
    EXPECT_EQ(writtenValue(text, "[start]", "position"), "1e-07");
    // An integer word, a float word, a NaN, which only its integer holds, and
    // a word whose float reading, 2.17e-37, is as long as its integer.
    EXPECT_EQ(writtenValue(text, "[spec]", "words"),
              "{ 0 = 5, 4 = 3.5, 8 = 2143289344, 12 = 43232955 }");
}

// A folder of the test's own, beside other runs, with a space and a
// non-ASCII letter in its name.
class DriveFolder {
  public:
    fs::path operator/(const std::string& name) const { return folder_ / filePath(name); }

  private:
    test_support::TempFolder folder_{"simhost-writer \xC3\xA9t\xC3\xA9 "};
};

TEST(ScenarioWriter, ASavedDriveLoadsFromItsFileNamingItsPluginFromItsFolder) {
    const DriveFolder folder;
    Made m;
    // Both paths go through UTF-8 text, as a scenario keeps them, so the accented letter of the
    // folder must survive each conversion. The plug-in is only named and no such file is made:
    // loading a scenario does not need it.
    m.s.file = utf8Path(folder / "drive.toml");
    m.s.plugin = utf8Path(folder / "dlls/my ats.dll");
    const Scenario drive = m.done();
    const std::string text = writeScenario(drive);
    EXPECT_NE(text.find("plugin = \"dlls/my ats.dll\"\n"), std::string::npos) << text;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is loaded below. Binary mode keeps the line ends as the writer made them.
    std::ofstream(folder / "drive.toml", std::ios::binary) << text;
    expectSameScenario(drive, loadScenario(drive.file));
}

TEST(ScenarioWriter, NamesTheSamePluginFromAnyFolderItIsWrittenToByItsWayFromThere) {
    // The relative cases are worked out from the current folder, so the expected way from /abs to
    // build/my.dll depends on where the test runs.
    const fs::path here = fs::current_path();
    const struct {
        const char* file;    // where the text goes
        const char* plugin;  // the scenario's, as the reader made it
        std::string value;   // what plugin = says
        // False where the way leads up out of the file's folder: ../build/my.dll read from
        // out/x.toml comes back as a path through out, which is the same file in other words.
        bool sameText;       // whether it reads back to the very text
    } cases[] = {
        {"x.toml", "build/my.dll", "build/my.dll", true},
        {"dir/x.toml", "dir/my.dll", "my.dll", true},
        {"dir/x.toml", "dir/../build/./my.dll", "../build/./my.dll", true},
        {"/abs/dir/x.toml", "/abs/dir/sub/my.dll", "sub/my.dll", true},
        {"/abs/dir/x.toml", "/other/my.dll", "../../other/my.dll", false},
        {"/x.toml", "/my.dll", "my.dll", true},
        {"out/x.toml", "build/my.dll", "../build/my.dll", false},
        {"/abs/x.toml", "build/my.dll", (here / "build/my.dll").lexically_relative("/abs").string(),
         false},
        {"../up/x.toml", "my.dll",
         (here / "my.dll").lexically_relative(fs::absolute("../up").lexically_normal()).string(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.plugin);
        Made m;
        m.s.file = c.file;
        m.s.plugin = c.plugin;
        const std::string text = writeScenario(m.done());
        // The plug-in is a key of the file itself, under no heading, so a heading is put in front
        // for writtenValue to find.
        EXPECT_EQ(writtenValue("\n[file]\n" + text, "[file]", "plugin"), tomlText(c.value));
        const std::string read = parseScenario(text, c.file).plugin;
        if (c.sameText) {
            EXPECT_EQ(read, c.plugin);
        }
        // Compared as text, made absolute and with the dots taken out, so none of these files has
        // to exist.
        EXPECT_EQ(fs::absolute(read).lexically_normal(), fs::absolute(c.plugin).lexically_normal());
    }
}

TEST(ScenarioWriter, ACabFromAFileOfItsOwnIsWrittenInline) {
    const std::string cabFile = utf8Path(filePath(ATS_TEST_EXAMPLES) / "ats.cab.toml");
    Made m;
    const std::string text = writeScenario(m.done());
    // The cab key must go in front of the written text, because after a heading it would belong to
    // that table.
    const Scenario read = parseScenario("cab = " + tomlText(cabFile) + "\n" + text, "x.toml");
    ASSERT_TRUE(read.ownCab);
    EXPECT_EQ(read.ownCab->source, cabFile);
    const std::string written = writeScenario(read);
    EXPECT_EQ(written.find("cab ="), std::string::npos) << written;
    EXPECT_NE(written.find("\n[cab]\n"), std::string::npos) << written;
    const Scenario again = parseScenario(written, "x.toml");
    ASSERT_TRUE(again.ownCab);
    EXPECT_EQ(again.ownCab->source, "x.toml [cab]");
    // The same but for where it came from; its sound files, had it any,
    // found from there.
    CabDescription cab = *again.ownCab;
    // Source and folder must differ, as the cab now lives in x.toml. They are set to the first
    // cab's so that one comparison covers all the rest.
    cab.source = cabFile;
    cab.folder = read.ownCab->folder;
    EXPECT_TRUE(cab == *read.ownCab);
    EXPECT_EQ(again.hostPanelEntries, read.ownCab->panelEntries);
}

// A cab's sound files are found from its own folder; written into a
// scenario elsewhere they are named whole, and read back they are the same
// files. In the cab's own folder they stay as written.
TEST(ScenarioWriter, ACabsSoundFilesAreTheSameFilesWhereverTheScenarioIsSaved) {
    const std::string cabText = "[sound.7]\nname = \"chime\"\nfile = \"sounds/chime.wav\"\n";
    const std::string cabPath = utf8Path(fs::absolute("cabs") / "my.cab.toml");
    Made m;
    Scenario s = m.done();
    // Set after done(), so the parts derived from a cab are not made in s. That does no harm here,
    // since only the cab read back from the text is looked at.
    s.ownCab = parseCab(cabText, cabPath);
    const std::string expected = utf8Path(fs::absolute("cabs") / "sounds/chime.wav");
    // The first place is outside the cab's folder, the second is that folder itself; the sound
    // must lead to the same file from both.
    for (const char* savedAt : {"elsewhere/saved.toml", "cabs/saved.toml"}) {
        s.file = utf8Path(fs::absolute(savedAt));
        const Scenario read = parseScenario(writeScenario(s), s.file);
        ASSERT_TRUE(read.ownCab);
        ASSERT_EQ(read.ownCab->sound.size(), 1u);
        EXPECT_EQ(fs::path(soundFilePath(*read.ownCab, read.ownCab->sound[0])).lexically_normal(),
                  fs::path(expected).lexically_normal())
            << savedAt;
    }
    // Whole paths would pass the loop above too, so this checks that the cab's own folder keeps
    // the short relative name.
    s.file = utf8Path(fs::absolute("cabs/saved.toml"));
    EXPECT_EQ(parseScenario(writeScenario(s), s.file).ownCab->sound[0].file, "sounds/chime.wav");
}

// A change that makes a good scenario into one the file format cannot express, with the start of
// the message the writer must give.
struct NoFormCase {
    const char* name;
    const char* said;  // in the message
    void (*spoil)(Made& m);
};

void PrintTo(const NoFormCase& c, std::ostream* out) {
    *out << c.name;
}

// Most of these would need one key twice in a table, which TOML forbids, or a trigger that the
// table does not take. Writing them anyway would lose a part or give text the reader refuses.
// Numbers in the messages count from one.
const NoFormCase noFormCases[] = {
    {"AnActionDueAfterAName", "[[action]] 1 is due by 'after'",
     [](Made& m) {
         m.act(When::afterEvent("x"), {{&actionKind("key"), 1}});
     }},
    {"AnEndDueAtASpeed", "[end] due by 'speed_reaches'",
     [](Made& m) { m.s.end.whens = {When::speedReaches(0.0)}; }},
    {"AnEndDueAfterAName", "[end] due by 'after'",
     [](Made& m) { m.s.end.whens = {When::afterEvent("x")}; }},
    {"AnEndDueAtTwoTimes", "[end] due at two of 'time'",
     [](Made& m) {
         m.s.end.whens = {When::at(m.at(1)), When::at(m.at(2))};
     }},
    {"AnEndDueAtTwoPositions", "[end] due at two of 'position'",
     [](Made& m) {
         m.s.end.whens = {When::atPosition(1.0), When::atPosition(2.0)};
     }},
    {"TwoStepsOfOneKind", "[[action]] 1 has two 'key' steps",
     [](Made& m) {
         m.act(When::at(m.at(1)), {{&actionKind("key"), 1}, {&actionKind("key"), 2}});
     }},
    {"AStepOfNoKind", "[[action]] 1 has a step of no kind",
     [](Made& m) {
         m.act(When::at(m.at(1)), {{nullptr, 1}});
     }},
    {"ADoorsStepPastItsWords", "[[action]] 1 has 'doors' 2, no word of it",
     [](Made& m) {
         // The words of 'doors' have the indices 0 and 1, so 2 is the first value past them.
         m.act(When::at(m.at(1)), {{&actionKind("doors"), 2}});
     }},
    {"TheBrakeCheckedTwice", "[[expect]] 1 checks 'brake' twice",
     [](Made& m) {
         m.expect(When::at(0), {{Output::Brake, 0, 1}, {Output::Brake, 0, 2}});
     }},
    {"TheSpeedCheckedTwice", "[[expect]] 1 checks 'speed' twice",
     [](Made& m) {
         m.expect(When::at(0), {{Output::Speed, 0, 0, 1.0, 0.1}, {Output::Speed, 0, 0, 2.0, 0.1}});
     }},
    {"APanelEntryCheckedTwice", "[[expect]] 1 checks 'panel' entry 3 twice",
     [](Made& m) {
         m.expect(When::at(0), {{Output::Panel, 3, 1}, {Output::Panel, 3, 0}});
     }},
    {"ASoundEntryCheckedTwice", "[[expect]] 1 checks 'sound' entry 3 twice",
     [](Made& m) {
         m.expect(When::at(0), {{Output::Sound, 3, 1}, {Output::Sound, 3, 0}});
     }},
};

class NoForm : public ::testing::TestWithParam<NoFormCase> {};

TEST_P(NoForm, IsRefusedRatherThanWrittenAsAnotherScenario) {
    Made m;
    GetParam().spoil(m);
    // The refusal is an invalid_argument, not a ScenarioError: the fault lies in the scenario a
    // program made and not in a file.
    try {
        writeScenario(m.done());
        ADD_FAILURE() << "written";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string(GetParam().said) + ", which a scenario file has no form for");
    }
}

INSTANTIATE_TEST_SUITE_P(ScenarioWriter, NoForm, ::testing::ValuesIn(noFormCases),
                         [](const ::testing::TestParamInfo<NoFormCase>& info) {
                             return std::string(info.param.name);
                         });

struct Frames : RunListener {
    // Each record is copied, so the frames are still there to compare when the run is over.
    void onFrame(const FrameRecord& f) override { frames.push_back(f); }
    std::vector<FrameRecord> frames;
};

RunResult runHere(const Scenario& s, Frames& frames) {
    // A new plug-in for each run, so no state of the first run can reach the second and make them
    // differ.
    const std::unique_ptr<PluginPort> plugin = makeBuiltInPlugin();
    return runScenario(s, *plugin, frames);
}

TEST(ScenarioWriter, AWrittenScenarioRunsFrameForFrameAsTheOriginal) {
    for (const std::string& file :
         {std::string(ATS_TEST_SCENARIOS "/demo.toml"),
          std::string(ATS_TEST_SCENARIOS "/station_stop.toml"),
          std::string(ATS_TEST_OWN_SCENARIOS "/words_and_windows.toml")}) {
        SCOPED_TRACE(file);
        const Scenario original = loadScenario(file);
        // Read under the original's name, so that paths lead to the same places in both runs.
        const Scenario written = parseScenario(writeScenario(original), file);
        Frames before, after;
        const RunResult was = runHere(original, before);
        const RunResult is = runHere(written, after);
        EXPECT_TRUE(was.failures.empty());
        // Guards against a run that ends almost at once, where equal frames would prove little.
        EXPECT_GT(before.frames.size(), 1000u);
        EXPECT_TRUE(was == is);
        // This must stop the test, because the mismatch below takes no end for the second list and
        // would read past it if that were shorter.
        ASSERT_EQ(before.frames.size(), after.frames.size());
        const auto differ =
            std::mismatch(before.frames.begin(), before.frames.end(), after.frames.begin());
        EXPECT_TRUE(differ.first == before.frames.end())
            << "frame " << differ.first - before.frames.begin() << " differs";
    }
}

}  // namespace
}  // namespace simhost
