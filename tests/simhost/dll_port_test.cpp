// The DLL port's two ways of running: call by call from here, and the whole
// run in the helper. Both must give what the built-in plug-in gives, frame for
// frame, and both must report a fault with its call and frame.
#include "simhost/transport/dll_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

INSTANTIATE_TEST_SUITE_P(Editions, DllPort,
                         ::testing::Values(ATS_TEST_WIN32_DIR "/ats.dll",
                                           ATS_TEST_WIN64_DIR "/ats64.dll"),
                         [](const auto& info) { return info.index == 0 ? "win32" : "win64"; });

}  // namespace
}  // namespace simhost
