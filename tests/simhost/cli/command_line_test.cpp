// The command line as a careless or hostile user meets it: every bad input is
// exit 2 with one message naming the file and the cause; the wrapped clock and
// a control character in the title give a correct run and well-formed output.
#include "tests/simhost/command_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simhost/cli/cli.h"
#include "tests/simhost/scenario_text.h"
#include "tests/support/files.h"

namespace simhost {
namespace {

namespace fs = std::filesystem;

using test::CommandLine;
using test::Outcome;
using test::vehicle;

// Opens a table of its own, so keys of the file's top level go before `vehicle`, and whatever is
// added after this text needs its own table header, as the [cab.sound.7] row does.
const std::string ending = "[end]\ntime = 1000\n";

// One refused command line. The rows differ only in these fields; the checks on exit status,
// prefix and line count are the same for each and stand in the test body.
struct BadInput {
    const char* name;
    std::string scenario;           // the file's text; empty: args alone
    std::vector<std::string> args;  // "@" stands for the scenario file, "%" for the test folder
    std::string message;            // the error must contain this
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadInput. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

class BadInputs : public ::testing::TestWithParam<BadInput> {};

// Writes the row's scenario, replaces the placeholders in its arguments, runs the command line
// once and checks the exit status and the shape of the error text. Each row is a test of its own,
// so one failing row does not hide the others.
TEST_P(BadInputs, ExitTwoWithOneMessageNamingTheCause) {
    const CommandLine cli;
    const BadInput& c = GetParam();
    // Written even for a row with no scenario text; such a row has no "@" among its arguments, so
    // the file is not passed on.
    const std::string scenario = cli.file("s.toml", c.scenario);
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        // Only a whole argument "@" is replaced; an "@" inside a longer argument stays as it is.
        if (a == "@") {
            args.push_back(scenario);
        } else if (a.rfind("%/", 0) == 0) {
            // Drops the two characters "%/" and takes the rest as a name in the test folder:
            // "%/none.toml" becomes path("none.toml"). A bare "%/" gives path(""), the folder
            // itself, which is how a directory is passed as the scenario.
            args.push_back(cli.path(a.substr(2)));
        } else {
            // Options, their values and absolute paths such as /dev/full pass through unchanged.
            args.push_back(a);
        }
    }
    const Outcome o = cli.run(args);
    EXPECT_EQ(o.status, 2) << o.err;
    // rfind with position 0 can match only at the start, so this is a prefix test: the error has
    // to begin with the program's name.
    EXPECT_EQ(o.err.rfind("simhost: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // Exactly one newline means one line of error: a second message, or a usage text after the
    // first, would fail here.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadInputs,
    ::testing::Values(
        BadInput{"DriveWithASoundFileMissing",
                 vehicle + ending + "[cab.sound.7]\nname = \"chime\"\nfile = \"missing.wav\"\n",
                 {"drive", "@"},
                 "missing.wav: cannot read the file of sound 7 (chime)"},
        BadInput{"DriveSavingItsScenarioOverItsTrace",
                 vehicle + ending,
                 {"drive", "@", "--csv", "%/a", "--save-scenario", "%/a"},
                 "--csv and --save-scenario name the same file"},
        BadInput{"DriveOnAPortPastTheLast",
                 vehicle + ending,
                 {"drive", "@", "--port", "65536"},
                 "--port: Value 65536 not in range"},
        BadInput{"FloatTooLargeForFrameMs",
                 "frame_ms = 1e30\n" + vehicle + ending,
                 {"@"},
                 "s.toml:1: 'frame_ms' in the file must be an integer"},
        BadInput{"FloatTooLargeForServiceNotches",
                 "[vehicle]\nservice_notches = 1e300\nacceleration = [1]\n" + ending,
                 {"@"},
                 "s.toml:2: 'service_notches' in [vehicle] must be an integer"},
        BadInput{"FloatTooLargeForAPanelSlot",
                 vehicle + "[[expect]]\ntime = 0\npanel = { 3 = 1e30 }\n" + ending,
                 {"@"},
                 "s.toml:9: panel slot 3 must be an int32 value"},
        BadInput{"PowerGivenAFloat",
                 vehicle + "[start]\npower = 1e30\n" + ending,
                 {"@"},
                 "s.toml:8: 'power' in [start] must be an integer"},
        BadInput{"IntegerAFloatCannotHold",
                 vehicle + "[start]\nposition = 9007199254740993\n" + ending,
                 {"@"},
                 "s.toml:8: 'position' in [start] is 9007199254740993, which a number here "
                 "cannot hold exactly"},
        BadInput{"ClockWithALetter",
                 vehicle + "[start]\ntime = \"08:00:0x\"\n" + ending,
                 {"@"},
                 "s.toml:8: 'time' in [start] \"08:00:0x\" is not a clock time"},
        BadInput{"ClockWithThreeDigitSeconds",
                 vehicle + "[start]\ntime = \"1:02:033\"\n" + ending,
                 {"@"},
                 "\"1:02:033\" is not a clock time"},
        BadInput{"ClockWithFourFields",
                 vehicle + "[start]\ntime = \"8:0:0:00\"\n" + ending,
                 {"@"},
                 "\"8:0:0:00\" is not a clock time"},
        BadInput{"NegativeClock",
                 vehicle + "[start]\ntime = \"-1:00:00\"\n" + ending,
                 {"@"},
                 "\"-1:00:00\" is not a clock time"},
        BadInput{"NegativeMilliseconds",
                 vehicle + "[start]\ntime = \"08:00:00.-12\"\n" + ending,
                 {"@"},
                 "\"08:00:00.-12\" is not a clock time"},
        BadInput{"ClockWithALeadingSpace",
                 vehicle + "[start]\ntime = \" 8:00:00\"\n" + ending,
                 {"@"},
                 "\" 8:00:00\" is not a clock time"},
        BadInput{"ClockWithAPlus",
                 vehicle + "[start]\ntime = \"+8:00:00\"\n" + ending,
                 {"@"},
                 "\"+8:00:00\" is not a clock time"},
        BadInput{"MinutesOutOfRange",
                 vehicle + "[start]\ntime = \"8:60:00\"\n" + ending,
                 {"@"},
                 "\"8:60:00\" is not a clock time"},
        BadInput{"StartAsAnArrayOfTables",
                 vehicle + "[[start]]\nspeed = 3\n" + ending,
                 {"@"},
                 "s.toml:7: 'start' must be a table, written as [start]"},
        BadInput{"StartAsAScalar",
                 "start = 123\n" + vehicle + ending,
                 {"@"},
                 "s.toml:1: 'start' must be a table, written as [start]"},
        BadInput{"EndAsAScalar",
                 "end = 5\n" + vehicle,
                 {"@"},
                 "s.toml:1: 'end' must be a table, written as [end]"},
        BadInput{"BeaconAsATable",
                 vehicle + "[beacon]\nposition = 1\ntype = 0\n" + ending,
                 {"@"},
                 "'beacon' must be written as [[beacon]]"},
        BadInput{"TwoBeaconsWithOneName",
                 vehicle +
                     "[[beacon]]\nposition = 1\ntype = 0\nname = \"x\"\n"
                     "[[beacon]]\nposition = 2\ntype = 1\nname = \"x\"\n" +
                     ending,
                 {"@"},
                 "s.toml:11: the name \"x\" is given twice, first on line 7"},
        BadInput{"ABeaconAndAnActionWithOneName",
                 vehicle +
                     "[[beacon]]\nposition = 1\ntype = 0\nname = \"x\"\n"
                     "[[action]]\ntime = 5\nkey = 0\nname = \"x\"\n" +
                     ending,
                 {"@"},
                 "s.toml:11: the name \"x\" is given twice, first on line 7"},
        BadInput{"ArraysTooSmallForTheBuiltInPlugin",
                 "[host]\npanel_entries = 8\n" + vehicle + ending,
                 {"@"},
                 "s.toml: the built-in plug-in writes 11 panel and 8 sound entries, and the "
                 "host's arrays hold 8 and 8"},
        BadInput{"CabFileThatIsNotThere",
                 vehicle + ending,
                 {"@", "--cab", "%/none.toml"},
                 "none.toml: cannot open the cab description"},
        BadInput{"PluginWithoutAScenario",
                 "",
                 {"--plugin", "%/their.dll"},
                 "a plug-in DLL other than the ATS plug-in needs a scenario of its own"},
        BadInput{"SlotKeyWithASpace",
                 vehicle + "[[expect]]\ntime = 0\npanel = { \" 3\" = 1 }\n" + ending,
                 {"@"},
                 "s.toml:9: ' 3' in 'panel' in [[expect]] is not an entry from 0 to 4095"},
        BadInput{"SlotKeyWithAPlus",
                 vehicle + "[[expect]]\ntime = 0\nsound = { \"+3\" = 1 }\n" + ending,
                 {"@"},
                 "'+3' in 'sound' in [[expect]] is not an entry from 0 to 4095"},
        BadInput{"SlotKeyWithALeadingZero",
                 vehicle + "[[expect]]\ntime = 0\npanel = { \"03\" = 1 }\n" + ending,
                 {"@"},
                 "'03' in 'panel' in [[expect]] is not an entry"},
        BadInput{"TraceOnAFullDisk",
                 vehicle + ending,
                 {"@", "--csv", "/dev/full"},
                 "/dev/full: writing the trace failed"},
        BadInput{"ChartOnAFullDisk",
                 vehicle + ending,
                 {"@", "--plot", "/dev/full"},
                 "/dev/full: writing the chart failed"},
        BadInput{"TraceAndChartInOneFile",
                 vehicle + ending,
                 {"@", "--csv", "%/out", "--plot", "%/out"},
                 "--csv and --plot name the same file"},
        BadInput{"UnknownOption",
                 vehicle + ending,
                 {"@", "--bogus"},
                 "The following argument was not expected: --bogus"},
        BadInput{"TwoScenarios", vehicle + ending, {"@", "@"}, "was not expected"},
        BadInput{"CsvWithoutAValue", vehicle + ending, {"@", "--csv"}, "--csv"},
        BadInput{"ADirectoryAsTheScenario", "", {"%/"}, "is a directory, not a scenario file"},
        BadInput{"ADeviceAsTheScenario", "", {"/dev/zero"}, "/dev/zero: is not a regular file"},
        BadInput{"AnEmptyPluginPath",
                 vehicle + ending,
                 {"@", "--plugin", ""},
                 "--plugin needs a file name"},
        BadInput{"PluginNotText",
                 "plugin = 3\n" + vehicle + ending,
                 {"@"},
                 "s.toml:1: 'plugin' in the file must be the plug-in DLL's path as text, as in "
                 "plugin = \"my_ats.dll\""},
        BadInput{"PluginEmpty",
                 "plugin = \"\"\n" + vehicle + ending,
                 {"@"},
                 "s.toml:1: 'plugin' in the file must be the plug-in DLL's path as text"},
        BadInput{"ShardZero",
                 vehicle + ending,
                 {"test", "@", "--shard", "0/3"},
                 "--shard 0/3: K must be from 1 to N, 3 here"},
        BadInput{"ShardPastTheLast",
                 vehicle + ending,
                 {"test", "@", "--shard", "4/3"},
                 "--shard 4/3: K must be from 1 to N, 3 here"},
        BadInput{"ShardNotKOfN",
                 vehicle + ending,
                 {"test", "@", "--shard", "x"},
                 "--shard x: not a shard; give K/N, shard K of N with 1 <= K <= N, as in "
                 "--shard 2/3"},
        BadInput{"AMissingScenario",
                 "",
                 {"/nonexistent/x.toml"},
                 "/nonexistent/x.toml: cannot open the scenario file"},
        // The validator's arrays: from 1 entry to the most the bench carries.
        BadInput{"ValidatePanelOfNoEntries",
                 "",
                 {"validate", "%/x.dll", "--panel-entries", "0"},
                 "--panel-entries: Value 0 not in range 1 to 4096"},
        BadInput{"ValidatePanelLargerThanTheBenchCarries",
                 "",
                 {"validate", "%/x.dll", "--panel-entries", "4097"},
                 "--panel-entries: Value 4097 not in range 1 to 4096"},
        BadInput{"ValidateSoundOfNoEntries",
                 "",
                 {"validate", "%/x.dll", "--sound-entries", "0"},
                 "--sound-entries: Value 0 not in range 1 to 4096"},
        BadInput{"ValidateSoundLargerThanTheBenchCarries",
                 "",
                 {"validate", "%/x.dll", "--sound-entries", "4097"},
                 "--sound-entries: Value 4097 not in range 1 to 4096"},
        BadInput{"ValidateEntriesThatAreNoNumber",
                 "",
                 {"validate", "%/x.dll", "--sound-entries", "many"},
                 "--sound-entries: Value many not in range 1 to 4096"},
        BadInput{"ValidateEntriesWithoutAValue",
                 "",
                 {"validate", "%/x.dll", "--panel-entries"},
                 "--panel-entries"}),
    [](const auto& info) { return std::string(info.param.name); });

// A scenario's plugin key names the DLL a run drives, from the scenario's own
// folder or as a whole path; --plugin overrides it. (Not DLLs, so that the
// error names the file the run opened.)
// A drive on a port in use says so, before anything starts.
TEST(CommandLine, ADriveOnAPortInUseSaysSo) {
    // A listening socket of the test's own makes the port busy for certain, with no fixed number
    // that might be taken or free on some machine.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0 and bind lets the system choose a free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the room in `a` and writes back the length it used, so it must be
    // set before that call.
    socklen_t size = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    // After bind, `a` still holds port 0; only this call tells which port the system chose. A
    // failure here would leave nothing meaningful to test, hence ASSERT.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
    // The port is in network byte order; without ntohs a little-endian machine would name a
    // different port in the arguments and in the expected message.
    const std::string port = std::to_string(ntohs(a.sin_port));
    const CommandLine cli;
    // The socket stays open until this run has returned. Closing it earlier would free the port,
    // and the drive could then start.
    const Outcome o = cli.run({"drive", cli.file("s.toml", vehicle + ending), "--port", port});
    ::close(fd);
    EXPECT_EQ(o.status, 2);
    // Compared whole, so nothing may come before or after the one sentence.
    EXPECT_EQ(o.err, "simhost: port " + port + " is in use\n");
    EXPECT_EQ(o.out.find("start:"), std::string::npos) << "the plug-in was started: " << o.out;
}

// The first two cases reach one file, by a relative and by a whole path. In the third the key and
// the option name different files, so an error about other.dll shows that the option won. The
// fourth names a file that does not exist and gets a different message.
TEST(CommandLine, AScenarioNamesItsPluginFromItsFolderAndPluginOverridesIt) {
    const CommandLine cli;
    // Made first, since own.dll is written inside it.
    fs::create_directories(cli.path("dlls"));
    const std::string own = cli.file("dlls/own.dll", "not a DLL\n");
    const std::string other = cli.file("other.dll", "not a DLL\n");
    struct Case {
        std::string plugin;  // the scenario's key
        std::vector<std::string> options;
        // The start of the error, after the "simhost: " that the check adds.
        std::string err;
    };
    const Case cases[] = {
        {"dlls/own.dll", {}, own + ": not a DLL file"},
        {own, {}, own + ": not a DLL file"},
        {"dlls/own.dll", {"--plugin", other}, other + ": not a DLL file"},
        {"/nonexistent/whole.dll", {}, "/nonexistent/whole.dll: no such file"},
    };
    for (const Case& c : cases) {
        // The plugin key comes before `vehicle`, because after a table header TOML would take it
        // for a key of that table. Every case rewrites the same named.toml, which works because
        // each run is over before the next case begins.
        std::vector<std::string> args = {
            cli.file("named.toml", "plugin = \"" + c.plugin + "\"\n" + vehicle + ending)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome o = cli.run(args);
        EXPECT_EQ(o.status, 2) << c.plugin;
        // A prefix test: the message may go on after the expected words, for example with why the
        // file is not a DLL.
        EXPECT_EQ(o.err.rfind("simhost: " + c.err, 0), 0u) << o.err;
    }
}

// The file is just past the limit, so a limit that was even one line of this file higher would let
// it through to some other error.
TEST(CommandLine, ScenarioLargerThan64MiBIsRefusedByName) {
    const CommandLine cli;
    const std::string path = cli.path("huge.toml");
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before the
        // run reads it. Binary mode keeps each newline one byte, on which the size depends.
        std::ofstream out(path, std::ios::binary);
        // 1023 characters and the newline make 1024 bytes, so 64 * 1024 lines are exactly 64 MiB
        // and the one line more is 1 KiB over. Starting with '#', each line is a TOML comment and
        // no syntax error in itself.
        const std::string line(1023, '#');
        for (int i = 0; i < 64 * 1024 + 1; ++i) out << line << '\n';
    }
    const Outcome o = cli.run({path});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(path + ": is larger than 64 MiB"), std::string::npos) << o.err;
}

// An expectation can check the speed, within a tolerance; a failure names
// the slot in words; the summary counts expectations, not the values they
// check.
TEST(CommandLine, ExpectationsCheckTheSpeedAndFailuresNameTheSlot) {
    const CommandLine cli;
    const std::string path = cli.file("speed.toml", R"(title = "speed"
[vehicle]
service_notches = 2
ats_notch = 2
acceleration = [1.0]
deceleration = [1.0, 2.0]
[start]
speed = 72.0
[[expect]]
time = 1000
speed = 0.0
panel = { 2 = 0, 3 = 1 }
brake = 0
[[expect]]
time = 2000
speed = 72.04
speed_tolerance = 0.1
[end]
time = 3000
)");
    // Status 1 is for a run that took place and failed; 2 is for input that cannot be used, as
    // with tolerance.toml below.
    const Outcome o = cli.run({"-q", path});
    EXPECT_EQ(o.status, 1) << o.err;
    // Three wrong values in one expectation count as one failure, so this is 1 FAILED and not 3.
    EXPECT_NE(o.out.find("  expectations: 2 of 2 checked, 1 FAILED\n"), std::string::npos) << o.out;
    // The check falls on the first frame at or after 1000 ms: with frames of 16 ms that is frame
    // 63, at 1008 ms. At 72 km/h, or 20 m/s, the train has then gone 20.16 m, shown as 20.2. The
    // expectation gives no tolerance, so the message shows the default of 0.05 km/h.
    EXPECT_NE(
        o.out.find(path + ":9: at 00:00:01.008, 20.2 m: speed is 72.0 km/h, expected 0.0 km/h "
                          "within 0.05 km/h\n"),
        std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find(path + ":9: at 00:00:01.008, 20.2 m: panel 2 (brake-off lamp) is 1, "
                                "expected 0\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("panel 3 (ATS brake lamp) is 0, expected 1\n"), std::string::npos)
        << o.out;
    // The brake value gives this expectation something to check, so the refusal can only be about
    // the tolerance that has no speed beside it.
    const Outcome alone =
        cli.run({cli.file("tolerance.toml", "title = \"t\"\n" + vehicle +
                                                "[[expect]]\ntime = 0\nspeed_tolerance = 1.0\n"
                                                "brake = 0\n[end]\ntime = 10\n")});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("'speed_tolerance' in [[expect]] needs a 'speed' to check"),
              std::string::npos)
        << alone.err;
}

// The log says which check applied a brake, as the built-in plug-in tells it.
TEST(CommandLine, TheLogNamesTheCheckThatBraked) {
    // Four runs, each braked by a different check. The notch at the end of a line depends on the
    // scenario's vehicle: full service is notch 8 in the first run and notch 2 in the last.
    const CommandLine cli;
    const std::string ceiling = cli.run({std::string(ATS_TEST_SCENARIOS) + "/high_speed.toml"}).out;
    EXPECT_NE(ceiling.find("  brake: FULL SERVICE, applied by the ATS: speed ceiling, 371.0 km/h, "
                           "over 370 (notch 8)\n"),
              std::string::npos)
        << ceiling;
    const std::string timed = cli.run({std::string(ATS_TEST_SCENARIOS) + "/demo.toml"}).out;
    EXPECT_NE(timed.find("  brake: EMERGENCY, applied by the ATS: timed check, the pair passed too "
                         "fast (notch 9)\n"),
              std::string::npos)
        << timed;
    const std::string rollback = cli.run({std::string(ATS_TEST_SCENARIOS) + "/rollback.toml"}).out;
    EXPECT_NE(
        rollback.find("  brake: EMERGENCY, applied by the ATS: rollback, 6.0 km/h against the "
                      "reverser (notch 9)\n"),
        std::string::npos)
        << rollback;
    // 2000 km at 300 km/h without a beacon, in tenths of a second.
    const std::string far = cli.run({cli.file("far.toml", "frame_ms = 100\n" + vehicle +
                                                              "[start]\nspeed = 300.0\n[end]\n"
                                                              "position = 2000000.0\n")})
                                .out;
    // 2000 km at 300 km/h take 24000 s: 240000 frames of 100 ms, where frames of 16 ms would need
    // 1.5 million.
    EXPECT_NE(far.find("  brake: FULL SERVICE, applied by the ATS: speed-point check, 2000 km "
                       "without a reset (notch 2)\n"),
              std::string::npos)
        << far;
}

// The ceiling's latch, taken at 372 km/h while the driver holds the emergency
// notch, still holds the brake when the driver lets go at 369.4 km/h: the
// outputs alone would not tell it from the speed-point check, the plug-in
// does; through a recording, and in its replay, as well.
TEST(CommandLine, TheLogNamesTheCeilingThatStillHoldsTheBrakeBelowIt) {
    const CommandLine cli;
    // Shared by the run and its replay, so both must give the same reason word for word. The speed
    // in it is below 370 although the reason is the ceiling, which is the point of the test.
    const std::string said =
        "brake: FULL SERVICE, applied by the ATS: speed ceiling, 369.4 km/h, over 370 (notch 8)\n";
    const std::string rec = cli.path("held.rec");
    // With eight service notches, brake 9 is the emergency notch. The action at 500 ms sets the
    // driver's brake to 0, so a brake still applied after that comes from the ATS.
    const Outcome o = cli.run({"--record", rec, cli.file("held.toml", R"(title = "held"
[vehicle]
service_notches = 8
ats_notch = 4
acceleration = [1.0]
deceleration = [0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0]
emergency_deceleration = 5.0
[start]
speed = 372.0
brake = 9
[[action]]
time = 500
brake = 0
[end]
time = 1000
)")});
    EXPECT_EQ(o.status, 0) << o.err;
    // The speed column is put before the shared sentence, tying the reason to the moment at 369.4
    // km/h and not to an earlier line at 372.
    EXPECT_NE(o.out.find("  369.4 km/h  " + said), std::string::npos) << o.out;
    // The replay is given only the recording, so the reason has to come out again without the
    // scenario file.
    const Outcome replayed = cli.run({"replay", rec});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_NE(replayed.out.find("  369.4 km/h  " + said), std::string::npos) << replayed.out;
}

TEST(CommandLine, RunLimitMessageNamesTheWholePath) {
    const CommandLine cli;
    // Rolling back for ever, away from its end, in one-second frames to keep
    // it short (a train that stood still would stop as one that cannot end).
    const std::string path =
        cli.file("forever.toml", "frame_ms = 1000\n" + vehicle +
                                     "[start]\nspeed = -1.0\nreverser = -1\n[end]\nposition = 1\n");
    const Outcome o = cli.run({path});
    // The scenario was read and run, so not ending is a failed run, status 1, and not bad input,
    // status 2.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("FAILED: the run did not end within 48 hours of simulated time"),
              std::string::npos);
    // The indented line must carry the path as it was given, folder included, not just the file's
    // name.
    EXPECT_NE(o.out.find("    " + path + ": the run did not end within 48 hours"),
              std::string::npos)
        << o.out;
}

// Across the 32-bit wrap the run still ends where the file says, and the
// summary measures it on the 64-bit timeline.
TEST(CommandLine, RunAcrossTheClockWrapEndsAndReportsItsDuration) {
    // The start is 2147480000 ms, or 596:31:20.000, and the first end is the largest int32, 3647
    // ms later. Frames of 16 ms step over it: frame 228 is at 3648 ms, one past that largest
    // value, so the clock has wrapped by the time the run ends. Counting frame 0 gives the 229
    // frames.
    const CommandLine cli;
    const std::string path =
        cli.file("wrap.toml", vehicle + "[start]\ntime = 2147480000\n[end]\ntime = 2147483647\n");
    const Outcome o = cli.run({path, "-q", "--plot", cli.path("wrap.svg")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("ran 596:31:20.000 to 596:31:23.648: 3.6 s in 229 frames"),
              std::string::npos)
        << o.out;
    // Here the end itself does not fit in an int32. It is 10000 ms after the start, exactly 625
    // frames, so the run ends on 596:31:30.000 with no overshoot.
    const std::string beyond =
        cli.file("beyond.toml", vehicle + "[start]\ntime = 2147480000\n[end]\ntime = 2147490000\n");
    const Outcome b = cli.run({beyond, "-q"});
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_NE(b.out.find("to 596:31:30.000: 10.0 s"), std::string::npos) << b.out;
}

TEST(CommandLine, ControlCharactersInTheTitleGiveWellFormedXml) {
    const CommandLine cli;
    const std::string path =
        cli.file("title.toml", "title = \"bell\\u0007 & <tab>\\t\"\n" + vehicle + ending);
    const std::string svg = cli.path("title.svg");
    const Outcome o = cli.run({path, "-q", "--plot", svg});
    // ASSERT, because without a successful run there may be no chart to read.
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string text = test_support::readFile(svg);
    // The bell becomes U+FFFD, the three bytes EF BF BD, as XML 1.0 cannot hold it even escaped.
    // The tab is allowed and stays, and the ampersand and angle brackets become entities.
    EXPECT_NE(text.find(">bell\xEF\xBF\xBD &amp; &lt;tab&gt;\t</text>"), std::string::npos);
    for (const char c : text) {
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows. The cast matters where char is signed: the bytes of U+FFFD would be negative
        // there and count as control characters.
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r')
            << static_cast<int>(c);
    }
}

// Both commands' help: every option the README gives, the exit statuses, and
// no path of the build's as a default; a mistake points at the right help.
TEST(CommandLine, HelpOfBothCommandsGivesTheOptionsAndExitStatuses) {
    // The loop checks what the two helps share; --record and --html are looked for after it in the
    // run's help alone.
    const CommandLine cli;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"replay", "--help"}}) {
        const Outcome o = cli.run(command);
        EXPECT_EQ(o.status, 0);
        for (const char* option : {"--csv", "--plot", "--plugin", "--helper", "--timeout",
                                   "--quiet", "--verbose", "Exit status: 0 when"}) {
            EXPECT_NE(o.out.find(option), std::string::npos) << command[0] << ": " << option;
        }
        // ATS_TEST_SCENARIOS is a folder on the building machine, so finding it in the help would
        // mean that a default path had been printed as built in.
        EXPECT_EQ(o.out.find(ATS_TEST_SCENARIOS), std::string::npos) << o.out;
    }
    EXPECT_NE(cli.run({"--help"}).out.find("--record"), std::string::npos);
    EXPECT_NE(cli.run({"--help"}).out.find("--html"), std::string::npos);
    const Outcome run = cli.run({"--nonsense"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("(simhost --help lists the options)"), std::string::npos) << run.err;
    const Outcome replay = cli.run({"replay", "--nonsense"});
    EXPECT_EQ(replay.status, 2);
    EXPECT_NE(replay.err.find("(simhost replay --help lists the options)"), std::string::npos)
        << replay.err;
}

// Each program's help names it by its own file name, the last part of the
// path it was started by, in every command's usage, in the run's list of the
// other commands and in the hint after a wrong option; and shows this
// system's paths.
TEST(CommandLine, TheHelpNamesTheProgramByItsOwnFileName) {
    // The third path has backslashes and a drive letter and must be split the same way on every
    // system the test runs on. The ending .exe belongs to the name and is kept.
    struct Case {
        const char* argv0;
        const char* name;
    };
    const Case cases[] = {
        {"simhost", "simhost"},
        {"/opt/bench/simhost", "simhost"},
        {"C:\\bench\\simhost64.exe", "simhost64.exe"},
        {"tools/ats/simhost.exe", "simhost.exe"},
    };
    // Calls runCommandLine directly, because here the program's own path has to vary. The
    // arguments are taken by value, so putting argv0 in front changes only this copy.
    const auto run = [](const char* argv0, std::vector<const char*> args) {
        args.insert(args.begin(), argv0);
        std::ostringstream out, err;
        // The default scenario is a path that does not exist: help has to work without opening it,
        // and the check on scenarios/demo.toml below shows that the help does not print it in its
        // place.
        const int status = runCommandLine(static_cast<int>(args.size()), args.data(), out, err,
                                          {"/nonexistent/default.toml", "", ""});
        return Outcome{status, out.str(), err.str()};
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        const Outcome help = run(c.argv0, {"--help"});
        EXPECT_EQ(help.status, 0) << c.argv0;
        EXPECT_NE(help.out.find("Usage: " + name + " [OPTIONS]"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Also: " + name + " replay RECORDING [options] (" + name +
                                " replay --help)"),
                  std::string::npos)
            << help.out;
        EXPECT_NE(help.out.find("(scenarios/demo.toml)"), std::string::npos) << help.out;
        // Each command prints its own usage line, so each could get the name wrong by itself.
        for (const char* command : {"test", "replay", "validate", "cab", "drive"}) {
            const Outcome sub = run(c.argv0, {command, "--help"});
            EXPECT_NE(sub.out.find("Usage: " + name + " " + command + " "), std::string::npos)
                << sub.out;
        }
        const Outcome wrong = run(c.argv0, {"test", "--nonsense"});
        EXPECT_EQ(wrong.status, 2);
        EXPECT_NE(wrong.err.find("(" + name + " test --help lists the options)"), std::string::npos)
            << wrong.err;
    }
}

// The validator's help gives the host's arrays it hands over, their range and
// their default, a simulator's.
TEST(CommandLine, ValidateHelpGivesTheArraysTheirRangeAndDefault) {
    // Looks for the pieces of text one by one and prints the whole help on a miss, so rewording or
    // reordering the help breaks the test only where one of these facts is lost.
    const CommandLine cli;
    const Outcome o = cli.run({"validate", "--help"});
    EXPECT_EQ(o.status, 0);
    for (const char* text : {"--panel-entries", "--sound-entries", "1 to 4096", "default 256",
                             "--log", "--junit", "Exit status: 0 when"}) {
        EXPECT_NE(o.out.find(text), std::string::npos) << text << "\n" << o.out;
    }
}

// The summary gives how many expectations were checked of how many: a run
// that ends before some of them checks fewer than it has.
TEST(CommandLine, TheSummaryCountsTheExpectationsCheckedOfAll) {
    const CommandLine cli;
    struct Case {
        const char* expectations;  // [[expect]] tables, the run ending at 1 s
        const char* summary;
    };
    // Each run ends at 1000 ms, so an expectation at 5000 is never reached: it is not counted as
    // checked, yet it counts as failed. The second case lists its only reachable one, at 100 ms,
    // last, so the count cannot depend on the order in the file. In the last case the window from
    // 500 to 5000 is still open at the end, so it stays undecided although the run reached its
    // start.
    const Case cases[] = {
        {"[[expect]]\ntime = 500\nbrake = 0\n[[expect]]\ntime = 5000\nbrake = 0\n",
         "  expectations: 1 of 2 checked, 1 FAILED\n"},
        {"[[expect]]\ntime = 5000\nbrake = 0\n[[expect]]\ntime = 6000\nbrake = 0\n"
         "[[expect]]\ntime = 100\nbrake = 0\n",
         "  expectations: 1 of 3 checked, 2 FAILED\n"},
        {"[[expect]]\ntime = 500\nbrake = 0\n[[expect]]\ntime = 600\nbrake = 0\n",
         "  expectations: 2 of 2 checked, all met\n"},
        // A window is checked once it is decided: no frame of it met, it failed.
        {"[[expect]]\nfrom = 0\nuntil = 800\nbrake = 0\n[[expect]]\nfrom = 0\nuntil = 800\n"
         "holds = \"sometime\"\nbrake = 2\n",
         "  expectations: 2 of 2 checked, 1 FAILED\n"},
        {"[[expect]]\nfrom = 500\nuntil = 5000\nbrake = 0\n",
         "  expectations: 0 of 1 checked, 1 FAILED\n"},
    };
    for (const Case& c : cases) {
        // The expectations go between `vehicle` and `ending`; each opens its own table, so they
        // take no keys from either. The file is rewritten for every case.
        const Outcome o = cli.run({"-q", cli.file("counted.toml", "title = \"t\"\n" + vehicle +
                                                                      c.expectations + ending)});
        EXPECT_NE(o.out.find(c.summary), std::string::npos) << o.out;
    }
}

}  // namespace
}  // namespace simhost
