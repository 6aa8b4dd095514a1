// The DLL port's two ways of running: call by call from here, and the whole
// run in the helper. Both must give what the built-in plug-in gives, frame for
// frame, and both must report a fault with its call and frame. And the memory
// the helper hands the plug-in: the arrays guarded wherever they are placed,
// and what it gets uninitialised filled when asked.
#include "simhost/transport/dll_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simhost/recordings/recording.h"
#include "simhost/run/run.h"
#include "simhost/scenario/scenario_file.h"
#include "simhost/transport/channel/channel_client.h"
#include "simhost/transport/dll/pe_header.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace simhost {
namespace {

struct Frames : RunListener {
    void onFrame(const FrameRecord& f) override { frames.push_back(f); }
    std::vector<FrameRecord> frames;
};

DllOptions options() {
    DllOptions o;
    o.helper32 = ATS_TEST_WIN32_DIR "/ats_dll_host.exe";
    o.helper64 = ATS_TEST_WIN64_DIR "/ats_dll_host64.exe";
    o.timeoutMs = 2000;
    return o;
}

void expectSameFrames(const std::vector<FrameRecord>& got, const std::vector<FrameRecord>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].handles, want[i].handles) << "frame " << i;
        EXPECT_EQ(got[i].panel, want[i].panel) << "frame " << i;
        EXPECT_EQ(got[i].sound, want[i].sound) << "frame " << i;
        EXPECT_EQ(got[i].position, want[i].position) << "frame " << i;
        if (::testing::Test::HasFailure()) return;
    }
}

class DllPort : public ::testing::TestWithParam<const char*> {};

TEST_P(DllPort, CallByCallAndWholeRunGiveTheBuiltInFrames) {
    const Scenario sc = loadScenario(ATS_TEST_SCENARIOS "/station_stop.toml");
    Frames builtIn;
    auto core = makeBuiltInPlugin();
    runScenario(sc, *core, builtIn);

    Frames callByCall;
    auto dll = makeDllPlugin(GetParam(), options());
    runScenario(sc, *dll, callByCall);
    expectSameFrames(callByCall.frames, builtIn.frames);

    Frames whole;
    auto again = makeDllPlugin(GetParam(), options());
    again->runWhole(sc, whole);
    expectSameFrames(whole.frames, builtIn.frames);
}

TEST_P(DllPort, CallByCallReportsAFaultWithItsCallAndFrame) {
    const Scenario sc = loadScenario(ATS_TEST_SCENARIOS "/demo.toml");
    const std::string dll = std::string(GetParam())
                                .replace(std::string(GetParam()).rfind('/'), std::string::npos,
                                         "/faulty/fault_crash.dll");
    auto port = makeDllPlugin(dll, options());
    Frames frames;
    try {
        runScenario(sc, *port, frames);
        FAIL() << "the crash went unreported";
    } catch (const PluginFailure& e) {
        EXPECT_NE(std::string(e.what()).find("Elapse on frame 100 raised an access violation"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(frames.frames.size(), 100u);
}

// A recording that holds every call kind, and entries that the host changed
// in both arrays (beyond the slots the plug-in writes, so they must come back
// as handed in), replays through the DLL call by call as it was recorded.
TEST_P(DllPort, ARecordingOfEveryCallReplaysThroughTheDll) {
    const test_support::TempFolder folder("dll-port-every-call-");
    const std::string rec = (folder / "every-call.rec").string();
    constexpr int panelEntries = 16, soundEntries = 12;
    {
        std::ofstream out(rec, std::ios::binary);
        auto core = makeBuiltInPlugin();
        const auto port = makeRecordingPort(*core, out, panelEntries, soundEntries);
        port->Load();
        port->GetPluginVersion();
        port->SetVehicleSpec(VehicleSpec{8, 0, 4, 0, 0});
        port->Initialize(0);
        port->SetReverser(1);
        port->SetPower(0);
        port->SetBrake(0);
        port->DoorOpen();
        port->DoorClose();
        std::int32_t panel[panelEntries] = {}, sound[soundEntries] = {};
        for (int f = 0; f < 300; ++f) {
            if (f == 10) port->SetBeaconData(BeaconData{0, 0, 0, 0});
            if (f == 12) port->SetBeaconData(BeaconData{1, 0, 0, 0});
            if (f == 40) port->KeyDown(3);
            if (f == 41) port->KeyUp(3);
            if (f == 50) port->HornBlow(1);
            if (f == 60) port->SetSignal(2);
            if (f == 70) port->SetPower(2);
            // On frames of their own, so that each array's change must cross.
            if (f % 50 == 5) panel[14] = f;
            if (f % 50 == 30) sound[10] = f % 3 - 1;
            port->Elapse(VehicleState{{0, 0}, 60.0f, 28800000 + 16 * f, {0, 0, 0, 0, 0, 0}}, panel,
                         sound);
        }
        port->Dispose();
    }
    const RecordingSummary summary = checkRecording(rec);
    DllOptions o = options();
    o.panelEntries = summary.replayPanelEntries();
    o.soundEntries = summary.replaySoundEntries();
    auto dll = makeDllPlugin(GetParam(), o);
    RunListener quiet;
    std::ostringstream report;
    const ReplayResult result = replayRecording(rec, summary, *dll, quiet, report);
    EXPECT_FALSE(result.diverged) << report.str();
    EXPECT_EQ(result.calls, summary.calls);
    EXPECT_EQ(result.frames, 300);
}

// A run recorded through a DLL that crashes (as simhost --record and a live
// drive record it): the recording ends with the call that raised, named as
// the failure names it, though a DLL's port makes KeyDown only with the
// next Elapse; the replay of it says so.
TEST_P(DllPort, ARecordingOfACrashingRunEndsWithTheCallThatRaised) {
    const struct {
        const char* dll;
        const char* failure;  // what the run's failure says
        const char* last;     // the recording's last line begins so
        const char* ends;     // and its replay says
    } cases[] = {
        {"fault_crash.dll", "Elapse on frame 100 raised an access violation", "Elapse ",
         "the recording ends with Elapse on line "},
        {"fault_crashinkeydown.dll", "KeyDown on frame 1938 raised an access violation",
         "KeyDown 3 raised 0xc0000005 (an access violation)",
         "the recording ends with KeyDown on line "},
    };
    const Scenario sc = loadScenario(ATS_TEST_SCENARIOS "/demo.toml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dll);
        std::string dll = GetParam();
        dll.replace(dll.rfind('/'), std::string::npos, std::string("/faulty/") + c.dll);
        const test_support::TempFolder folder("dll-port-crash-recorded-");
        const std::string rec = (folder / "crash.rec").string();
        {
            std::ofstream out(rec, std::ios::binary);
            auto port = makeDllPlugin(dll, options());
            const auto recording =
                makeRecordingPort(*port, out, sc.hostPanelEntries, sc.hostSoundEntries);
            RunListener quiet;
            try {
                runScenario(sc, *recording, quiet);
                ADD_FAILURE() << "the crash went unreported";
            } catch (const PluginFailure& e) {
                EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
            }
        }
        std::istringstream text(test_support::readFile(rec));
        std::string line, last;
        while (std::getline(text, line)) last = line;
        EXPECT_EQ(last.rfind(c.last, 0), 0u) << last;
        EXPECT_NE(last.find(" raised 0xc0000005 (an access violation)"), std::string::npos) << last;
        const RecordingSummary summary = checkRecording(rec);
        const std::optional<RecordingEnd> end = recordingEnd(summary);
        ASSERT_TRUE(end);
        EXPECT_NE(end->sentence.find(c.ends), std::string::npos) << end->sentence;
    }
}

// The plug-in's entry after this many frames of a plain drive, the DLL's
// uninitialised memory filled with the options' byte.
std::int32_t entryAfter(const std::string& dll, int fill, int entry, int frames) {
    DllOptions o = options();
    o.uninitialisedFill = fill;
    auto port = makeDllPlugin(dll, o);
    port->Load();
    port->SetVehicleSpec(VehicleSpec{8, 0, 4, 0, 0});
    port->Initialize(0);
    std::int32_t panel[16] = {}, sound[8] = {};
    for (int f = 0; f < frames; ++f) {
        port->Elapse(VehicleState{{0, 0}, 0.0f, 28800000 + 16 * f, {0, 0, 0, 0, 0, 0}}, panel,
                     sound);
    }
    port->Dispose();
    return panel[entry];
}

// fault_stackleftover's panel entry 13 comes from a local that nothing sets,
// fault_heapleftover's entry 12 from a block of operator new that nothing
// sets: each is the byte asked for, another byte another value, and without
// one what a plain process leaves there.
TEST_P(DllPort, TheStackAndFreshBlocksAreFilledWithTheByteAskedAndOnlyThen) {
    const std::string dir =
        std::string(GetParam()).substr(0, std::string(GetParam()).rfind('/')) + "/faulty/";
    for (const auto& [dll, entry] :
         {std::pair{"fault_stackleftover.dll", 13}, std::pair{"fault_heapleftover.dll", 12}}) {
        EXPECT_EQ(entryAfter(dir + dll, 0x7F, entry, 102), 0x7F7F7F7F) << dll;
        EXPECT_EQ(entryAfter(dir + dll, 0x11, entry, 102), 0x11111111) << dll;
        EXPECT_EQ(entryAfter(dir + dll, 0x00, entry, 102), 0) << dll;
        const std::int32_t plain = entryAfter(dir + dll, -1, entry, 102);
        EXPECT_NE(plain, 0x7F7F7F7F) << dll;
        EXPECT_NE(plain, 0x11111111) << dll;
    }
}

// The helper's arrays move when the host hands it other sizes, each placed at
// the end of its pages with its guards on both sides wherever it is:
// fault_underrun, handed arrays of five sizes in turn (as large as its own
// at least), answers a hundred frames with no overrun (its guards are whole
// after every move), and then, on a beacon of -1, writes before the start of
// the panel array, which is found there too.
TEST_P(DllPort, TheArraysMoveWithTheirSizesGuardedOnBothSides) {
    const std::string dll = std::string(GetParam()).substr(0, std::string(GetParam()).rfind('/')) +
                            "/faulty/fault_underrun.dll";
    ChannelClient c(dll, options(), helperFor(dll, options()),
                    dllEdition(dll) == DllEdition::Win64);
    c.send(channel::OpLoad);
    c.sendRecord(channel::OpSetVehicleSpec, VehicleSpec{8, 0, 4, 0, 0});
    c.send(channel::OpInitialize, {0});
    std::uint32_t frame = 0;
    const auto elapse = [&](int panelCount, int soundCount) {
        std::uint32_t args[channel::elapseArgWords] = {};
        const VehicleState state{
            {0, 0}, 0.0f, 28800000 + 16 * static_cast<std::int32_t>(frame), {0, 0, 0, 0, 0, 0}};
        std::memcpy(args, &state, sizeof state);
        args[channel::stateWords] = static_cast<std::uint32_t>(panelCount);
        args[channel::stateWords + 1] = static_cast<std::uint32_t>(soundCount);
        args[channel::stateWords + 2] = 1;  // the arrays follow
        const std::uint32_t seq = c.sendRecord(channel::OpElapse, args);
        const std::vector<std::int32_t> panel(static_cast<std::size_t>(panelCount), 0);
        const std::vector<std::int32_t> sound(static_cast<std::size_t>(soundCount), -10000);
        c.append(panel.data(), 4 * panel.size());
        c.append(sound.data(), 4 * sound.size());
        std::vector<std::uint32_t> payload;
        c.receive(channel::OpElapse, seq, payload);
        c.setFrame(++frame);
    };
    const int sizes[][2] = {{16, 8}, {1000, 300}, {4096, 4096}, {16, 8}, {255, 9}};
    for (int f = 0; f < 100; ++f) elapse(sizes[f % 5][0], sizes[f % 5][1]);
    c.sendRecord(channel::OpSetBeaconData, BeaconData{0, -1, 0, -1});
    try {
        elapse(1000, 300);
        FAIL() << "the write before the panel array went unseen";
    } catch (const PluginFailure& e) {
        ASSERT_TRUE(e.overrun().has_value()) << e.what();
        EXPECT_FALSE(e.overrun()->sound);
        EXPECT_EQ(e.overrun()->entry, -1);
        EXPECT_NE(std::string(e.what()).find(
                      "Elapse on frame 100 wrote before the panel array: entry -1 of an array "
                      "of 1000"),
                  std::string::npos)
            << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, DllPort,
                         ::testing::Values(ATS_TEST_WIN32_DIR "/ats.dll",
                                           ATS_TEST_WIN64_DIR "/ats64.dll"),
                         [](const auto& info) { return info.index == 0 ? "win32" : "win64"; });

// The helper made ready before a plug-in's time counts (prepareHelper):
// started with no plug-in loaded, so a DLL that cannot load does not stop it.
TEST(PreparedHelper, LoadsNoPluginSoADllThatCannotLoadStillHasItsHelperReady) {
    for (const char* dir : {ATS_TEST_WIN32_DIR, ATS_TEST_WIN64_DIR}) {
        const std::string dll = std::string(dir) + "/faulty/fault_dllmainfails.dll";
        EXPECT_NO_THROW(prepareHelper(dll, options())) << dll;
        EXPECT_THROW(makeDllPlugin(dll, options()), PluginFailure) << dll;
    }
}

TEST(PreparedHelper, AMissingHelperIsNoFindingAgainstTheDll) {
    DllOptions o = options();
    o.helper32 = ATS_TEST_WIN32_DIR "/no_such_folder/ats_dll_host.exe";
    try {
        prepareHelper(ATS_TEST_WIN32_DIR "/ats.dll", o);
        ADD_FAILURE() << "a missing helper was prepared";
    } catch (const PluginFailure& e) {
        EXPECT_EQ(e.kind(), PluginFailure::Kind::Unusable) << e.what();
    }
}

}  // namespace
}  // namespace simhost
