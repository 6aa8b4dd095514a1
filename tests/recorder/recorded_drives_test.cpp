// The recorder DLL driven call by call under Wine, as a simulator drives it,
// in a vehicle folder of the test's own: the recorder, the plug-in and the
// settings naming it and a folder for the recordings. What the recorder
// writes is compared with what simhost's recording port writes of the same
// calls, and replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ground/arithmetic.h"
#include "simhost/recordings/recording.h"
#include "simhost/transport/dll_port.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace simhost {
namespace {

namespace fs = std::filesystem;

struct Edition {
    const char* name;
    const char* dir;       // the build's folder
    const char* recorder;  // the recorder's file there
    const char* plugin;    // the plug-in's
};
// In a test's name and in a failure, an edition is its name.
void PrintTo(const Edition& e, std::ostream* out) {
    *out << e.name;
}
const Edition editions[] = {
    {"win32", ATS_TEST_WIN32_DIR, "ats_recorder.dll", "ats.dll"},
    {"win64", ATS_TEST_WIN64_DIR, "ats64_recorder.dll", "ats64.dll"},
};

// A vehicle's folder: the recorder set to forward to `plugin` (a file of the
// edition's build folder, or of its faulty/), its recordings in recordings/.
class Vehicle {
  public:
    Vehicle(const Edition& e, const std::string& test, const std::string& plugin)
        : folder_("ats-recorder-" + test + "-" + e.name + "-") {
        fs::create_directories(folder_ / "recordings");
        fs::copy_file(fs::path(e.dir) / e.recorder, folder_ / e.recorder);
        fs::copy_file(fs::path(e.dir) / plugin, folder_ / fs::path(plugin).filename());
        folder_.write(
            fs::path(e.recorder).replace_extension(".ini"),
            "plugin = " + fs::path(plugin).filename().string() + "\noutput = recordings\n");
        DllOptions o;
        o.helper32 = ATS_TEST_WIN32_DIR "/ats_dll_host.exe";
        o.helper64 = ATS_TEST_WIN64_DIR "/ats_dll_host64.exe";
        o.timeoutMs = 2000;
        port_ = makeDllPlugin((folder_ / e.recorder).string(), o);
    }
    PluginPort& recorder() { return *port_; }
    // Ends the helper's process, and with it the recorder.
    void unload() { port_.reset(); }

    // The recordings the recorder wrote, their text, in no order.
    std::vector<std::string> recordings() const {
        std::vector<std::string> texts;
        for (const auto& f : fs::directory_iterator(folder_ / "recordings"))
            texts.push_back(test_support::readFile(f.path()));
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    // A file of the folder, for a replay.
    std::string file(const std::string& name, const std::string& text) const {
        return folder_.write(name, text);
    }

  private:
    test_support::TempFolder folder_;
    std::unique_ptr<PluginPort> port_;
};

// A short drive: the start, frames at 72 km/h with the clock stepping by
// each of `steps` in turn, a pair of beacons and a key among them, the end.
void drive(PluginPort& plugin, const std::vector<std::int32_t>& steps, float speed) {
    plugin.Load();
    plugin.SetVehicleSpec(VehicleSpec{8, 0, 4, 0, 0});
    plugin.Initialize(0);
    plugin.SetReverser(1);
    plugin.SetBrake(0);
    std::int32_t panel[ats::loading::hostPanelEntries] = {};
    std::int32_t sound[ats::loading::hostSoundEntries] = {};
    std::int32_t time = 28800000;
    VehicleState state{};
    state.speed = speed;
    for (std::size_t i = 0; i <= steps.size(); ++i) {
        if (i == 2) plugin.SetBeaconData(BeaconData{0, 0, 0, 0});
        if (i == 3) plugin.SetBeaconData(BeaconData{1, 0, 0, 0});
        if (i == 4) plugin.KeyDown(3);
        if (i == 5) plugin.KeyUp(3);
        state.time = time;
        plugin.Elapse(state, panel, sound);
        if (i < steps.size()) time = ats::wrappingAdd(time, steps[i]);
    }
    plugin.Dispose();
}

// The recordings replay in turn into one built-in plug-in, each with every
// result as recorded.
void expectReplay(const std::vector<std::string>& paths) {
    const auto core = makeBuiltInPlugin();
    for (const std::string& path : paths) {
        const RecordingSummary summary = checkRecording(path);
        RunListener quiet;
        std::ostringstream report;
        const ReplayResult r = replayRecording(path, summary, *core, quiet, report);
        EXPECT_FALSE(r.diverged) << path << ":\n" << report.str();
        EXPECT_EQ(r.calls, summary.calls) << path;
        EXPECT_TRUE(summary.disposed) << path;
    }
}

class RecordedDrives : public ::testing::TestWithParam<Edition> {
  protected:
    // The header the recorder writes of the edition's plug-in `plugin`, set
    // as Vehicle sets it: the plug-in as the settings name it, the recorder's
    // edition.
    static std::vector<std::string> header(const std::string& plugin) {
        const bool wide = std::string(GetParam().name) == "win64";
        return {"plugin: " + plugin, wide ? "edition: 64-bit DLL" : "edition: 32-bit DLL"};
    }
};

// Frames where the clock stands still (a step of 0 ms), one and two in a
// row, among the beacons: the recorder writes what simhost's recording port
// writes, "+0", and it replays.
TEST_P(RecordedDrives, AFrameOfNoTimeIsRecordedAsSimhostRecordsItAndReplays) {
    Vehicle vehicle(GetParam(), "no-time", GetParam().plugin);
    std::ostringstream bySimhost;
    {
        const auto port =
            makeRecordingPort(vehicle.recorder(), bySimhost, 16, 8, ats::recording::latestVersion,
                              Flushing::EachFrame, header(GetParam().plugin));
        drive(*port, {16, 0, 16, 0, 0, 16, 16}, 72.0f);
    }
    vehicle.unload();
    const std::vector<std::string> byRecorder = vehicle.recordings();
    ASSERT_EQ(byRecorder.size(), 1u);
    EXPECT_EQ(byRecorder[0], bySimhost.str());
    EXPECT_NE(bySimhost.str().find("\nElapse +0 72 "), std::string::npos) << bySimhost.str();
    expectReplay({vehicle.file("by-recorder.rec", byRecorder[0])});
}

// Load ... Dispose, then Load again in the same process, as a simulator does
// when the train is loaded again: two recordings, each the drive it holds.
// The first replays into a plug-in just loaded; the second into the plug-in
// that the first left, as it was recorded (the plug-in keeps its clock and
// handles from one Load to the next, host/plugin.h).
TEST_P(RecordedDrives, TwoDrivesInOneProcessGiveTwoRecordingsThatBothReplay) {
    Vehicle vehicle(GetParam(), "two-drives", GetParam().plugin);
    std::ostringstream first, second;
    {
        const auto port =
            makeRecordingPort(vehicle.recorder(), first, 16, 8, ats::recording::latestVersion,
                              Flushing::EachFrame, header(GetParam().plugin));
        drive(*port, {16, 16, 16, 16, 16, 16}, 72.0f);
    }
    {
        const auto port =
            makeRecordingPort(vehicle.recorder(), second, 16, 8, ats::recording::latestVersion,
                              Flushing::EachFrame, header(GetParam().plugin));
        drive(*port, {16, 16, 16, 16, 16, 16, 16, 16}, 40.5f);
    }
    vehicle.unload();
    std::vector<std::string> bySimhost = {first.str(), second.str()};
    std::sort(bySimhost.begin(), bySimhost.end());
    const std::vector<std::string> byRecorder = vehicle.recordings();
    ASSERT_EQ(byRecorder.size(), 2u);
    EXPECT_EQ(byRecorder, bySimhost);
    const std::string firstFile = vehicle.file("first.rec", first.str());
    const std::string secondFile = vehicle.file("second.rec", second.str());
    expectReplay({firstFile});
    expectReplay({firstFile, secondFile});
}

// A plug-in that never returns from Load: the recording holds the first line
// and Load's, cut where the call began, and the replay says so.
TEST_P(RecordedDrives, APluginThatHangsInLoadLeavesTheHeaderAndTheLoadLine) {
    Vehicle vehicle(GetParam(), "hang-in-load", "faulty/fault_hanginload.dll");
    // The port waits for the answer of a call with a result.
    EXPECT_THROW(
        {
            vehicle.recorder().Load();
            vehicle.recorder().GetPluginVersion();
        },
        PluginFailure);
    vehicle.unload();
    const std::vector<std::string> byRecorder = vehicle.recordings();
    ASSERT_EQ(byRecorder.size(), 1u);
    const std::vector<std::string> named = header("fault_hanginload.dll");
    EXPECT_EQ(byRecorder[0],
              "ats-recording 2 panel=16 sound=8\n# " + named[0] + "\n# " + named[1] + "\nLoad");
    const RecordingSummary summary =
        checkRecording(vehicle.file("hang-in-load.rec", byRecorder[0]));
    EXPECT_EQ(summary.calls, 0);
    EXPECT_EQ(summary.cutAtLine, 4);
    EXPECT_EQ(summary.cutCall, "Load");
}

INSTANTIATE_TEST_SUITE_P(Editions, RecordedDrives, ::testing::ValuesIn(editions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simhost
