// The per-frame cost of the plug-in, beside a floor measured in the same run,
// and the replacement host's closed loop beside it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/steady_state.h"
#include "host/cab_layout.h"
#include "loading/host_arrays.h"
#include "simhost/recordings/recording.h"
#include "simhost/run/run.h"
#include "simhost/scenario/action_kinds.h"
#include "simhost/transport/dll_port.h"
#include "simhost/validation/validation.h"

namespace {

void Elapse(benchmark::State& state) {
    ats::bench::SteadyState s;
    for (auto _ : state) {
        ats::binding::Handles out = s.frame();
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Elapse);

// What any frame must do at least: hand back three handle outputs and write
// the seventeen panel and sound entries.
void Floor(benchmark::State& state) {
    std::int32_t panel[ats::loading::hostPanelEntries] = {};
    std::int32_t sound[ats::loading::hostSoundEntries] = {};
    std::int32_t n = 0;
    for (auto _ : state) {
        ++n;
        ats::binding::Handles out{n, n + 1, n + 2};
        for (int i = 0; i < ats::cab::panelSize; ++i) panel[i] = n + i;
        for (const auto* slot : ats::cab::soundByIndex) {
            if (slot) sound[slot->index] = n - slot->index;
        }
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(panel);
        benchmark::DoNotOptimize(sound);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Floor);

struct Silent : simhost::RunListener {};

// An hour of driving on a line with a timed-check pair and a stop-approach
// beacon every kilometre, no output.
simhost::Scenario longRun(std::int32_t seconds) {
    simhost::Scenario s;
    s.file = "bench";
    s.vehicle.acceleration = {1.0, 1.8, 2.5, 3.0};
    s.vehicle.deceleration = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0};
    s.start.speed = 60.0;
    for (int km = 1; km < 2000; ++km) {
        s.beacons.push_back({km * 1000.0, 0, 0, 0, "", 0});
        s.beacons.push_back({km * 1000.0 + 20.0, 1, 0, 0, "", 0});
        s.beacons.push_back({km * 1000.0 + 30.0, 8, 0, 900, "", 0});
    }
    s.end.whens = {simhost::When::at(seconds * 1000)};
    return s;
}

void ClosedLoopFrames(benchmark::State& state) {
    const simhost::Scenario s = longRun(3600);
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto plugin = simhost::makeBuiltInPlugin();
        Silent silent;
        frames += simhost::runScenario(s, *plugin, silent).frames;
    }
    state.SetItemsProcessed(frames);
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ClosedLoopFrames)->Unit(benchmark::kMillisecond);

// A run of this many seconds of the line through a real DLL under Wine, the
// helper started once (its start-up is not a frame's cost), made by run:
// the whole run next to the DLL, or call by call. Skipped when the Windows
// build is missing.
template <class Run>
void framesThroughDll(benchmark::State& state, const char* dll, int seconds, Run run) {
    simhost::DllOptions options;
    options.helper32 = ATS_BENCH_WIN32_DIR "/ats_dll_host.exe";
    options.helper64 = ATS_BENCH_WIN64_DIR "/ats_dll_host64.exe";
    std::unique_ptr<simhost::DllPort> plugin;
    try {
        plugin = simhost::makeDllPlugin(dll, options);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        for (auto _ : state) {
        }
        return;
    }
    const simhost::Scenario s = longRun(seconds);
    std::int64_t frames = 0;
    for (auto _ : state) {
        Silent silent;
        frames += run(s, *plugin, silent).frames;
    }
    state.SetItemsProcessed(frames);
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same hour through a real DLL, the whole run next to it.
void ClosedLoopFramesThroughDll(benchmark::State& state, const char* dll) {
    framesThroughDll(state, dll, 3600,
                     [](const simhost::Scenario& s, simhost::DllPort& plugin,
                        simhost::RunListener& listener) { return plugin.runWhole(s, listener); });
}
BENCHMARK_CAPTURE(ClosedLoopFramesThroughDll, ats_dll, ATS_BENCH_WIN32_DIR "/ats.dll")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ClosedLoopFramesThroughDll, ats64_dll, ATS_BENCH_WIN64_DIR "/ats64.dll")
    ->Unit(benchmark::kMillisecond);

// Ten minutes of the same line through a real DLL call by call, as a replay
// and the validator drive it: every frame a request and its reply.
void CallByCallFramesThroughDll(benchmark::State& state, const char* dll) {
    framesThroughDll(state, dll, 600, [](auto&... a) { return simhost::runScenario(a...); });
}
BENCHMARK_CAPTURE(CallByCallFramesThroughDll, ats_dll, ATS_BENCH_WIN32_DIR "/ats.dll")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CallByCallFramesThroughDll, ats64_dll, ATS_BENCH_WIN64_DIR "/ats64.dll")
    ->Unit(benchmark::kMillisecond);

// The CPU time, user and system, in seconds: this process's
// (RUSAGE_SELF), or its children's that have ended (RUSAGE_CHILDREN).
double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// simhost validate of a DLL at the strictness of the benchmark's argument,
// the helper started for each drive as the validator does; the checks that
// did not pass are counted. The host's CPU time (this process's) beside the
// wall-clock time shows how it waits for the helper: host_cpu_share is their
// ratio; helper_cpu_s the helpers' CPU time.
int validateDll(benchmark::State& state, const char* dll) {
    simhost::validation::Options o;
    o.dll = dll;
    o.dllOptions.helper32 = ATS_BENCH_WIN32_DIR "/ats_dll_host.exe";
    o.dllOptions.helper64 = ATS_BENCH_WIN64_DIR "/ats_dll_host64.exe";
    o.strictness = static_cast<int>(state.range(0));
    int failed = 0;
    double host = 0.0, helpers = 0.0, wall = 0.0;
    for (auto _ : state) {
        const double hostBefore = cpuSeconds(RUSAGE_SELF);
        const double helpersBefore = cpuSeconds(RUSAGE_CHILDREN);
        const auto start = std::chrono::steady_clock::now();
        try {
            simhost::validation::validate(o, [&](const simhost::validation::CheckResult& r) {
                failed += r.outcome != simhost::validation::CheckResult::Outcome::Passed;
            });
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        host += cpuSeconds(RUSAGE_SELF) - hostBefore;
        helpers += cpuSeconds(RUSAGE_CHILDREN) - helpersBefore;
    }
    state.counters["host_cpu_s"] = host;
    state.counters["helper_cpu_s"] = helpers;
    state.counters["host_cpu_share"] = wall > 0 ? host / wall : 0.0;
    state.counters["not_passed"] = failed;
    return failed;
}

// ats.dll, which passes every check (its goals: under 10 s at 5, 2 minutes
// at 10).
void ValidateAtStrictness(benchmark::State& state) {
    if (validateDll(state, ATS_BENCH_WIN32_DIR "/ats.dll") > 0)
        state.SkipWithError("ats.dll failed a check");
}
BENCHMARK(ValidateAtStrictness)->Arg(5)->Arg(10)->Unit(benchmark::kSecond)->Iterations(1);

// fault_slowelapse, whose every Elapse sleeps 5 ms: the validator's budget
// shortens its drives of random calls, and the host sleeps while it waits.
// It fails real time, from strictness 6 on.
void ValidateSlowElapse(benchmark::State& state) {
    validateDll(state, ATS_BENCH_WIN32_DIR "/faulty/fault_slowelapse.dll");
}
BENCHMARK(ValidateSlowElapse)->Arg(5)->Arg(10)->Unit(benchmark::kSecond)->Iterations(1);

void TwentyFourHoursAt60Fps(benchmark::State& state) {
    simhost::Scenario s = longRun(24 * 3600);
    for (auto _ : state) {
        auto plugin = simhost::makeBuiltInPlugin();
        Silent silent;
        benchmark::DoNotOptimize(simhost::runScenario(s, *plugin, silent).frames);
    }
}
BENCHMARK(TwentyFourHoursAt60Fps)->Unit(benchmark::kSecond)->Iterations(1);

// Four hours with a key press every second: 14 400 actions and as many
// expectations, which a run takes in order rather than rescanning each frame.
void FourHoursOfKeyPresses(benchmark::State& state) {
    simhost::Scenario s = longRun(4 * 3600);
    for (std::int32_t second = 0; second < 4 * 3600; ++second) {
        simhost::Action a;
        a.when = simhost::When::at(second * 1000);
        a.steps = {{&simhost::actionKind("key"), 5}};
        s.actions.push_back(a);
        simhost::Expectation e;
        e.when = simhost::When::at(second * 1000 + 500);
        e.checks = {simhost::Check{simhost::Output::Panel, 4, (second + 1) % 10}};
        s.expectations.push_back(e);
    }
    for (auto _ : state) {
        auto plugin = simhost::makeBuiltInPlugin();
        Silent silent;
        const simhost::RunResult r = simhost::runScenario(s, *plugin, silent);
        if (!r.failures.empty()) state.SkipWithError("an expectation failed");
        benchmark::DoNotOptimize(r.frames);
    }
}
BENCHMARK(FourHoursOfKeyPresses)->Unit(benchmark::kMillisecond);

// The size of a two-hour drive's recording (the hour's run above, twice as
// long), in each version of the format: version 2 writes what changed.
struct CountingBuffer : std::streambuf {
    std::int64_t bytes = 0;
    int overflow(int c) override {
        ++bytes;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        bytes += n;
        return n;
    }
};
void RecordingOfTwoHours(benchmark::State& state) {
    const simhost::Scenario s = longRun(2 * 3600);
    const int version = static_cast<int>(state.range(0));
    std::int64_t bytes = 0, frames = 0;
    for (auto _ : state) {
        auto plugin = simhost::makeBuiltInPlugin();
        CountingBuffer buffer;
        std::ostream out(&buffer);
        const auto recording = simhost::makeRecordingPort(
            *plugin, out, ats::loading::hostPanelEntries, ats::loading::hostSoundEntries, version);
        Silent silent;
        frames = simhost::runScenario(s, *recording, silent).frames;
        bytes = buffer.bytes;
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(RecordingOfTwoHours)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// What users run, end to end: the program itself, started as a user starts
// it, on files written to a folder of the benchmark's own (removed at exit).
class UsersFiles {
  public:
    UsersFiles() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/ats-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        // The bundled demo, ended twelve hours after its start.
        std::ifstream in(ATS_BENCH_SCENARIOS "/demo.toml");
        std::stringstream text;
        text << in.rdbuf();
        std::string demo = text.str();
        const std::string end = "[end]\ntime = \"08:01:10\"";
        const std::size_t at = demo.find(end);
        if (at == std::string::npos) std::abort();
        demo.replace(at, end.size(), "[end]\ntime = \"20:00:00\"");
        std::ofstream(demo12()) << demo;
        // A suite of a hundred files: the demo as it is, a hundred times.
        std::filesystem::create_directories(suite());
        for (int i = 0; i < 100; ++i) {
            std::ofstream(suite() + "/demo" + std::to_string(i) + ".toml") << text.str();
        }
    }
    ~UsersFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string demo12() const { return dir_ + "/demo-12h.toml"; }
    std::string suite() const { return dir_ + "/suite"; }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
};

const UsersFiles& usersFiles() {
    static const UsersFiles files;
    return files;
}

// The program with these arguments, its output thrown away: false unless it
// exits 0.
bool runProgram(std::vector<std::string> args) {
    args.insert(args.begin(), SIMHOST);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, SIMHOST, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The DLL of the argument's edition, or none (the built-in plug-in).
std::vector<std::string> pluginArgs(std::int64_t edition) {
    if (edition == 32) return {"--plugin", ATS_BENCH_WIN32_DIR "/ats.dll"};
    if (edition == 64) return {"--plugin", ATS_BENCH_WIN64_DIR "/ats64.dll"};
    return {};
}

bool haveEdition(std::int64_t edition) {
    return edition == 0 || std::filesystem::exists(pluginArgs(edition)[1]);
}

// simhost --quiet on twelve hours of the demo (2 700 001 frames), natively
// (0) and through ats.dll (32) and ats64.dll (64), Wine's start included.
void ProgramOnTwelveHoursOfTheDemo(benchmark::State& state) {
    if (!haveEdition(state.range(0))) {
        state.SkipWithError("the DLL is not built");
        return;
    }
    std::vector<std::string> args = {"--quiet", usersFiles().demo12()};
    for (const std::string& a : pluginArgs(state.range(0))) args.push_back(a);
    for (auto _ : state) {
        if (!runProgram(args)) state.SkipWithError("simhost did not exit 0");
    }
}
BENCHMARK(ProgramOnTwelveHoursOfTheDemo)
    ->Arg(0)
    ->Arg(32)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// simhost test on a hundred files of the demo through ats.dll, with 4 jobs:
// a helper started for each file.
void SuiteOfAHundredFiles(benchmark::State& state) {
    if (!haveEdition(32)) {
        state.SkipWithError("ats.dll is not built");
        return;
    }
    for (auto _ : state) {
        if (!runProgram({"test", "--jobs", "4", usersFiles().suite(), "--plugin",
                         ATS_BENCH_WIN32_DIR "/ats.dll"})) {
            state.SkipWithError("simhost test did not exit 0");
        }
    }
}
BENCHMARK(SuiteOfAHundredFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// simhost shrink, with 4 jobs, on the recording of a two-hour drive of ours
// (450 001 frames: three timed-check pairs at 60 km/h, each acknowledged, then
// one at 20 km/h) replayed into fault_slowpairignored, which ignores that
// slow pair's first beacon; the recording made before the timing, with
// --record. Its counters: the calls recorded and those of the recording it
// writes.
const char* const twoHourDrive =
    "title = \"Two hours: three timed-check pairs at 60 km/h, each acknowledged, then one at 20 "
    "km/h\"\n"
    "frame_ms = 16\n"
    "\n"
    "[vehicle]\n"
    "service_notches = 8\n"
    "ats_notch = 4\n"
    "acceleration = [1.0, 1.8, 2.5, 3.0]\n"
    "deceleration = [0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0]\n"
    "emergency_deceleration = 5.0\n"
    "\n"
    "[start]\n"
    "time = \"06:00:00\"\n"
    "position = 0.0\n"
    "speed = 60.0\n"
    "reverser = 1\n"
    "\n"
    "[[beacon]]\n"
    "position = 10000.0\n"
    "type = 0\n"
    "signal = 0\n"
    "[[beacon]]\n"
    "position = 10020.0\n"
    "type = 1\n"
    "\n"
    "[[beacon]]\n"
    "position = 30000.0\n"
    "type = 0\n"
    "signal = 0\n"
    "[[beacon]]\n"
    "position = 30020.0\n"
    "type = 1\n"
    "\n"
    "[[beacon]]\n"
    "position = 50000.0\n"
    "type = 0\n"
    "signal = 0\n"
    "[[beacon]]\n"
    "position = 50020.0\n"
    "type = 1\n"
    "\n"
    "[[action]]\n"
    "time = \"06:10:05\"\n"
    "key = 0\n"
    "\n"
    "[[action]]\n"
    "time = \"06:30:05\"\n"
    "key = 0\n"
    "\n"
    "[[action]]\n"
    "time = \"06:50:05\"\n"
    "key = 0\n"
    "\n"
    "[[action]]\n"
    "time = \"07:00:00\"\n"
    "brake = 1\n"
    "\n"
    "[[action]]\n"
    "time = \"07:01:20\"\n"
    "brake = 0\n"
    "\n"
    "[[beacon]]\n"
    "position = 65000.0\n"
    "type = 0\n"
    "signal = 0\n"
    "[[beacon]]\n"
    "position = 65010.0\n"
    "type = 1\n"
    "\n"
    "[end]\n"
    "time = \"08:00:00\"\n";

void ShrinkTwoHourRecording(benchmark::State& state) {
    const std::string changed = ATS_BENCH_WIN32_DIR "/faulty/fault_slowpairignored.dll";
    if (!std::filesystem::exists(changed)) {
        state.SkipWithError("fault_slowpairignored.dll is not built");
        return;
    }
    const std::string dir = usersFiles().dir();
    const std::string scenario = dir + "/two-hours.toml";
    const std::string recording = dir + "/two-hours.rec";
    const std::string shrunk = dir + "/two-hours.shrunk.rec";
    std::ofstream(scenario) << twoHourDrive;
    if (!runProgram({"--quiet", scenario, "--record", recording})) {
        state.SkipWithError("the drive was not recorded");
        return;
    }
    const auto calls = [](const std::string& path) {
        std::ifstream in(path);
        std::string line;
        std::int64_t n = -1;  // the first line is no call
        while (std::getline(in, line)) n += line.rfind('#', 0) != 0;
        return n;
    };
    for (auto _ : state) {
        if (!runProgram(
                {"shrink", recording, "--plugin", changed, "--jobs", "4", "--quiet", "-o", shrunk}))
            state.SkipWithError("simhost shrink did not exit 0");
    }
    state.counters["calls_recorded"] = static_cast<double>(calls(recording));
    state.counters["calls_shrunk"] = static_cast<double>(calls(shrunk));
}
BENCHMARK(ShrinkTwoHourRecording)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// What users run, each against the plug-in's Elapse loop over as many frames,
// measured in the same run: the machine is shared, so only ratios compare
// from run to run. Beside each, its ratio in the last release (f53c0e0),
// measured by this benchmark on the development machine (docs/performance.md).
struct UsersRun {
    const char* name;
    double frames;  // 12 hours of the demo; a hundred runs of the demo's 4376 frames
    double lastRelease;
};
const UsersRun usersRuns[] = {
    {"ProgramOnTwelveHoursOfTheDemo/0/iterations:3/real_time", 2700001, 7.5},
    {"ProgramOnTwelveHoursOfTheDemo/32/iterations:3/real_time", 2700001, 44.6},
    {"ProgramOnTwelveHoursOfTheDemo/64/iterations:3/real_time", 2700001, 30.8},
    {"SuiteOfAHundredFiles/iterations:1/real_time", 437600, 951.8},
};

// Keeps each result's time per iteration, to put them side by side.
class Reporter : public benchmark::ConsoleReporter {
  public:
    // In colour on a terminal only, so that the ratios' lines read plainly
    // in a log.
    Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            ns[r.benchmark_name()] =
                r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
            if (r.benchmark_name() == "ClosedLoopFrames") {
                frameNs = r.counters.at("ns_per_frame").value * 1e9;
            }
            if (r.benchmark_name().rfind("ClosedLoopFramesThroughDll", 0) == 0 ||
                r.benchmark_name().rfind("CallByCallFramesThroughDll", 0) == 0) {
                dllFrameNs[r.benchmark_name()] = r.counters.at("ns_per_frame").value * 1e9;
            }
            if (r.benchmark_name().rfind("RecordingOfTwoHours", 0) == 0) {
                recordingMB[r.benchmark_name()] = r.counters.at("MB").value;
            }
        }
    }
    std::map<std::string, double> ns;
    double frameNs = 0;
    std::map<std::string, double> dllFrameNs;
    std::map<std::string, double> recordingMB;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto elapse = reporter.ns.find("Elapse");
    const auto floor = reporter.ns.find("Floor");
    if (elapse != reporter.ns.end() && floor != reporter.ns.end()) {
        std::printf(
            "\nElapse %.2f ns per frame, floor %.2f ns: %.2f times the floor (goal: 2 or less)\n",
            elapse->second, floor->second, elapse->second / floor->second);
        if (reporter.frameNs > 0) {
            std::printf(
                "closed loop %.1f ns per frame: the host's own work is %.1f ns, %.1f times "
                "the plug-in's Elapse\n",
                reporter.frameNs, reporter.frameNs - elapse->second,
                (reporter.frameNs - elapse->second) / elapse->second);
        }
    }
    for (const auto& [name, ns] : reporter.dllFrameNs) {
        std::printf("%s: %.0f ns per frame, %.1f million frames a second", name.c_str(), ns,
                    1e3 / ns);
        if (reporter.frameNs > 0)
            std::printf(", %.1f times the native closed loop", ns / reporter.frameNs);
        std::printf("\n");
    }
    if (elapse != reporter.ns.end()) {
        for (const UsersRun& u : usersRuns) {
            const auto it = reporter.ns.find(u.name);
            if (it == reporter.ns.end()) continue;
            const double ratio = it->second / (elapse->second * u.frames);
            std::printf("%s: %.3f s, %.1f times the Elapse loop over its frames", u.name,
                        it->second / 1e9, ratio);
            if (u.lastRelease > 0) {
                std::printf(" (last release %.1f: %.2f times that)", u.lastRelease,
                            ratio / u.lastRelease);
            }
            std::printf("\n");
        }
    }
    for (const auto& [name, mb] : reporter.recordingMB) {
        std::printf("%s: a two-hour drive's recording is %.1f MB (version 2's goal: under 10 MB)\n",
                    name.c_str(), mb);
    }
    benchmark::Shutdown();
    return 0;
}
