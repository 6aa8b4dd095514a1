// Recordings: what a run records replays exactly; every field of every call
// survives the text; a changed result is caught at its call with a report
// that names it; a malformed recording is exit 2 with its line.
#include "simhost/recordings/recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ground/arithmetic.h"
#include "recording/reader.h"
#include "tests/simhost/command_line.h"
#include "tests/support/files.h"

namespace simhost {
namespace {

using test::CommandLine;
using test::Outcome;
using test_support::readFile;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string join(const std::vector<std::string>& ls) {
    std::string text;
    for (const std::string& l : ls) text += l + '\n';
    return text;
}

class BundledScenario : public ::testing::TestWithParam<const char*> {};

// The header's lines of a run of the built-in plug-in without a cab file:
// the plug-in and its edition, after the first line and before the calls.
constexpr std::size_t builtInHeaderLines = 2;

// A CSV trace without its position column, which a replay integrates from
// the speed.
std::vector<std::string> withoutPosition(const std::string& csv) {
    std::vector<std::string> rows = lines(csv);
    for (std::string& row : rows) {
        const std::size_t a = row.find(',');
        if (a != std::string::npos) row.erase(a, row.find(',', a + 1) - a);
    }
    return rows;
}

TEST_P(BundledScenario, RecordedRunReplaysWithEveryResultAsRecorded) {
    const CommandLine cli("simhost-rec-");
    const std::string rec = cli.path("run.rec");
    const std::string scenario = std::string(ATS_TEST_SCENARIOS) + "/" + GetParam() + ".toml";
    const Outcome recorded =
        cli.run({"-q", scenario, "--record", rec, "--csv", cli.path("run.csv")});
    ASSERT_EQ(recorded.status, 0) << recorded.err << recorded.out;

    const std::vector<std::string> text = lines(readFile(rec));
    ASSERT_GT(text.size(), 10u);
    EXPECT_EQ(text[0], "ats-recording 2 panel=16 sound=8");
    EXPECT_EQ(text[1], "# plugin: built-in plug-in");
    EXPECT_EQ(text[2], "# edition: built into simhost");
    EXPECT_EQ(text[1 + builtInHeaderLines], "Load");
    EXPECT_EQ(text.back(), "Dispose");
    const std::size_t calls = text.size() - 1 - builtInHeaderLines;
    const auto frames = std::count_if(
        text.begin(), text.end(), [](const std::string& l) { return l.rfind("Elapse ", 0) == 0; });

    const Outcome replayed = cli.run({"replay", rec, "-q", "--csv", cli.path("replay.csv")});
    EXPECT_EQ(replayed.status, 0) << replayed.err << replayed.out;
    EXPECT_NE(
        replayed.out.find(std::to_string(calls) + " of " + std::to_string(calls) + " calls and " +
                          std::to_string(frames) + " of " + std::to_string(frames) +
                          " frames replayed: every result and entry as recorded"),
        std::string::npos)
        << replayed.out;
    // The replay's trace is the run's: clock, speed, handles and every slot.
    EXPECT_EQ(withoutPosition(readFile(cli.path("replay.csv"))),
              withoutPosition(readFile(cli.path("run.csv"))));
}

INSTANTIATE_TEST_SUITE_P(All, BundledScenario,
                         ::testing::Values("demo", "station_stop", "rollback", "high_speed",
                                           "cut_out", "station_chime"));

// A run across the wrap of the 32-bit clock replays with its clock and its
// position going on from where they were, not negative.
TEST(Recording, AReplayAcrossTheClocksWrapGoesOn) {
    const CommandLine cli("simhost-rec-");
    const std::string scenario = cli.file("wrap.toml", R"(title = "across the wrap"
[vehicle]
acceleration = [1.0]
deceleration = [1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0]
[start]
time = 2147482000
speed = 72.0
[[action]]
time = 2147484000
key = 2
[end]
time = 2147486000
)");
    const std::string rec = cli.path("wrap.rec");
    const Outcome run = cli.run({scenario, "--record", rec, "--csv", cli.path("run.csv")});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const Outcome replay = cli.run({"replay", rec, "--csv", cli.path("replay.csv")});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_NE(replay.out.find("596:31:24.000      40.0 m   72.0 km/h  driver: key 2 down\n"),
              std::string::npos)
        << replay.out;
    EXPECT_NE(replay.out.find("596:31:26.000      80.0 m   72.0 km/h  host: Dispose\n"),
              std::string::npos)
        << replay.out;
    EXPECT_NE(replay.out.find("every result and entry as recorded"), std::string::npos);
    for (const std::string& line : lines(replay.out))
        EXPECT_FALSE(line.size() > 1 && line[0] == '-' && std::isdigit(line[1])) << line;
    EXPECT_EQ(readFile(cli.path("replay.csv")), readFile(cli.path("run.csv")));
}

// A port that answers from a script and keeps what it was handed.
struct Taken {
    std::string call;
    std::vector<std::uint32_t> words;  // every field, as bits
    bool operator==(const Taken&) const = default;
};

template <class Record>
std::vector<std::uint32_t> bits(const Record& r) {
    std::vector<std::uint32_t> w(sizeof r / 4);
    std::memcpy(w.data(), &r, sizeof r);
    return w;
}

class ScriptedPort final : public PluginPort {
  public:
    std::vector<Taken> taken;
    int frame = 0;

    void Load() override { taken.push_back({"Load", {}}); }
    void Dispose() override { taken.push_back({"Dispose", {}}); }
    std::int32_t GetPluginVersion() override {
        taken.push_back({"GetPluginVersion", {}});
        return 0x20000;
    }
    void SetVehicleSpec(VehicleSpec s) override { taken.push_back({"Spec", bits(s)}); }
    void Initialize(std::int32_t v) override { one("Initialize", v); }
    HandleOutputs Elapse(VehicleState s, std::int32_t* panel, std::int32_t* sound) override {
        std::vector<std::uint32_t> w = bits(s);
        for (int i = 0; i < 16; ++i) w.push_back(static_cast<std::uint32_t>(panel[i]));
        for (int i = 0; i < 8; ++i) w.push_back(static_cast<std::uint32_t>(sound[i]));
        taken.push_back({"Elapse", w});
        // Outputs that change from frame to frame, extremes included.
        ++frame;
        panel[frame % 16] = frame % 2 ? INT32_MIN : INT32_MAX;
        sound[frame % 8] = -frame;
        return HandleOutputs{frame, -frame, INT32_MIN + frame};
    }
    void SetPower(std::int32_t v) override { one("SetPower", v); }
    void SetBrake(std::int32_t v) override { one("SetBrake", v); }
    void SetReverser(std::int32_t v) override { one("SetReverser", v); }
    void KeyDown(std::int32_t v) override { one("KeyDown", v); }
    void KeyUp(std::int32_t v) override { one("KeyUp", v); }
    void HornBlow(std::int32_t v) override { one("HornBlow", v); }
    void DoorOpen() override { taken.push_back({"DoorOpen", {}}); }
    void DoorClose() override { taken.push_back({"DoorClose", {}}); }
    void SetSignal(std::int32_t v) override { one("SetSignal", v); }
    void SetBeaconData(BeaconData b) override { taken.push_back({"Beacon", bits(b)}); }

  private:
    void one(const char* name, std::int32_t v) {
        taken.push_back({name, {static_cast<std::uint32_t>(v)}});
    }
};

VehicleState state(std::int32_t time, float speed, std::uint32_t garbage) {
    VehicleState s{};
    s.time = time;
    s.speed = speed;
    s.notRead0[0] = static_cast<std::int32_t>(garbage);
    s.notRead0[1] = static_cast<std::int32_t>(~garbage);
    for (int i = 0; i < 6; ++i) s.notRead16[i] = static_cast<std::int32_t>(garbage * (i + 3));
    return s;
}

// "in=" lists just the entries the host changed since the plug-in left them.
TEST(Recording, InListsOnlyTheEntriesTheHostChanged) {
    ScriptedPort inner;
    std::ostringstream out;
    const auto port = makeRecordingPort(inner, out, 16, 8);
    std::int32_t panel[16] = {}, sound[8] = {};
    port->Elapse(state(0, 0.0f, 0), panel, sound);   // as before the first frame: zero
    port->Elapse(state(16, 0.0f, 0), panel, sound);  // the plug-in's own changes only
    panel[4] = 5;
    sound[7] = -3;
    port->Elapse(state(32, 0.0f, 0), panel, sound);
    const std::vector<std::string> text = lines(out.str());
    ASSERT_EQ(text.size(), 4u);
    EXPECT_EQ(text[1].find(" in="), std::string::npos) << text[1];
    EXPECT_EQ(text[2].find(" in="), std::string::npos) << text[2];
    EXPECT_NE(text[3].find(" in=panel4:5,sound7:-3 -> "), std::string::npos) << text[3];
}

class EveryVersion : public ::testing::TestWithParam<int> {};

TEST_P(EveryVersion, EveryFieldOfEveryCallSurvivesTheText) {
    const CommandLine cli("simhost-rec-");
    const std::string rec = cli.path("calls.rec");
    ScriptedPort original;
    {
        std::ofstream out(rec, std::ios::binary);
        const auto port = makeRecordingPort(original, out, 16, 8, GetParam());
        port->Load();
        EXPECT_EQ(port->GetPluginVersion(), 0x20000);
        port->SetVehicleSpec(VehicleSpec{INT32_MIN, -1, INT32_MAX, 0x7fc00001, 12345});
        port->Initialize(-7);
        std::int32_t panel[16] = {}, sound[8] = {};
        float nanWithPayload = 0;
        const std::uint32_t payload = 0x7fa00123;
        std::memcpy(&nanWithPayload, &payload, 4);
        const float speeds[] = {0.0f,      -0.0f,          1e-45f, -3.4028235e38f, INFINITY,
                                -INFINITY, nanWithPayload, 0.1f,   35.5f};
        std::int32_t time = INT32_MAX - 40;
        for (const float v : speeds) {
            port->SetBeaconData(BeaconData{8, -2, static_cast<std::int32_t>(0xdeadbeef), 600});
            port->KeyDown(15);
            port->KeyUp(0);
            port->SetPower(INT32_MIN);
            port->SetBrake(9);
            port->SetReverser(-1);
            port->HornBlow(2);
            port->SetSignal(INT32_MAX);
            port->DoorOpen();
            port->DoorClose();
            // The host changes entries between frames now and then.
            if (time % 3 == 0) panel[15] = 77, sound[0] = 2;
            port->Elapse(state(time, v, 0x89abcdefu + static_cast<std::uint32_t>(time)), panel,
                         sound);
            // Across the wrap of the 32-bit clock.
            time = ats::wrappingAdd(time, 16);
        }
        port->Dispose();
    }
    const RecordingSummary summary = checkRecording(rec);
    EXPECT_EQ(summary.frames, 9);
    EXPECT_EQ(summary.panelEntries, 16);
    EXPECT_EQ(summary.soundEntries, 8);

    ScriptedPort replayed;
    RunListener quiet;
    std::ostringstream report;
    const ReplayResult r = replayRecording(rec, summary, replayed, quiet, report);
    EXPECT_FALSE(r.diverged) << report.str();
    EXPECT_EQ(r.calls, summary.calls);
    ASSERT_EQ(replayed.taken.size(), original.taken.size());
    for (std::size_t i = 0; i < original.taken.size(); ++i) {
        EXPECT_EQ(replayed.taken[i], original.taken[i])
            << "call " << i + 1 << ", " << original.taken[i].call;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryVersion, ::testing::Values(1, 2),
                         [](const auto& info) { return "version" + std::to_string(info.param); });

// Version 2 writes what changed: a frame where nothing but the clock and the
// speed moved is one short line, a tenth of version 1's.
TEST(Recording, ASteadyFrameIsAShortLine) {
    std::ostringstream v1, v2;
    const auto core1 = makeBuiltInPlugin(), core2 = makeBuiltInPlugin();
    const auto one = makeRecordingPort(*core1, v1, 16, 8, 1);
    const auto two = makeRecordingPort(*core2, v2, 16, 8, 2);
    std::int32_t panel1[16] = {}, sound1[8] = {}, panel2[16] = {}, sound2[8] = {};
    for (const auto& [port, panel, sound] :
         {std::tuple{one.get(), panel1, sound1}, std::tuple{two.get(), panel2, sound2}}) {
        port->Load();
        port->SetVehicleSpec(VehicleSpec{8, 0, 4, 0, 0});
        port->Initialize(0);
        for (int f = 0; f < 10; ++f)
            port->Elapse(state(28800000 + 16 * f, 71.98765f, 0), panel, sound);
    }
    const std::string last1 = lines(v1.str()).back(), last2 = lines(v2.str()).back();
    EXPECT_EQ(last2, "Elapse +16 71.98765 ->");
    EXPECT_LE(last2.size() + 1, 60u);
    EXPECT_GT(last1.size(), 10 * last2.size() / 2) << last1;
}

TEST(Recording, ReadsAsDocumented) {
    const CommandLine cli("simhost-rec-");
    const std::string rec = cli.path("doc.rec");
    ScriptedPort inner;
    {
        std::ofstream out(rec, std::ios::binary);
        const auto port = makeRecordingPort(inner, out, 2, 1, 1);
        port->SetVehicleSpec(VehicleSpec{8, 0, 4, 0, 0});
        std::int32_t panel[16] = {0, 5}, sound[8] = {};
        port->Elapse(state(1000, 35.5f, 0), panel, sound);
        port->SetBeaconData(BeaconData{8, 0, 0, 600});
    }
    EXPECT_EQ(readFile(rec),
              "ats-recording 1\n"
              "SetVehicleSpec serviceNotches=8 unread4=0x0 atsNotch=4 unread12=0x0 unread16=0x0\n"
              "Elapse time=1000 speed=35.5 unread0=0x0,0xffffffff "
              "unread16=0x0,0x0,0x0,0x0,0x0,0x0 in=panel1:5 -> brake=1 power=-1 "
              "reverser=-2147483647 panel=0,-2147483648 sound=0\n"
              "SetBeaconData type=8 signal=0 unread8=0x0 optional=600\n");
}

// The header's lines follow the first line, each "# " and its text on one
// line; they are read back as written, and a replay without --plugin looks
// for the plug-in they name.
TEST(Recording, TheHeaderIsWrittenAfterTheFirstLineAndReadBack) {
    const CommandLine cli("simhost-rec-");
    const std::string rec = cli.path("header.rec");
    ScriptedPort inner;
    {
        std::ofstream out(rec, std::ios::binary);
        const auto port = makeRecordingPort(inner, out, 2, 1, 2, Flushing::WhenFull,
                                            {"plugin: my plug-in.dll", "two\nlines", "a comment"});
        port->Load();
        port->Dispose();
    }
    EXPECT_EQ(readFile(rec),
              "ats-recording 2 panel=2 sound=1\n"
              "# plugin: my plug-in.dll\n"
              "# two lines\n"
              "# a comment\n"
              "Load\n"
              "Dispose\n");
    const RecordingSummary summary = checkRecording(rec);
    EXPECT_EQ(summary.header,
              (std::vector<std::string>{"plugin: my plug-in.dll", "two lines", "a comment"}));
    EXPECT_EQ(ats::recording::headerValue(summary.header, "plugin"), "my plug-in.dll");
    EXPECT_EQ(ats::recording::headerValue(summary.header, "plug"), std::nullopt);
    EXPECT_EQ(ats::recording::headerValue(summary.header, "a comment"), std::nullopt);
    EXPECT_EQ(summary.calls, 2);
    const Outcome o = cli.run({"replay", "-q", rec});
    EXPECT_EQ(o.status, 2) << o.out << o.err;
    EXPECT_NE(o.err.find(": recorded from my plug-in.dll, which is not found"), std::string::npos)
        << o.err;
}

// The demo's recording, with one recorded output changed at the line given.
class Divergence : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(cli.run({"-q", std::string(ATS_TEST_SCENARIOS) + "/demo.toml", "--record",
                           cli.path("demo.rec")})
                      .status,
                  0);
        text = lines(readFile(cli.path("demo.rec")));
    }
    // The line number (1-based) of the n-th Elapse line.
    int elapseLine(int n) const {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i].rfind("Elapse ", 0) == 0 && --n == 0) return static_cast<int>(i + 1);
        }
        return 0;
    }
    // Gives the n-th Elapse line, one of a steady frame ("Elapse +16 S ->"),
    // these results where the plug-in gave none that changed, and the next
    // line the results that were (a version 2 line says what changed, so the
    // lines after it stay as recorded).
    int changeResults(int n, const std::string& results, const std::string& restored) {
        const int line = elapseLine(n);
        for (const int k : {line, elapseLine(n + 1)}) {
            std::string& l = text[static_cast<std::size_t>(k - 1)];
            EXPECT_TRUE(l.size() > 3 && l.compare(l.size() - 3, 3, " ->") == 0) << l;
            l += " " + (k == line ? results : restored);
        }
        return line;
    }
    CommandLine cli{"simhost-div-"};
    std::vector<std::string> text;
};

TEST_F(Divergence, AChangedEntryIsReportedAtItsCallWithTheCallsBefore) {
    // panel 0 is the ATS normal lamp, lit on the demo's 1000th frame (frame
    // 999): recorded as put out by the plug-in.
    const int line = changeResults(1000, "out=panel0:0", "out=panel0:1");
    const std::string rec = cli.file("changed.rec", join(text));

    const Outcome o = cli.run({"replay", rec});
    EXPECT_EQ(o.status, 1) << o.err;
    const int call = line - 1 - static_cast<int>(builtInHeaderLines);
    EXPECT_NE(o.out.find("DIVERGED at call " + std::to_string(call) + " (line " +
                         std::to_string(line) + "), frame 999, clock 08:00:15.984 (28815984 ms)"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("    panel 0 (ATS normal lamp): recorded 0, replayed 1\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("    line " + std::to_string(line - 1) + ": Elapse +16 "),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("1000 of 4376 frames replayed: DIVERGED"), std::string::npos) << o.out;
    // One difference only: the handles and every other entry match.
    EXPECT_EQ(o.out.find("brake: recorded"), std::string::npos) << o.out;
}

TEST_F(Divergence, AChangedResultIsReportedWithBothValues) {
    changeResults(3, "brake=9 power=3", "brake=0 power=0");
    const Outcome o = cli.run({"replay", cli.file("changed.rec", join(text)), "-q"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("frame 2,"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("    brake: recorded 9, replayed 0\n    power: recorded 3, replayed 0\n"),
              std::string::npos)
        << o.out;
}

TEST_F(Divergence, TheLogAndTheTraceGoUpToTheDivergingFrame) {
    changeResults(300, "brake=1", "brake=0");
    const std::string csv = cli.path("replay.csv");
    const Outcome o = cli.run({"replay", cli.file("changed.rec", join(text)), "--csv", csv});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("=== replay of changed.rec"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("driver: reverser forward"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("host: SetVehicleSpec serviceNotches=8"), std::string::npos) << o.out;
    EXPECT_EQ(lines(readFile(csv)).size(), 1u + 300u);  // the header, then frames 1 to 300
}

struct BadRecording {
    const char* name;
    std::string text;
    std::string message;  // after "simhost: FILE:"
};

void PrintTo(const BadRecording& c, std::ostream* os) {
    *os << c.name;
}

class BadRecordings : public ::testing::TestWithParam<BadRecording> {};

const std::string elapse =
    "Elapse time=0 speed=0 unread0=0x0,0x0 unread16=0x0,0x0,0x0,0x0,0x0,0x0 -> brake=0 "
    "power=0 reverser=0 panel=0,0 sound=0";

TEST_P(BadRecordings, ExitTwoWithTheLineAndTheCause) {
    const CommandLine cli("simhost-badrec-");
    const std::string rec = cli.file("r.rec", GetParam().text);
    const Outcome o = cli.run({"replay", rec});
    EXPECT_EQ(o.status, 2) << o.out;
    EXPECT_EQ(o.err, "simhost: " + rec + ":" + GetParam().message + "\n");
    EXPECT_EQ(o.out, "") << "nothing is replayed from a file that cannot be used";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadRecordings,
    ::testing::Values(
        BadRecording{"Empty", "", "1: empty: not a recording"},
        BadRecording{"NotARecording", "[vehicle]\n",
                     "1: not a recording: the first line is not 'ats-recording 1'"},
        BadRecording{"WrongVersion", "ats-recording 3\nLoad\n",
                     "1: version 3 of the recording format is not supported (this simhost "
                     "reads versions 1 and 2)"},
        BadRecording{"TruncatedElapse",
                     "ats-recording 1\n" + elapse.substr(0, elapse.find(" ->")) + "\n",
                     "2: the line is cut short: '->' and the results are missing"},
        BadRecording{"BadNumber", "ats-recording 1\nSetBrake 4x\n",
                     "2: the argument: '4x' is not an integer"},
        BadRecording{"NumberOutOfRange", "ats-recording 1\nKeyDown 2147483648\n",
                     "2: the argument: '2147483648' is out of the 32-bit range"},
        BadRecording{"BadSpeed",
                     "ats-recording 1\n" +
                         std::string(elapse).replace(elapse.find("speed=0"), 7, "speed=fast") +
                         "\n",
                     "2: speed: 'fast' is not a number"},
        BadRecording{"UnreadWordNotHex",
                     "ats-recording 1\nSetBeaconData type=0 signal=0 unread8=12 optional=0\n",
                     "2: unread8: '12' is not a hexadecimal 32-bit word (0x...)"},
        BadRecording{"UnknownCall", "ats-recording 1\nLoad\nReset\n",
                     "3: 'Reset' is not a plug-in call"},
        BadRecording{"FieldOutOfOrder",
                     "ats-recording 1\nSetBeaconData signal=0 type=0 unread8=0x0 optional=0\n",
                     "2: expected type=..., found 'signal=0'"},
        BadRecording{"ExtraField", "ats-recording 1\nDoorOpen now\n",
                     "2: unexpected 'now' at the end of the line"},
        BadRecording{"MissingArgument", "ats-recording 1\nSetPower\n",
                     "2: the line is cut short: 1 field(s) expected after SetPower"},
        BadRecording{"EmptyLine", "ats-recording 1\nLoad\n\nDispose\n", "3: an empty line"},
        BadRecording{"EntryInBeyondTheArrays",
                     "ats-recording 1\n" +
                         std::string(elapse).replace(elapse.find(" ->"), 0, " in=panel2:1") + "\n",
                     "2: in: panel2 is beyond the 2 entries recorded"},
        BadRecording{"ArraysChangeSize",
                     "ats-recording 1\nLoad\n" + elapse + "\n" + elapse + ",0\n",
                     "4: 2 panel and 2 sound entries, where line 3 has 2 and 1"},
        // One text for one value: the recorder's own, no other spelling.
        BadRecording{"NanWithoutItsBits",
                     "ats-recording 1\nLoad\n" +
                         std::string(elapse).replace(elapse.find("speed=0"), 7, "speed=nan") + "\n",
                     "3: speed: 'nan' is a NaN without its bits (nan:HEX)"},
        BadRecording{"SpeedNotAsWritten",
                     "ats-recording 1\nLoad\n" +
                         std::string(elapse).replace(elapse.find("speed=0"), 7, "speed=0.50") +
                         "\n",
                     "3: speed: '0.50' is not as a recording writes it ('0.5')"},
        BadRecording{
            "UpperCaseHex",
            "ats-recording 1\nLoad\nSetBeaconData type=0 signal=0 unread8=0xAB optional=0\n",
            "3: unread8: '0xAB' is not as a recording writes it ('0xab')"},
        BadRecording{"MinusZero", "ats-recording 1\nLoad\nSetBrake -0\n",
                     "3: the argument: '-0' is not as a recording writes it ('0')"},
        BadRecording{"LeadingZero", "ats-recording 1\nLoad\nKeyDown 03\n",
                     "3: the argument: '03' is not as a recording writes it ('3')"},
        BadRecording{"SoundMinusZero",
                     "ats-recording 1\nLoad\n" +
                         std::string(elapse).replace(elapse.find(" ->"), 0, " in=sound-0:1") + "\n",
                     "3: in: the entry: '-0' is not as a recording writes it ('0')"},
        BadRecording{"ASecondLoad", "ats-recording 1\nLoad\nSetBrake 4\nLoad\n",
                     "4: a second Load: a recording holds one, from its Load on"},
        BadRecording{"ACallBeforeLoad", "ats-recording 1\nSetBrake 4\nLoad\n",
                     "2: 'SetBrake 4' before Load: a recording starts with the plug-in's Load"},
        BadRecording{"ALineTooLong", "ats-recording 1\nLoad\n" + std::string(400000, 'x') + "\n",
                     "3: a line of 400000 bytes, longer than any recording's: '" +
                         std::string(100, 'x') + " ...'"},
        BadRecording{"AHeaderLineAfterLoad", "ats-recording 1\n# plugin: a.dll\nLoad\n# b\n",
                     "4: '#' is not a plug-in call"},
        BadRecording{"GarbageInTheMiddle", "ats-recording 1\nLoad\n\x01\x02\nDispose\n",
                     "3: '\\x01\\x02' is not a plug-in call"}));

// A recording of version 1, as the first recorders wrote it and the recorder
// still writes with format = 1, replays as recorded.
TEST(ReplayCommandLine, AVersionOneRecordingStillReplays) {
    const CommandLine cli("simhost-rec-");
    const Outcome o = cli.run(
        {"replay", "-q", ATS_TEST_RECORDINGS "/rollback.v1.rec", "--csv", cli.path("v1.csv")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("1578 of 1578 calls and 1564 of 1564 frames replayed: every result and "
                         "entry as recorded"),
              std::string::npos)
        << o.out;
    // The same trace as the replay of today's recording of the same run.
    const std::string v2 = cli.path("v2.rec");
    ASSERT_EQ(
        cli.run({"-q", std::string(ATS_TEST_SCENARIOS) + "/rollback.toml", "--record", v2}).status,
        0);
    ASSERT_EQ(cli.run({"replay", "-q", v2, "--csv", cli.path("v2.csv")}).status, 0);
    EXPECT_EQ(readFile(cli.path("v1.csv")), readFile(cli.path("v2.csv")));
}

// The bundled rollback scenario, recorded in the test's folder: its path.
std::string recordRollback(const CommandLine& cli) {
    const std::string path = cli.path("whole.rec");
    const Outcome o =
        cli.run({"-q", std::string(ATS_TEST_SCENARIOS) + "/rollback.toml", "--record", path});
    EXPECT_EQ(o.status, 0) << o.err;
    return path;
}

// A recording cut in the middle of a line (a full disk, a crash) replays
// every complete line, then says where it was cut: exit 1, not a pass.
TEST(ReplayCommandLine, ACutRecordingReplaysUpToTheCutAndSaysWhere) {
    const CommandLine cli("simhost-rec-");
    const std::string whole = recordRollback(cli);
    const std::vector<std::string> text = lines(readFile(whole));
    ASSERT_GT(text.size(), 500u);
    // Cut in the middle of line 500, an Elapse line.
    ASSERT_EQ(text[499].rfind("Elapse ", 0), 0u) << text[499];
    const std::string cut =
        cli.file("cut.rec", join(std::vector<std::string>(text.begin(), text.begin() + 499)) +
                                text[499].substr(0, text[499].size() / 2));
    const Outcome o = cli.run({"replay", "-q", cut, "--csv", cli.path("cut.csv")});
    EXPECT_EQ(o.status, 1) << o.err << o.out;
    EXPECT_EQ(o.err, "");
    // The lines before the cut but the first and the header's two.
    EXPECT_NE(o.out.find("496 of 496 calls and "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("every result and entry as recorded\n  the recording ends in the middle "
                         "of line 500, in Elapse: every complete line before it replayed, the cut "
                         "one not\n"),
              std::string::npos)
        << o.out;
    // The trace goes up to the last whole frame.
    const auto frames =
        std::count_if(text.begin() + 1, text.begin() + 499,
                      [](const std::string& l) { return l.rfind("Elapse ", 0) == 0; });
    EXPECT_EQ(lines(readFile(cli.path("cut.csv"))).size(), 1u + static_cast<std::size_t>(frames));
}

// A cut line names its call when the call's name is whole: followed by its
// arguments, or alone (a call without arguments, written whole before it is
// made, as a plug-in that hangs in it leaves it), unless it could be another
// call's name cut short.
TEST(Recording, ACutLineNamesItsCallWhenItsNameIsWhole) {
    const CommandLine cli("simhost-rec-");
    const struct {
        const char* calls;  // after the first line, the last one cut
        const char* call;   // the call named, or none
    } cases[] = {
        {"Load", "Load"},
        {"Lo", ""},
        {"Load\nDispose", "Dispose"},
        {"Load\nGetPluginVersion", "GetPluginVersion"},
        {"Load\nGetPluginVersion -", "GetPluginVersion"},
        {"Load\nKeyDown 3", "KeyDown"},
        {"Load\nKeyDown", "KeyDown"},
        {"Load\nKey", ""},
        {"Load\nSetB", ""},
        {"Load\nDoor", ""},
    };
    for (const auto& c : cases) {
        const std::string rec =
            cli.file("cut.rec", std::string("ats-recording 2 panel=16 sound=8\n") + c.calls);
        const RecordingSummary summary = checkRecording(rec);
        EXPECT_EQ(summary.cutCall, c.call) << c.calls;
        EXPECT_EQ(summary.cutAtLine,
                  static_cast<int>(std::count(c.calls, c.calls + std::strlen(c.calls), '\n')) + 2)
            << c.calls;
    }
}

// A call that an exception ended, as the recorder writes it when one leaves
// the plug-in, is the recording's last line: the calls before it replay, and
// the report names the call, its line and the exception (exit 1).
TEST(ReplayCommandLine, ARecordingEndedByAnExceptionReplaysUpToItAndNamesIt) {
    const CommandLine cli("simhost-rec-");
    const std::string whole = recordRollback(cli);
    std::vector<std::string> text = lines(readFile(whole));
    ASSERT_GT(text.size(), 600u);
    text.resize(500);
    ASSERT_EQ(text.back().rfind("Elapse ", 0), 0u) << text.back();
    std::string& crashing = text.back();
    crashing =
        crashing.substr(0, crashing.find(" ->")) + " raised 0xc0000005 (an access violation)";
    const Outcome o = cli.run({"replay", "-q", cli.file("raised.rec", join(text))});
    EXPECT_EQ(o.status, 1) << o.err << o.out;
    // The lines before the cut but the first and the header's two.
    EXPECT_NE(o.out.find("496 of 496 calls and "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  the recording ends with Elapse on line 500 raising an access violation "
                         "(0xc0000005): every call before it replayed, that one not\n"),
              std::string::npos)
        << o.out;
    // Nothing comes after it.
    text.push_back("Dispose");
    const Outcome after = cli.run({"replay", "-q", cli.file("after.rec", join(text))});
    EXPECT_EQ(after.status, 2);
    EXPECT_NE(after.err.find(":501: a line after the call that raised an exception on line 500"),
              std::string::npos)
        << after.err;
}

// A recording whose drive was not ended says so; one saved with a UTF-8 mark
// is read.
TEST(ReplayCommandLine, ARecordingWithoutDisposeSaysSoAndAMarkIsRead) {
    const CommandLine cli("simhost-rec-");
    const std::string whole = recordRollback(cli);
    std::vector<std::string> text = lines(readFile(whole));
    ASSERT_EQ(text.back(), "Dispose");
    const Outcome marked =
        cli.run({"replay", "-q", cli.file("marked.rec", "\xEF\xBB\xBF" + join(text))});
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(marked.out.find("without Dispose"), std::string::npos) << marked.out;
    text.pop_back();
    const Outcome o = cli.run({"replay", "-q", cli.file("undisposed.rec", join(text))});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("every result and entry as recorded\n  the recording ends without "
                         "Dispose: the drive it holds was not ended"),
              std::string::npos)
        << o.out;
}

TEST(ReplayCommandLine, AMissingOrUnnamedRecordingIsExitTwo) {
    const CommandLine cli("simhost-rec-");
    const Outcome o = cli.run({"replay", "/nonexistent/r.rec"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "simhost: /nonexistent/r.rec: cannot read the recording\n");
    const Outcome none = cli.run({"replay"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("recording is required"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace simhost
