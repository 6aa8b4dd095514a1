// Scenario files: what a good one gives, and one clear error for each bad one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "simhost/scenario/action_kinds.h"
#include "simhost/scenario/scenario_file.h"
#include "simhost/text/format.h"
#include "tests/simhost/scenario_text.h"

namespace simhost {
namespace {

using test::vehicle;

// Starts with a newline, so its heading lands on a line of its own whatever text it follows. It
// stands last, so it moves no line number of what is above it. The bare 1000 is a clock in
// milliseconds, one second after midnight.
const std::string ending = R"(
[end]
time = 1000
)";

// The shared vehicle text is spliced in with its table still open, so emergency_deceleration and
// gradient, which follow it directly, count as keys of [vehicle]. Title and frame_ms must stand
// before it, since TOML gives a key to the last heading above it.
TEST(Scenario, ReadsEverySection) {
    const Scenario s = parseScenario(R"(title = "t"
frame_ms = 20
)" + vehicle + R"(emergency_deceleration = 6.5
gradient = -2.5
[start]
time = "07:00:01.250"
position = 12.5
speed = -3
power = 1
brake = 3
reverser = -1
doors = "open"
[[beacon]]
position = 10
type = 8
signal = 2
optional = -300
name = "b"
[[action]]
position = 20
key = 3
doors = "close"
name = "a"
[[expect]]
after = "b"
brake = 3
panel = { 10 = -4 }
sound = { 6 = "quiet", 7 = 1 }
[end]
stopped = true
position = 100
)",
                                     "s.toml");
    EXPECT_EQ(s.title, "t");
    EXPECT_EQ(s.frameMs, 20);
    EXPECT_EQ(s.vehicle.emergencyDeceleration, 6.5);
    EXPECT_EQ(s.vehicle.gradient, -2.5);
    // Seven hours are 25,200,000 ms and 1.250 s add 1,250, counted from midnight.
    EXPECT_EQ(s.start.clock, 25201250);
    // The file writes the integer -3: a number key takes an integer for a field that is a double.
    EXPECT_EQ(s.start.speed, -3.0);
    EXPECT_EQ(s.start.brake, 3);
    // The file says "open" while the field asks whether the doors are closed, so the sense is
    // turned round in reading.
    EXPECT_FALSE(s.start.doorsClosed);
    ASSERT_EQ(s.beacons.size(), 1u);
    EXPECT_EQ(s.beacons[0].optional, -300);
    ASSERT_EQ(s.actions.size(), 1u);
    // The trigger key that is present picks the kind: 'position' makes a position trigger here,
    // though the same key in [[beacon]] is the beacon's own place.
    EXPECT_EQ(s.actions[0].when.kind, When::Kind::Position);
    EXPECT_EQ(s.actions[0].when.position, 20.0);
    // The steps in the order of the action table, whatever the file's order.
    ASSERT_EQ(s.actions[0].steps.size(), 2u);
    // Compared by address: a step points at the action table's own entry, so actionKind must hand
    // out that one entry and not a copy, and the entry must outlive the scenarios that point at
    // it.
    EXPECT_EQ(s.actions[0].steps[0].kind, &actionKind("key"));
    EXPECT_EQ(s.actions[0].steps[0].value, 3);
    EXPECT_EQ(s.actions[0].steps[1].kind, &actionKind("doors"));
    // A kind that takes words keeps the word's index: "close" is word 0 of 'doors'.
    EXPECT_EQ(s.actions[0].steps[1].value, 0);
    ASSERT_EQ(s.expectations.size(), 1u);
    // An array gives one check for each entry it names, so three keys make four checks: brake,
    // panel 10, sound 6 and sound 7. Index 2 is therefore sound 6, whose word "quiet" stands for
    // -1200.
    ASSERT_EQ(s.expectations[0].checks.size(), 4u);
    EXPECT_EQ(s.expectations[0].checks[2].value, -1200);
    EXPECT_EQ(s.expectations[0].when.kind, When::Kind::After);
    // 'stopped' is a flag beside the list of whens and not a when itself, so the two keys of [end]
    // give one flag and one when.
    EXPECT_TRUE(s.end.stopped);
    ASSERT_EQ(s.end.whens.size(), 1u);
    EXPECT_EQ(s.end.whens[0].kind, When::Kind::Position);
    EXPECT_EQ(s.end.whens[0].position, 100.0);
}

// An action or an expectation at a speed; an expectation over a window,
// "throughout" unless it says "sometime".
TEST(Scenario, ReadsSpeedsReachedAndWindows) {
    // Clock text and plain milliseconds are mixed within a window, both ways round, since each
    // bound is read on its own.
    const Scenario s = parseScenario(vehicle + R"(
[[action]]
speed_reaches = 60.5
brake = 1
[[action]]
speed_reaches = -3
brake = 0
[[expect]]
speed_reaches = 0.0
brake = 1
[[expect]]
from = "00:00:01.5"
until = 2000
power = 0
[[expect]]
from = 0
until = "00:00:00.05"
holds = "sometime"
sound = { 2 = "once" }
)" + ending,
                                     "s.toml");
    ASSERT_EQ(s.actions.size(), 2u);
    EXPECT_EQ(s.actions[0].when, When::speedReaches(60.5));
    EXPECT_EQ(s.actions[1].when, When::speedReaches(-3.0));
    ASSERT_EQ(s.expectations.size(), 3u);
    EXPECT_EQ(s.expectations[0].when, When::speedReaches(0.0));
    // The window is optional: an expectation due at a moment leaves it empty and is placed by its
    // 'when' instead.
    EXPECT_FALSE(s.expectations[0].window);
    // The digits after the point are a fraction, so 00:00:01.5 is 1500 ms and not 1005. With no
    // 'holds' key the window is Throughout.
    EXPECT_EQ(s.expectations[1].window, (Window{Window::Holds::Throughout, 1500, 2000}));
    EXPECT_EQ(s.expectations[2].window, (Window{Window::Holds::Sometime, 0, 50}));
}

// [spec] and [state] set words by byte offset: an integer an int32 word, a
// float a float32 word, a source's name (in [state]) that source; in the
// order of their offsets, whatever the file's.
TEST(Scenario, ReadsTheRecordWordsItSets) {
    // Offsets are TOML keys, hence text, but must be sorted as numbers: as text, 12 and 16 would
    // come before 4. The [spec] line is the one that shows the difference, since the offsets in
    // [state] sort alike both ways.
    const Scenario s = parseScenario(vehicle + R"(
[spec]
words = { 16 = 1, 4 = -5, 12 = 2.5 }
[state]
words = { 36 = "reverser", 0 = "position", 16 = 400.0, 20 = "position", 24 = -1 }
)" + ending,
                                     "s.toml");
    // The bits are unsigned, so -5 wraps modulo 2^32 to 0xfffffffb, which is the int32 pattern of
    // the same number. The way the file spells a number decides its type: 2.5 becomes float bits,
    // while 1 stays the integer 1.
    const std::vector<RecordWord> spec = {RecordWord::value(4, static_cast<std::uint32_t>(-5)),
                                          RecordWord::value(12, floatBits(2.5f)),
                                          RecordWord::value(16, 1)};
    // A following word holds a pointer to its source instead of a fixed value. Position is asked
    // for twice, at 0 and at 20, because its width depends on the offset.
    std::vector<RecordWord> state = {
        RecordWord::following(0, wordSource("position")),  RecordWord::value(16, floatBits(400.0f)),
        RecordWord::following(20, wordSource("position")), RecordWord::value(24, 0xffffffffu),
        RecordWord::following(36, wordSource("reverser")),
    };
    // The sizes come first because the loop indexes both lists. The fields are compared one by
    // one, since the expected words are made by hand and carry no line of the file.
    ASSERT_EQ(s.specWords.size(), spec.size());
    for (std::size_t i = 0; i < spec.size(); ++i) {
        EXPECT_EQ(s.specWords[i].offset, spec[i].offset);
        EXPECT_EQ(s.specWords[i].source, nullptr);
        EXPECT_EQ(s.specWords[i].bits, spec[i].bits) << spec[i].offset;
        EXPECT_EQ(s.specWords[i].line, 9);
    }
    ASSERT_EQ(s.stateWords.size(), state.size());
    for (std::size_t i = 0; i < state.size(); ++i) {
        EXPECT_EQ(s.stateWords[i].offset, state[i].offset);
        EXPECT_EQ(s.stateWords[i].source, state[i].source) << state[i].offset;
        EXPECT_EQ(s.stateWords[i].bits, state[i].bits) << state[i].offset;
        EXPECT_EQ(s.stateWords[i].line, 11);
    }
    // The position is a double at 0 alone; elsewhere a word.
    EXPECT_EQ(s.stateWords[0].width(), 8);
    EXPECT_EQ(s.stateWords[2].width(), 4);
    // A file that sets none hands what the host hands of itself.
    const Scenario plain = parseScenario(vehicle + ending, "p.toml");
    EXPECT_TRUE(plain.specWords.empty());
    EXPECT_TRUE(plain.stateWords.empty());
}

// The float nearest a double, never the undefined conversion of one beyond
// the float's range.
TEST(RecordWords, AFloatWordIsTheNearestFloatOrAnInfinity) {
    // The greatest finite float, about 3.4e38, is where the plain conversion stops being defined,
    // so the cases below stand on both sides of it.
    const float top = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        double value;
        float word;
    };
    // The comparison is between bits, so that it tells -0.0 from 0.0, which are equal as numbers.
    // 0.1 has no exact float and must round to the one that 0.1f gives. 1e39 is only about three
    // times the greatest float and 1e308 is close to the limit of a double; each must give the
    // infinity of its sign.
    for (const Case c :
         {Case{1.5, 1.5f}, Case{0.1, 0.1f}, Case{-0.0, -0.0f}, Case{static_cast<double>(top), top},
          Case{-static_cast<double>(top), -top}, Case{1e39, inf}, Case{-1e39, -inf},
          Case{1e308, inf}, Case{std::numeric_limits<double>::infinity(), inf},
          Case{-std::numeric_limits<double>::infinity(), -inf}}) {
        EXPECT_EQ(floatBits(c.value), floatBits(c.word)) << c.value;
    }
    // Many bit patterns are a NaN, so the word is copied back into a float and asked whether it is
    // one, rather than compared with one chosen pattern.
    std::uint32_t nan = floatBits(std::numeric_limits<double>::quiet_NaN());
    float back = 0.0f;
    std::memcpy(&back, &nan, 4);
    EXPECT_TRUE(std::isnan(back));
}

// The name becomes part of the test's name, so it must be unique in the list and made of letters,
// digits or underscores.
struct BadScenario {
    const char* name;
    std::string text;
    std::string message;  // the error must contain this
};

// GoogleTest finds this function through the namespace of its argument, so it must stay in the
// same one as BadScenario. Without it a failing case would be shown as raw bytes.
void PrintTo(const BadScenario& c, std::ostream* os) {
    *os << c.name;
}

class BadScenarios : public ::testing::TestWithParam<BadScenario> {};

// ScenarioError is the only type caught. An exception of another kind leaves the body and
// GoogleTest counts it as a failure, so a bad file may not surface as some library's own
// exception.
TEST_P(BadScenarios, GiveOneClearErrorWithFileAndLine) {
    try {
        parseScenario(GetParam().text, "bad.toml");
        FAIL() << "accepted";
    } catch (const ScenarioError& e) {
        // A substring is enough, so a case may leave out the tail of a long message, such as the
        // list of allowed keys; the whole message is printed when the piece is not found.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadScenarios,
    ::testing::Values(
        BadScenario{"Syntax", "title = \n" + vehicle + ending, "bad.toml:1:"},
        BadScenario{"UnknownTopKey", "colour = 1\n" + vehicle + ending,
                    "bad.toml:1: unknown key 'colour' in the file"},
        BadScenario{"UnknownKeyInVehicle", vehicle + "mass = 3\n" + ending,
                    "bad.toml:7: unknown key 'mass' in [vehicle]"},
        BadScenario{"WrongType", vehicle + "[start]\nspeed = \"fast\"\n" + ending,
                    "bad.toml:8: 'speed' in [start] must be a number"},
        BadScenario{"OutOfRange", vehicle + "[start]\nbrake = 4\n" + ending,
                    "bad.toml:8: 'brake' in [start] is 4, must be from 0 to 3"},
        BadScenario{"BadClock", vehicle + "[start]\ntime = \"8:00\"\n" + ending,
                    "bad.toml:8: 'time' in [start] \"8:00\" is not a clock time"},
        BadScenario{"MissingVehicle", ending, "bad.toml: missing [vehicle]"},
        BadScenario{
            "DecelerationPerNotch",
            "[vehicle]\nservice_notches = 3\nacceleration = [1]\ndeceleration = [1]\n" + ending,
            "bad.toml:1: [vehicle] 'deceleration' must give km/h/s for each of the 3"},
        BadScenario{"BeaconsOutOfOrder",
                    vehicle +
                        "[[beacon]]\nposition = 10\ntype = 0\n[[beacon]]\nposition = 5\n"
                        "type = 1\n" +
                        ending,
                    "bad.toml:10: beacon at 5.0 m comes before the one above it"},
        BadScenario{
            "ActionsOutOfOrder",
            vehicle + "[[action]]\ntime = 500\nkey = 0\n[[action]]\ntime = 400\nkey = 1\n" + ending,
            "bad.toml:11: action earlier than the timed action above it"},
        BadScenario{"ActionWithTwoTriggers",
                    vehicle + "[[action]]\ntime = 500\nposition = 3\nkey = 0\n" + ending,
                    "bad.toml:7: [[action]] needs exactly one of 'time', 'position' or "
                    "'speed_reaches'"},
        BadScenario{"ActionDoingNothing", vehicle + "[[action]]\ntime = 500\n" + ending,
                    "bad.toml:7: [[action]] does nothing"},
        BadScenario{"KeyOutOfRange", vehicle + "[[action]]\ntime = 5\nkey = 16\n" + ending,
                    "bad.toml:9: 'key' in [[action]] is 16, must be from 0 to 15"},
        BadScenario{"AfterUnknownName", vehicle + "[[expect]]\nafter = \"x\"\nbrake = 0\n" + ending,
                    "bad.toml:8: 'after' names \"x\", which is no action or beacon"},
        BadScenario{"SlotPastTheArrayThatHostGives",
                    "[host]\nsound_entries = 4\n" + vehicle +
                        "[[expect]]\ntime = 0\nsound = { 4 = \"once\" }\n" + ending,
                    "bad.toml:9: sound 4 in [[expect]] is past the host's sound array of 4 "
                    "entries ([host] sound_entries)"},
        BadScenario{"SlotPastAnyArray",
                    vehicle + "[[expect]]\ntime = 0\npanel = { 4096 = 0 }\n" + ending,
                    "bad.toml:9: '4096' in 'panel' in [[expect]] is not an entry from 0 to 4095"},
        BadScenario{"UnknownSoundName",
                    vehicle + "[[expect]]\ntime = 0\nsound = { 0 = \"loud\" }\n" + ending,
                    "bad.toml:9: sound slot 0 must be an integer or one of stop"},
        BadScenario{"ExpectationCheckingNothing", vehicle + "[[expect]]\ntime = 0\n" + ending,
                    "bad.toml:7: [[expect]] checks nothing"},
        BadScenario{"NoEnd", vehicle, "bad.toml: missing [end]"},
        BadScenario{"EmptyEnd", vehicle + "[end]\n", "bad.toml:7: [end] needs a 'time'"},
        // A number key never takes a NaN or an infinity, which TOML can spell.
        BadScenario{"NanSpeed", vehicle + "[start]\nspeed = nan\n" + ending,
                    "'speed' in [start] is nan, must be from -1000 to 1000"},
        BadScenario{"InfiniteGradient", vehicle + "gradient = inf\n" + ending,
                    "'gradient' in [vehicle] is inf, must be from -100 to 100"},
        BadScenario{
            "NanInAList",
            "[vehicle]\nservice_notches = 1\nacceleration = [nan]\ndeceleration = [1]\n" + ending,
            "entry 1 of 'acceleration' in [vehicle] is nan, must be from 0 to 100"},
        BadScenario{"InfiniteBeaconPosition",
                    vehicle + "[[beacon]]\nposition = -inf\ntype = 0\n" + ending,
                    "'position' in [[beacon]] is -inf, must be from -1e+09 to 1e+09"},
        BadScenario{"NanActionPosition", vehicle + "[[action]]\nposition = nan\nkey = 1\n" + ending,
                    "'position' in [[action]] is nan, must be from -1e+09 to 1e+09"},
        // An unknown key names the nearest known one and the keys allowed
        // there, and is told before what might depend on it.
        BadScenario{"UnknownKeyNamesTheNearest",
                    vehicle + "emergency_decelaration = 4.0\n" + ending,
                    "bad.toml:7: unknown key 'emergency_decelaration' in [vehicle] (did you mean "
                    "'emergency_deceleration'?); the keys there are service_notches, ats_notch, "
                    "acceleration, deceleration, emergency_deceleration and gradient"},
        BadScenario{"UnknownTableBeforeWhatNamesIt",
                    vehicle +
                        "[[beacons]]\nposition = 5\ntype = 0\nname = \"arm\"\n"
                        "[[expect]]\nafter = \"arm\"\nbrake = 0\n" +
                        ending,
                    "unknown key 'beacons' in the file (did you mean 'beacon'?); the keys there "
                    "are title, frame_ms, plugin, cab, host, vehicle, start, beacon, action, "
                    "expect, end, spec and state"},
        BadScenario{"UnknownKeyBeforeTheNameItsTableRefersTo",
                    vehicle + "[[expect]]\nafter = \"nothing\"\nbrak = 0\n" + ending,
                    "unknown key 'brak' in [[expect]] (did you mean 'brake'?)"},
        // The nearest key is named up to two edits away, or a third of its
        // length for a long one; one edit further, none is.
        BadScenario{"UnknownKeyTwoEditsFromAShortOneNamesIt",
                    vehicle + "[[expect]]\ntime = 0\nbrkae = 0\n" + ending,
                    "bad.toml:9: unknown key 'brkae' in [[expect]] (did you mean 'brake'?); "},
        BadScenario{"UnknownKeyThreeEditsFromAShortOneNamesNone",
                    vehicle + "[[expect]]\ntime = 0\nbzzze = 0\n" + ending,
                    "bad.toml:9: unknown key 'bzzze' in [[expect]]; the keys there are "},
        BadScenario{"UnknownKeyAThirdOfALongOnesLengthAwayNamesIt",
                    vehicle + "emergency_xxxxxxxation = 4.0\n" + ending,
                    "bad.toml:7: unknown key 'emergency_xxxxxxxation' in [vehicle] (did you mean "
                    "'emergency_deceleration'?); "},
        BadScenario{"UnknownKeyCutShortByAThirdOfTheKeyNamesIt",
                    vehicle + "emergency_decel = 4.0\n" + ending,
                    "bad.toml:7: unknown key 'emergency_decel' in [vehicle] (did you mean "
                    "'emergency_deceleration'?); "},
        BadScenario{"UnknownKeyPastAThirdOfALongOnesLengthNamesNone",
                    vehicle + "emergency_xxxxxxxxtion = 4.0\n" + ending,
                    "bad.toml:7: unknown key 'emergency_xxxxxxxxtion' in [vehicle]; the keys "
                    "there are "},
        BadScenario{"BeaconNotAnArrayOfTables", "beacon = 3\n" + vehicle + ending,
                    "'beacon' must be written as [[beacon]]"},
        // The triggers and the windows.
        BadScenario{"ExpectationWithTwoTriggers",
                    vehicle + "[[expect]]\ntime = 0\nspeed_reaches = 1.0\nbrake = 0\n" + ending,
                    "bad.toml:7: [[expect]] needs exactly one of 'time', 'position', 'after' or "
                    "'speed_reaches', or 'from' and 'until'"},
        BadScenario{"ExpectationWithNoTrigger", vehicle + "[[expect]]\nbrake = 0\n" + ending,
                    "bad.toml:7: [[expect]] needs exactly one of 'time', 'position', 'after' or "
                    "'speed_reaches', or 'from' and 'until'"},
        BadScenario{
            "WindowAndATrigger",
            vehicle + "[[expect]]\nfrom = 0\nuntil = 100\nafter = \"x\"\nbrake = 0\n" + ending,
            "bad.toml:7: [[expect]] needs exactly one of 'time', 'position', 'after' or "
            "'speed_reaches', or 'from' and 'until'"},
        BadScenario{"FromWithoutUntil", vehicle + "[[expect]]\nfrom = 0\nbrake = 0\n" + ending,
                    "bad.toml:8: [[expect]] with 'from' needs 'until' too"},
        BadScenario{"UntilWithoutFrom", vehicle + "[[expect]]\nuntil = 100\nbrake = 0\n" + ending,
                    "bad.toml:8: [[expect]] with 'until' needs 'from' too"},
        BadScenario{"UntilBeforeFrom",
                    vehicle + "[[expect]]\nfrom = 100\nuntil = 100\nbrake = 0\n" + ending,
                    "bad.toml:9: 'until' in [[expect]] must come after 'from'"},
        BadScenario{"WindowWithoutAFrame",
                    vehicle + "[[expect]]\nfrom = 1\nuntil = 15\nbrake = 0\n" + ending,
                    "bad.toml:9: the window from 00:00:00.001 until 00:00:00.015 holds no frame: "
                    "they come every 16 ms from 00:00:00.000"},
        BadScenario{"BadClockInAWindow",
                    vehicle + "[[expect]]\nfrom = \"8:00\"\nuntil = 100\nbrake = 0\n" + ending,
                    "bad.toml:8: 'from' in [[expect]] \"8:00\" is not a clock time"},
        BadScenario{"HoldsWithoutAWindow",
                    vehicle + "[[expect]]\ntime = 0\nholds = \"sometime\"\nbrake = 0\n" + ending,
                    "bad.toml:9: 'holds' in [[expect]] needs 'from' and 'until'"},
        BadScenario{
            "HoldsInAnotherWay",
            vehicle + "[[expect]]\nfrom = 0\nuntil = 100\nholds = \"often\"\nbrake = 0\n" + ending,
            "bad.toml:10: 'holds' must be \"throughout\" or \"sometime\""},
        BadScenario{
            "SpeedReachedOutOfRange",
            vehicle + "[[action]]\nspeed_reaches = 2000.0\nbrake = 0\n" + ending,
            "bad.toml:8: 'speed_reaches' in [[action]] is 2000, must be from -1000 to 1000"},
        BadScenario{"ActionAfterAnother",
                    vehicle + "[[action]]\ntime = 0\nafter = \"x\"\nbrake = 0\n" + ending,
                    "bad.toml:9: unknown key 'after' in [[action]]"},
        // The words of the records: one error for each thing wrong.
        BadScenario{"SpecWordNotAMultipleOfFour", vehicle + "[spec]\nwords = { 5 = 1 }\n" + ending,
                    "bad.toml:8: '5' in 'words' in [spec] is not the offset of a word of "
                    "VehicleSpec: 0, 4, 8, 12 or 16"},
        BadScenario{"SpecWordPastTheRecord", vehicle + "[spec]\nwords = { 20 = 1 }\n" + ending,
                    "bad.toml:8: '20' in 'words' in [spec] is not the offset of a word of "
                    "VehicleSpec"},
        BadScenario{"StateWordPastTheRecord", vehicle + "[state]\nwords = { 40 = 1 }\n" + ending,
                    "bad.toml:8: '40' in 'words' in [state] is not the offset of a word of "
                    "VehicleState: 0, 4, 8, 12, 16, 20, 24, 28, 32 or 36"},
        BadScenario{"WordOffsetWithALeadingZero",
                    vehicle + "[state]\nwords = { 04 = 1 }\n" + ending,
                    "bad.toml:8: '04' in 'words' in [state] is not the offset"},
        BadScenario{"NegativeWordOffset", vehicle + "[state]\nwords = { -4 = 1 }\n" + ending,
                    "bad.toml:8: '-4' in 'words' in [state] is not the offset"},
        BadScenario{"SourceInTheSpec", vehicle + "[spec]\nwords = { 4 = \"speed\" }\n" + ending,
                    "bad.toml:8: '4' in 'words' in [spec] must be an integer (an int32 word) or a "
                    "float (a float32 word)"},
        BadScenario{"UnknownSource", vehicle + "[state]\nwords = { 16 = \"pressure\" }\n" + ending,
                    "bad.toml:8: '16' in 'words' in [state] \"pressure\" is no source of the run: "
                    "one of position, speed, time, brake, power, reverser"},
        BadScenario{"WordOfAnotherType", vehicle + "[state]\nwords = { 16 = true }\n" + ending,
                    "bad.toml:8: '16' in 'words' in [state] must be an integer (an int32 word), a "
                    "float (a float32 word) or one of position, speed, time"},
        BadScenario{"IntegerWordPastInt32",
                    vehicle + "[state]\nwords = { 16 = 2147483648 }\n" + ending,
                    "bad.toml:8: '16' in 'words' in [state] is 2147483648, must be from "
                    "-2147483648 to 2147483647"},
        BadScenario{"FloatWordPastTheFloatsRange",
                    vehicle + "[spec]\nwords = { 4 = 1e39 }\n" + ending,
                    "bad.toml:8: '4' in 'words' in [spec] is 1e+39, must be from -3.40282e+38 to "
                    "3.40282e+38"},
        BadScenario{"NanWord", vehicle + "[state]\nwords = { 16 = nan }\n" + ending,
                    "bad.toml:8: '16' in 'words' in [state] is nan"},
        BadScenario{"WordOverThePositionsDouble",
                    vehicle + "[state]\nwords = { 0 = \"position\", 4 = 0 }\n" + ending,
                    "bad.toml:8: word 4 in [state] is the second half of the position's double at "
                    "0; give the position there alone, or as a float at another offset"},
        BadScenario{"WordsNotATable", vehicle + "[state]\nwords = [1, 2]\n" + ending,
                    "bad.toml:8: 'words' in [state] must be a table such as { 3 = 1 }"},
        BadScenario{"UnknownKeyInState", vehicle + "[state]\nword = { 16 = 1 }\n" + ending,
                    "bad.toml:8: unknown key 'word' in [state] (did you mean 'words'?)"},
        BadScenario{"SpecNotATable", "spec = 1\n" + vehicle + ending,
                    "bad.toml:1: 'spec' must be a table, written as [spec]"}),
    [](const auto& info) { return info.param.name; });

// A clock time takes a fraction of a second of one, two or three digits, and
// nothing else after its seconds.
TEST(Scenario, ClockTimesTakeTenthsHundredthsOrThousandths) {
    // -1 can mark a refusal because the accepted times here are all positive.
    struct Case {
        const char* text;
        std::int32_t ms;  // -1: refused
    };
    // From 08:00:09, which is 28,809,000 ms, .9 adds 900, .95 adds 950, .05 adds 50 and .005 adds
    // 5, so the digits must be scaled by their place. The hour may have a single digit. The
    // refused cases are those a lenient number parser could let through: a sign, a trailing letter
    // or space, a second point, no digit at all or one too many.
    for (const Case c : {
             Case{"08:00:09", 28809000},
             Case{"08:00:09.9", 28809900},
             Case{"08:00:09.95", 28809950},
             Case{"08:00:09.950", 28809950},
             Case{"08:00:09.05", 28809050},
             Case{"08:00:09.005", 28809005},
             Case{"8:00:09.1", 28809100},
             Case{"08:00:09.", -1},
             Case{"08:00:09.9500", -1},
             Case{"08:00:09.9a", -1},
             Case{"08:00:09.+5", -1},
             Case{"08:00:09.-5", -1},
             Case{"08:00:09..5", -1},
             Case{"08:00:09.5 ", -1},
         }) {
        // The end is written out here instead of taken from the shared ending, whose 1000 ms would
        // lie hours before a start at eight.
        const std::string text =
            vehicle + "[start]\ntime = \"" + c.text + "\"\n[end]\ntime = \"23:00:00\"\n";
        if (c.ms >= 0) {
            EXPECT_EQ(parseScenario(text, "t.toml").start.clock, c.ms) << c.text;
        } else {
            // The type is enough here, as the BadClock case above holds the wording of this
            // refusal.
            EXPECT_THROW(parseScenario(text, "t.toml"), ScenarioError) << c.text;
        }
    }
}

TEST(Scenario, MissingFileIsNamed) {
    try {
        loadScenario("/nonexistent/x.toml");
        FAIL() << "accepted";
    } catch (const ScenarioError& e) {
        // Compared as a whole: nothing has been read, so there is no line to give and the reason
        // follows the path directly.
        EXPECT_STREQ(e.what(), "/nonexistent/x.toml: cannot open the scenario file");
    }
}

// The milliseconds are written even when they are zero. A negative clock is formatted from its
// size with one sign in front: -1500 is 1 s and 500 ms, hence -00:00:01.500.
TEST(Scenario, FormatsClocks) {
    EXPECT_EQ(formatClock(28800000), "08:00:00.000");
    EXPECT_EQ(formatClock(25201250), "07:00:01.250");
    EXPECT_EQ(formatClock(-1500), "-00:00:01.500");
}

}  // namespace
}  // namespace simhost
