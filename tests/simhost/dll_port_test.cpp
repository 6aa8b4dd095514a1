// The DLL port's two ways of running: call by call from here, and the whole
// run in the helper. Both must give what the built-in plug-in gives, frame for
// frame, and both must report a fault with its call and frame.
#include "simhost/transport/dll_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simhost/recordings/recording.h"
#include "simhost/run/run.h"
#include "simhost/scenario/scenario_file.h"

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
    runScenarioHere(sc, *dll, callByCall);
    expectSameFrames(callByCall.frames, builtIn.frames);

    Frames whole;
    auto again = makeDllPlugin(GetParam(), options());
    runScenario(sc, *again, whole);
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
        runScenarioHere(sc, *port, frames);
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
    const std::string rec = (std::filesystem::temp_directory_path() /
                             ("dll-port-every-call-" + std::to_string(::getpid()) + ".rec"))
                                .string();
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
    std::filesystem::remove(rec);
    EXPECT_FALSE(result.diverged) << report.str();
    EXPECT_EQ(result.calls, summary.calls);
    EXPECT_EQ(result.frames, 300);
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
