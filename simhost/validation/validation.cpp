#include "simhost/validation/validation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <random>

#include "ground/sound_command.h"
#include "host/cab_layout.h"
#include "simhost/text/utf8.h"
#include "simhost/transport/channel.h"

namespace simhost::validation {

namespace {

namespace fs = std::filesystem;
using Outcome = CheckResult::Outcome;

// The checks, in the order they are shown.
enum Check {
    Loads,
    Runtimes,
    LoaderLock,
    StackBytes,
    Version,
    NoException,
    InTime,
    WithinArrays,
    KeepsProcess,
    InRange,
    SameTwice,
    RealTime
};
struct CheckInfo {
    Check check;
    int strictness;  // the least at which it is made
    const char* name;
};
constexpr CheckInfo checks[] = {
    {Loads, 1, "loads, with the sixteen exports"},
    {Runtimes, 1, "needs no runtime DLL that a plain Windows lacks, unless it is beside it"},
    {LoaderLock, 1, "starts no thread and loads no other plug-in while it loads (DllMain)"},
    {StackBytes, 1, "removes its arguments from the stack as the interface says (32-bit stdcall)"},
    {Version, 1, "GetPluginVersion gives the interface's version, 0x00020000"},
    {NoException, 1, "raises no exception"},
    {InTime, 1, "returns from every call within the timeout"},
    {WithinArrays, 1, "writes nothing past the panel and sound arrays"},
    {KeepsProcess, 1, "never ends the simulator's process"},
    {InRange, 1, "hands back handles and sound commands in range"},
    {SameTwice, 3, "answers the same calls the same way after a fresh load"},
    {RealTime, 6, "keeps real time in Elapse: no allocation, file or console I/O, sleep or wait"},
};
// A frame of a simulator at 60 frames a second.
constexpr double frameBudgetUs = 1e6 / 60.0;
constexpr std::int32_t interfaceVersion = 0x00020000;

// What one Elapse handed back, for the comparison of two loads.
struct Answer {
    HandleOutputs handles;
    std::vector<std::int32_t> panel;
    std::vector<std::int32_t> sound;
    bool operator==(const Answer&) const = default;
};

// The plug-in as a drive makes its calls: the vehicle's notches, the clock
// and the train's place kept, every Elapse's outputs checked and kept.
class Driver {
  public:
    Driver(PluginPort& plugin, std::string drive) : plugin_(plugin), drive_(std::move(drive)) {}

    PluginPort& plugin() { return plugin_; }
    // The vehicle's notches; the driver's handles stay within them, and are
    // moved into a smaller vehicle's range.
    void spec(std::int32_t service, std::int32_t power, std::int32_t ats) {
        service_ = service;
        power_ = power;
        plugin_.SetVehicleSpec(VehicleSpec{service, power, ats, 0, 0});
        if (driverBrake_ > service + 1) brake(service + 1);
        if (driverPower_ > power) this->power(power);
    }
    // The driver's handles, at positions the vehicle has.
    void brake(std::int32_t notch) {
        driverBrake_ = std::clamp(notch, 0, service_ + 1);
        plugin_.SetBrake(driverBrake_);
    }
    void power(std::int32_t notch) {
        driverPower_ = std::clamp(notch, 0, power_);
        plugin_.SetPower(driverPower_);
    }
    std::int32_t service() const { return service_; }
    std::int32_t powerNotches() const { return power_; }
    std::int32_t clock() const { return clock_; }

    // One frame, dt ms after the last, at this speed.
    void frame(std::int32_t dt, float speed) {
        clock_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(clock_) +
                                           static_cast<std::uint32_t>(dt));
        at(clock_, speed);
    }
    // One frame at this clock.
    void at(std::int32_t clock, float speed) {
        clock_ = clock;
        if (std::isfinite(speed)) position_ += static_cast<double>(speed) / 3.6 * 0.016;
        VehicleState state{};
        std::memcpy(state.notRead0, &position_, sizeof position_);
        state.speed = speed;
        state.time = clock;
        const HandleOutputs h = plugin_.Elapse(state, panel_.data(), sound_.data());
        check(h, speed);
        answers_.push_back(Answer{h, panel_, sound_});
    }

    const std::vector<Answer>& answers() const { return answers_; }
    const std::optional<std::string>& outOfRange() const { return outOfRange_; }
    const std::string& drive() const { return drive_; }

  private:
    void check(const HandleOutputs& h, float speed) {
        if (outOfRange_) return;
        std::string what;
        const std::int32_t emergency = service_ + 1;
        if (h.brake < 0 || h.brake > emergency) {
            what = "brake " + std::to_string(h.brake) + ", outside 0 to the emergency notch " +
                   std::to_string(emergency);
        } else if (h.power < 0 || h.power > power_) {
            what = "power " + std::to_string(h.power) + ", outside 0 to the top notch " +
                   std::to_string(power_);
        } else if (h.reverser < -1 || h.reverser > 1) {
            what = "reverser " + std::to_string(h.reverser) + ", outside -1 to 1";
        } else {
            for (std::size_t i = 0; i < sound_.size(); ++i) {
                const std::int32_t v = sound_[i];
                if ((v >= ats::SoundStop && v <= ats::SoundLoop) || v == ats::SoundPlayOnce ||
                    v == ats::SoundContinue)
                    continue;
                what = "sound " + std::to_string(i) + " is " + std::to_string(v) +
                       ", not a sound command (-10000 to 0, 1 or 2)";
                break;
            }
        }
        if (!what.empty()) {
            char speedText[32];
            std::snprintf(speedText, sizeof speedText, "%g", static_cast<double>(speed));
            outOfRange_ = "in \"" + drive_ + "\", Elapse on frame " +
                          std::to_string(answers_.size()) + " (clock " + std::to_string(clock_) +
                          " ms, speed " + speedText + " km/h): " + what;
        }
    }

    PluginPort& plugin_;
    std::string drive_;
    std::int32_t service_ = 8;
    std::int32_t power_ = 5;
    std::int32_t driverBrake_ = 0;
    std::int32_t driverPower_ = 0;
    std::int32_t clock_ = 8 * 3600 * 1000;
    double position_ = 0.0;
    std::vector<std::int32_t> panel_ = std::vector<std::int32_t>(ats::cab::hostPanelEntries, 0);
    std::vector<std::int32_t> sound_ =
        std::vector<std::int32_t>(ats::cab::hostSoundEntries, ats::SoundStop);
    std::vector<Answer> answers_;
    std::optional<std::string> outOfRange_;
};

// The start every simulator makes, and the end.
void start(Driver& d, std::int32_t service = 8, std::int32_t power = 5, std::int32_t ats = 4) {
    PluginPort& p = d.plugin();
    p.Load();
    d.spec(service, power, ats);
    p.Initialize(0);
    p.SetReverser(1);
    d.power(0);
    d.brake(0);
    p.DoorClose();
}
void end(Driver& d) {
    d.plugin().Dispose();
}

// ------------------------------------------------------------ the drives

void usualDrive(Driver& d, int) {
    start(d);
    PluginPort& p = d.plugin();
    float speed = 0.0f;
    for (int f = 0; f < 600; ++f) {
        if (f == 10) d.power(3);
        if (f == 300) d.power(0);
        if (f == 320) p.SetBeaconData(BeaconData{0, 2, 0, 0});
        if (f == 330) p.SetBeaconData(BeaconData{1, 2, 0, 0});
        if (f == 400) d.brake(4);
        if (f == 450) p.KeyDown(2), p.KeyUp(2);
        if (f == 500) p.SetSignal(3), p.HornBlow(1);
        speed = f < 300 ? speed + 0.1f : std::max(0.0f, speed - 0.2f);
        d.frame(16, speed);
    }
    end(d);
}

void initializeAgain(Driver& d, int) {
    start(d);
    PluginPort& p = d.plugin();
    for (int round = 0; round < 3; ++round) {
        for (int f = 0; f < 100; ++f) d.frame(16, 40.0f);
        p.Initialize(round);  // a jump to another station, or a restart
        for (int f = 0; f < 100; ++f) d.frame(16, 0.0f);
    }
    end(d);
}

void everyNotchCount(Driver& d, int) {
    PluginPort& p = d.plugin();
    p.Load();
    for (std::int32_t service = 1; service <= 32; ++service) {
        d.spec(service, 5, service == 1 ? 0 : service / 2);
        p.Initialize(0);
        for (std::int32_t brake = 0; brake <= service + 1; ++brake) {
            d.brake(brake);
            d.frame(16, 30.0f);
        }
    }
    d.spec(8, 5, 0);  // an ATS notch of 0
    p.Initialize(0);
    for (int f = 0; f < 50; ++f) d.frame(16, 60.0f);
    end(d);
}

void clockJumps(Driver& d, int) {
    start(d);
    const std::int32_t jumps[] = {0, 0, 3600000, -3600000, 1, -16, 86400000};
    for (const std::int32_t dt : jumps) {
        for (int f = 0; f < 20; ++f) d.frame(f == 0 ? dt : 16, 50.0f);
    }
    // Across the 32-bit clock's wrap, and back.
    d.at(std::numeric_limits<std::int32_t>::max() - 40, 50.0f);
    for (int f = 0; f < 20; ++f) d.frame(16, 50.0f);
    d.at(std::numeric_limits<std::int32_t>::min(), 50.0f);
    d.at(std::numeric_limits<std::int32_t>::max(), 50.0f);
    for (int f = 0; f < 20; ++f) d.frame(0, 50.0f);  // frames of no time
    end(d);
}

void oddSpeeds(Driver& d, int) {
    start(d);
    const float speeds[] = {0.0f,    -0.0f,   -5.0f,
                            -120.0f, 1000.0f, std::numeric_limits<float>::quiet_NaN(),
                            370.0f,  0.0f};
    for (const float s : speeds) {
        for (int f = 0; f < 30; ++f) d.frame(16, s);
    }
    end(d);
}

void everyBeacon(Driver& d, int) {
    start(d);
    PluginPort& p = d.plugin();
    const std::int32_t extremes[] = {0, -1, 1, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t type = 0; type <= 255; ++type) {
        for (const std::int32_t v : extremes) {
            p.SetBeaconData(BeaconData{type, v, v, v});
            d.frame(16, 60.0f);
        }
    }
    end(d);
}

void everyKey(Driver& d, int) {
    start(d);
    PluginPort& p = d.plugin();
    for (std::int32_t key = 0; key <= 15; ++key) {
        p.KeyDown(key);
        d.frame(16, 20.0f);
        p.KeyUp(key);
        d.frame(16, 20.0f);
    }
    // Held together, released in another order.
    for (std::int32_t key = 0; key <= 15; ++key) p.KeyDown(key);
    d.frame(16, 20.0f);
    for (std::int32_t key = 15; key >= 0; --key) p.KeyUp(key);
    d.frame(16, 20.0f);
    end(d);
}

void everyDoorOrder(Driver& d, int) {
    PluginPort& p = d.plugin();
    p.Load();
    d.spec(8, 5, 4);
    p.Initialize(0);
    p.DoorOpen();  // doors open at the start
    d.frame(16, 0.0f);
    p.DoorOpen();  // twice
    d.frame(16, 0.0f);
    p.DoorClose();
    p.DoorClose();  // twice
    d.frame(16, 0.0f);
    p.SetReverser(1);
    d.power(3);
    for (int f = 0; f < 60; ++f) d.frame(16, 10.0f);
    p.DoorOpen();  // while moving
    for (int f = 0; f < 60; ++f) d.frame(16, 10.0f);
    p.DoorClose();
    p.DoorOpen();  // closed and opened in one frame
    d.frame(16, 0.0f);
    end(d);
}

// Calls in an order only the seed decides: handles within the vehicle's
// notches, keys, beacons, doors, signals, the clock and the speed, many
// thousands of frames at high strictness.
void randomCalls(Driver& d, int strictness, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto pick = [&](std::uint64_t n) { return static_cast<std::int32_t>(rng() % n); };
    start(d);
    PluginPort& p = d.plugin();
    float speed = 0.0f;
    const int frames = 400 * strictness * strictness;
    for (int f = 0; f < frames; ++f) {
        switch (pick(40)) {
            case 0:
                d.brake(pick(static_cast<std::uint64_t>(d.service() + 2)));
                break;
            case 1:
                d.power(pick(static_cast<std::uint64_t>(d.powerNotches() + 1)));
                break;
            case 2:
                p.SetReverser(pick(3) - 1);
                break;
            case 3:
                p.KeyDown(pick(16));
                break;
            case 4:
                p.KeyUp(pick(16));
                break;
            case 5:
                p.SetBeaconData(BeaconData{pick(256), pick(7), 0, pick(2000) - 100});
                break;
            case 6:
                p.DoorOpen();
                break;
            case 7:
                p.DoorClose();
                break;
            case 8:
                p.SetSignal(pick(7));
                break;
            case 9:
                if (pick(20) == 0) p.Initialize(pick(3));
                break;
            case 10:
                if (pick(50) == 0) d.spec(1 + pick(32), 1 + pick(8), pick(10));
                break;
            default:
                break;
        }
        speed = std::clamp(speed + static_cast<float>(pick(21) - 10) * 0.1f, -20.0f, 400.0f);
        d.frame(pick(10) == 0 ? pick(200) : 16, pick(500) == 0 ? 1000.0f : speed);
    }
    end(d);
}

// A drive whose Elapse is measured once the plug-in has settled: what its
// own imports do there, and how long it takes.
void measuredDrive(Driver& d, int) {
    start(d);
    PluginPort& p = d.plugin();
    float speed = 0.0f;
    for (int f = 0; f < 1000; ++f) {
        if (f == 100) {
            if (auto* m = dynamic_cast<MeasuredPort*>(&p)) m->startMeasuring();
        }
        if (f == 10) d.power(3);
        if (f % 200 == 150) p.SetBeaconData(BeaconData{0, 2, 0, 0});
        if (f % 200 == 160) p.SetBeaconData(BeaconData{1, 2, 0, 0});
        if (f % 200 == 190) p.KeyDown(2), p.KeyUp(2);
        speed = std::min(speed + 0.1f, 80.0f);
        d.frame(16, speed);
    }
    end(d);
}

struct Drive {
    const char* name;
    int strictness;
    bool twice;  // made again after a fresh load, for SameTwice
    void (*run)(Driver&, int strictness);
    bool measured = false;  // its Elapse measured, for RealTime
};
constexpr Drive drives[] = {
    {"a simulator's usual calls", 1, true, usualDrive},
    {"Initialize again in the middle of a run", 2, false, initializeAgain},
    {"1 to 32 service notches, and an ATS notch of 0", 2, false, everyNotchCount},
    {"the clock jumping, standing still and wrapping", 3, false, clockJumps},
    {"speeds of 0, -0, backwards, 1000 km/h and NaN", 3, false, oddSpeeds},
    {"every beacon type 0 to 255 with extreme values", 4, false, everyBeacon},
    {"every key pressed and released", 4, false, everyKey},
    {"the doors in every order", 4, false, everyDoorOrder},
    {"a drive measured", 6, false, measuredDrive, true},
};

// The runtime DLLs that come with a compiler, not with Windows: a plug-in that
// imports one loads where that compiler's redistributable is installed (or
// under Wine, which has its own), and nowhere else, unless the DLL is beside
// it.
bool redistributable(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto starts = [&](const char* p) { return name.rfind(p, 0) == 0; };
    // msvcrt.dll and msvcp60.dll are Windows's own.
    if (name == "msvcrt.dll" || name == "msvcp60.dll") return false;
    return starts("vcruntime") || starts("msvcp") || starts("msvcr") || starts("ucrtbased") ||
           starts("concrt") || starts("vcomp") || starts("mfc") || starts("libstdc++") ||
           starts("libgcc_s") || starts("libwinpthread") || starts("libc++");
}

// Which check a plug-in failure tells against, by its kind.
Check checkOf(PluginFailure::Kind kind) {
    switch (kind) {
        case PluginFailure::Kind::NotLoaded:
            return Loads;
        case PluginFailure::Kind::Timeout:
            return InTime;
        case PluginFailure::Kind::Overrun:
            return WithinArrays;
        case PluginFailure::Kind::Ended:
            return KeepsProcess;
        case PluginFailure::Kind::Unusable:
        case PluginFailure::Kind::Raised:
        case PluginFailure::Kind::Garbled:
            break;
    }
    return NoException;
}

}  // namespace

std::vector<std::string> checkNames(int strictness) {
    std::vector<std::string> names;
    for (const CheckInfo& c : checks) {
        if (c.strictness <= strictness) names.emplace_back(c.name);
    }
    return names;
}

std::vector<CheckResult> validate(const Options& o,
                                  const std::function<void(const CheckResult&)>& shown) {
    dllEdition(o.dll);  // not a DLL at all: nothing can be validated
    std::array<CheckResult, std::size(checks)> results;
    for (std::size_t i = 0; i < std::size(checks); ++i) results[i].name = checks[i].name;
    auto find = [&](Check c, const std::string& what) {
        CheckResult& r = results[c];
        if (r.findings++ == 0) {
            r.outcome = Outcome::Failed;
            r.finding = what;
        }
    };

    // Each drive in a fresh process; the random ones from the seed.
    struct Made {
        std::string name;
        std::function<void(Driver&)> run;
        bool twice;
        bool measured;
    };
    std::vector<Made> made;
    for (const Drive& drive : drives) {
        if (drive.strictness > o.strictness) continue;
        made.push_back({drive.name, [&, drive](Driver& d) { drive.run(d, o.strictness); },
                        drive.twice, drive.measured});
    }
    const int randomDrives = o.strictness >= 8 ? 3 : o.strictness >= 5 ? 2 : 1;
    for (int k = 0; k < randomDrives; ++k) {
        const std::uint64_t seed = o.seed + static_cast<std::uint64_t>(k);
        made.push_back({"random calls from seed " + std::to_string(seed),
                        [&, seed](Driver& d) { randomCalls(d, o.strictness, seed); }, true, false});
    }

    // Its imports, from its file.
    for (const std::string& name : importedDlls(o.dll)) {
        if (!redistributable(name)) continue;
        const fs::path beside = filePath(o.dll).parent_path() / filePath(name);
        std::error_code ec;
        if (fs::exists(beside, ec)) continue;
        find(Runtimes, "it imports " + name +
                           ", which a compiler's runtime brings and a plain Windows lacks; "
                           "link the runtime statically, or put " +
                           name + " beside the DLL");
    }

    // Each export once through the probe of the 32-bit convention, in a
    // process of its own.
    try {
        std::unique_ptr<PluginPort> plugin = makeDllPlugin(o.dll, o.dllOptions);
        if (auto* measuredPort = dynamic_cast<MeasuredPort*>(plugin.get())) {
            const std::vector<std::uint32_t> removed = measuredPort->stackBytes();
            for (std::size_t op = 0; op < removed.size(); ++op) {
                const auto want = static_cast<std::uint32_t>(4 * channel::argWords(op));
                if (removed[op] == want) continue;
                find(StackBytes, std::string(ats::binding::callNames[op]) + " removed " +
                                     std::to_string(static_cast<std::int32_t>(removed[op])) +
                                     " bytes of arguments, not " + std::to_string(want) +
                                     (removed[op] == 0 ? " (exported as cdecl?)" : ""));
                break;
            }
            if (removed.empty()) results[StackBytes].finding = "the 64-bit convention has none";
        }
    } catch (const PluginFailure& e) {
        const Check c = checkOf(e.kind());
        find(c == NoException ? StackBytes : c, e.what());
    }

    bool versionSeen = false;
    // What a measured drive's Elapse did, and how long it took, against a
    // frame's time.
    auto judgeManners = [&](const MannersReport& r, const std::string& drive) {
        char timing[200];
        std::snprintf(timing, sizeof timing,
                      "Elapse took %.1f us (median), %.1f us (99.9th percentile) and %.1f us at "
                      "most over %u frames, of a frame's %.0f us",
                      r.medianUs, r.p999Us, r.maxUs, static_cast<unsigned>(r.frames),
                      frameBudgetUs);
        CheckResult& c = results[RealTime];
        if (r.allocations + r.io + r.waits > 0) {
            find(RealTime, "in \"" + drive + "\", Elapse on frame " +
                               std::to_string(100 + r.firstFrame) + " called " + r.firstCall +
                               "; in all " + std::to_string(r.allocations) + " allocation(s), " +
                               std::to_string(r.io) + " I/O call(s), " + std::to_string(r.waits) +
                               " sleep(s) or wait(s). " + timing);
        } else if (r.p999Us > frameBudgetUs) {
            find(RealTime, "in \"" + drive + "\": " + timing);
        } else if (c.outcome == Outcome::Passed) {
            c.finding = timing;
        }
    };
    auto attempt = [&](const Made& m) -> std::optional<std::vector<Answer>> {
        try {
            std::unique_ptr<PluginPort> plugin = makeDllPlugin(o.dll, o.dllOptions);
            if (!versionSeen) {
                versionSeen = true;
                if (auto* measuredPort = dynamic_cast<MeasuredPort*>(plugin.get())) {
                    const LoadingReport l = measuredPort->loading();
                    if (l.threadsStarted > 0) {
                        find(LoaderLock, "loading it started " + std::to_string(l.threadsStarted) +
                                             " thread(s) that still run, under the loader lock");
                    } else if (l.pluginsLoaded > 0) {
                        find(LoaderLock, "loading it loaded the plug-in(s) " + l.plugins +
                                             " as well, under the loader lock");
                    }
                }
                const std::int32_t v = plugin->GetPluginVersion();
                if (v != interfaceVersion) {
                    char text[96];
                    std::snprintf(text, sizeof text, "GetPluginVersion gave 0x%08X, not 0x%08X",
                                  static_cast<unsigned>(v),
                                  static_cast<unsigned>(interfaceVersion));
                    find(Version, text);
                }
            }
            Driver d(*plugin, m.name);
            m.run(d);
            if (d.outOfRange()) find(InRange, *d.outOfRange());
            auto* measuredPort = dynamic_cast<MeasuredPort*>(plugin.get());
            if (m.measured && measuredPort != nullptr)
                judgeManners(measuredPort->manners(), m.name);
            return d.answers();
        } catch (const PluginFailure& e) {
            const Check c = checkOf(e.kind());
            find(c, c == Loads ? std::string(e.what()) : "in \"" + m.name + "\": " + e.what());
            return std::nullopt;
        }
    };
    for (const Made& m : made) {
        const std::optional<std::vector<Answer>> first = attempt(m);
        if (results[Loads].outcome == Outcome::Failed) break;
        if (!m.twice || o.strictness < 3 || !first) continue;
        const std::optional<std::vector<Answer>> second = attempt(m);
        if (!second) continue;
        const std::size_t n = std::min(first->size(), second->size());
        for (std::size_t f = 0; f < n; ++f) {
            if ((*first)[f] == (*second)[f]) continue;
            const Answer& a = (*first)[f];
            const Answer& b = (*second)[f];
            std::string what = "in \"" + m.name + "\", Elapse on frame " + std::to_string(f) + ": ";
            if (!(a.handles == b.handles)) {
                what += "handles " + std::to_string(a.handles.brake) + "/" +
                        std::to_string(a.handles.power) + "/" + std::to_string(a.handles.reverser) +
                        " after one load, " + std::to_string(b.handles.brake) + "/" +
                        std::to_string(b.handles.power) + "/" + std::to_string(b.handles.reverser) +
                        " after another (brake/power/reverser)";
            } else {
                for (std::size_t i = 0; i < a.panel.size() + a.sound.size(); ++i) {
                    const bool panel = i < a.panel.size();
                    const std::size_t k = panel ? i : i - a.panel.size();
                    const std::int32_t x = panel ? a.panel[k] : a.sound[k];
                    const std::int32_t y = panel ? b.panel[k] : b.sound[k];
                    if (x == y) continue;
                    what += (panel ? "panel " : "sound ") + std::to_string(k) + " " +
                            std::to_string(x) + " after one load, " + std::to_string(y) +
                            " after another";
                    break;
                }
            }
            find(SameTwice, what);
            break;
        }
    }

    std::vector<CheckResult> out;
    const bool loaded = results[Loads].outcome != Outcome::Failed;
    for (std::size_t i = 0; i < std::size(checks); ++i) {
        if (checks[i].strictness > o.strictness) continue;
        CheckResult r = results[i];
        if (!loaded && i != Loads) {
            r.outcome = Outcome::Skipped;
            r.finding = "the DLL does not load";
        }
        shown(r);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace simhost::validation
