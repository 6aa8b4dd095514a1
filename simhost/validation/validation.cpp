// simhost validate (validation.h): the drives and the checks.
#include "simhost/validation/validation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <random>

#include "binding/interface/plugin_interface.h"
#include "recording/format.h"
#include "simhost/port/frame_changes.h"
#include "simhost/text/utf8.h"
#include "simhost/transport/channel/channel.h"
#include "simhost/transport/dll/pe_header.h"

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
    KeepsState,
    ShowsNoWindow,
    InRange,
    SameTwice,
    Reloads,
    Unloads,
    InFrameTime,
    RealTime
};
struct CheckInfo {
    Check check;
    int strictness;  // the least at which it is made
    const char* name;
    const char* one;   // what it counts as a finding, one of them
    const char* many;  // and more than one
};
constexpr CheckInfo checks[] = {
    {Loads, 1, "loads, with the sixteen exports", "load that failed", "loads that failed"},
    {Runtimes, 1, "needs no runtime DLL that a plain Windows lacks, unless it is beside it",
     "runtime DLL that is not beside it", "runtime DLLs that are not beside it"},
    {LoaderLock, 1, "starts no thread and loads no other plug-in while it loads (DllMain)",
     "finding", "findings"},
    {StackBytes, 1, "removes its arguments from the stack as the interface says (32-bit stdcall)",
     "finding", "findings"},
    {Version, 1, "GetPluginVersion gives the interface's version, ", "finding",
     "findings"},  // nameOf() adds the version
    {NoException, 1, "raises no exception", "sequence that raised one",
     "sequences that raised one"},
    {InTime, 1, "returns from every call within the timeout",
     "sequence with a call past the timeout", "sequences with a call past the timeout"},
    {WithinArrays, 1, "writes nothing past the panel and sound arrays",
     "sequence that wrote outside an array", "sequences that wrote outside an array"},
    {KeepsProcess, 1, "never ends the simulator's process", "sequence that ended it",
     "sequences that ended it"},
    {KeepsState, 1,
     "leaves its caller's state as it found it (floating-point modes, registers, folders, "
     "priority, exception handlers, console)",
     "change left behind", "changes left behind"},
    {ShowsNoWindow, 1, "shows no message box, dialog or window, which would stop the drive",
     "window shown", "windows shown"},
    {InRange, 1, "hands back handles and sound commands in range",
     "sequence with a value out of range", "sequences with a value out of range"},
    {SameTwice, 3, "answers the same calls the same way after a fresh load",
     "sequence answered otherwise", "sequences answered otherwise"},
    {Reloads, 1, "answers as before when loaded again in the same process after Dispose",
     "sequence answered otherwise after Load again",
     "sequences answered otherwise after Load again"},
    {Unloads, 1, "unloads cleanly: no thread, handler or hang left behind once FreeLibrary returns",
     "sequence that left something behind", "sequences that left something behind"},
    {InFrameTime, 5, "takes less than a simulator's frame (16.7 ms) in every Elapse",
     "frame that took longer", "frames that took longer"},
    {RealTime, 6, "keeps real time in Elapse: no allocation, file or console I/O, sleep or wait",
     "finding", "findings"},
};
// A version as the checks write it: "0x00020000".
std::string versionText(std::int32_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(version));
    return text;
}
// A check's name as it is shown; the version's names the interface's version.
std::string nameOf(const CheckInfo& c) {
    return c.check == Version ? c.name + versionText(ats::binding::interfaceVersion) : c.name;
}

// A frame of a simulator at 60 frames a second.
constexpr double frameBudgetUs = channel::frameBudgetNs / 1000.0;

// The time since it was made, in seconds.
class Stopwatch {
  public:
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// What one Elapse handed back, for the comparison of two loads: the handles
// and the entries it changed, in the order of their indices. Two loads that
// change the same entries to the same values from the same arrays hold the
// same arrays after every frame.
struct Answer {
    HandleOutputs handles;
    FrameChanges changes;
    bool operator==(const Answer&) const = default;
};

// One Elapse of a drive: what it was given, and its answer.
struct Frame {
    std::int32_t clock;
    float speed;
    std::int32_t service;  // the vehicle's notches then
    std::int32_t power;
    Answer answer;
};

// The host's arrays as a drive starts them: the panel's entries 0, the sound
// array's stopped, one after the other as an EntryChange counts their indices.
std::vector<std::int32_t> startingEntries(const DllOptions& o) {
    std::vector<std::int32_t> entries(static_cast<std::size_t>(o.panelEntries), 0);
    entries.resize(entries.size() + static_cast<std::size_t>(o.soundEntries),
                   ats::binding::SoundStop);
    return entries;
}

// The calls a drive gave since the last Elapse (or GetPluginVersion, or
// Dispose) returned, each as a recording writes it ("HornBlow 2"): they go to
// the helper together with the next call that answers, and a fault in one
// names only which call it was.
using CallNotes = std::vector<std::pair<Call, std::string>>;

// A call's words with its arguments: an integer, or a record's fields that
// the plug-in reads.
std::string callText(Call call, const std::tuple<>&) {
    return std::string(ats::binding::callName(call));
}
std::string callText(Call call, const std::tuple<std::int32_t&>& args) {
    return std::string(ats::binding::callName(call)) + " " + std::to_string(std::get<0>(args));
}
template <class Record>
std::string callText(Call call, const std::tuple<Record&>& args) {
    std::string text(ats::binding::callName(call));
    ats::recording::forEachField(
        std::get<0>(args), [&](std::string_view name, auto& value, ats::recording::FieldKind kind) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::int32_t>) {
                if (kind != ats::recording::FieldKind::Integer) return;
                text += " " + std::string(name) + "=" + std::to_string(value);
            }
        });
    return text;
}

// The port a drive calls: each call is made on the plug-in's, and noted.
class NotingPort final : public PluginPort {
  public:
    NotingPort(PluginPort& plugin, CallNotes& notes) : plugin_(plugin), notes_(notes) {}
    PluginPort& plugin() { return plugin_; }

  private:
    template <Call call, class Make, class Args>
    auto answer(Make make, const Args& args) {
        if constexpr (call == Call::Elapse || call == Call::GetPluginVersion) {
            auto result = make(plugin_);
            notes_.clear();
            return result;
        } else {
            notes_.emplace_back(call, callText(call, args));
            make(plugin_);
            if (call == Call::Dispose) notes_.clear();
        }
    }

  public:
    ATS_PORT_OVERRIDES

  private:
    PluginPort& plugin_;
    CallNotes& notes_;
};

// The plug-in as a drive makes its calls: the vehicle's notches, the clock
// and the train's place kept, every Elapse kept with its answer, on the
// host's arrays of the options' sizes.
class Driver {
  public:
    Driver(DllPort& plugin, const DllOptions& o, CallNotes& notes)
        : plugin_(plugin, notes),
          measured_(plugin),
          panel_(static_cast<std::size_t>(o.panelEntries), 0),
          sound_(static_cast<std::size_t>(o.soundEntries), ats::binding::SoundStop),
          last_(startingEntries(o)) {}

    PluginPort& plugin() { return plugin_; }
    // The DLL port's measures.
    MeasuredPort& measured() { return measured_; }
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

    // One frame, dt ms after the last, at this speed.
    void frame(std::int32_t dt, float speed) { at(ats::binding::wrappingAdd(clock_, dt), speed); }
    // One frame at this clock: the train travels at this speed for the
    // frame's step, the clock's difference as it wraps (back when the clock
    // goes back).
    void at(std::int32_t clock, float speed) {
        const std::int32_t step = ats::binding::wrappingSub(clock, clock_);
        clock_ = clock;
        if (std::isfinite(speed)) position_ += static_cast<double>(speed) / 3.6 * step / 1000.0;
        VehicleState state{};
        std::memcpy(state.notRead0, &position_, sizeof position_);
        state.speed = speed;
        state.time = clock;
        const HandleOutputs h = plugin_.Elapse(state, panel_.data(), sound_.data());
        Answer answer{h, {}};
        const int p = static_cast<int>(panel_.size());
        findChanges(answer.changes, panel_.data(), last_.data(), p, sound_.data(), last_.data() + p,
                    static_cast<int>(sound_.size()));
        applyChanges(answer.changes, last_.data());
        frames_.push_back(Frame{clock, speed, service_, power_, std::move(answer)});
    }

    // Every Elapse so far, from frame 0.
    const std::vector<Frame>& frames() const { return frames_; }

  private:
    NotingPort plugin_;
    MeasuredPort& measured_;
    std::int32_t service_ = 8;
    std::int32_t power_ = 5;
    std::int32_t driverBrake_ = 0;
    std::int32_t driverPower_ = 0;
    std::int32_t clock_ = 8 * 3600 * 1000;
    double position_ = 0.0;
    std::vector<std::int32_t> panel_;
    std::vector<std::int32_t> sound_;
    std::vector<std::int32_t> last_;  // both arrays after the last Elapse
    std::vector<Frame> frames_;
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

// The calls of a simulator's usual drive, once started.
void usualCalls(Driver& d) {
    PluginPort& p = d.plugin();
    float speed = 0.0f;
    for (int f = 0; f < 600; ++f) {
        if (f == 10) d.power(3);
        if (f == 300) d.power(0);
        if (f == 320) p.SetBeaconData(BeaconData{0, 2, 0, 0});
        if (f == 330) p.SetBeaconData(BeaconData{1, 2, 0, 0});
        if (f == 400) d.brake(4);
        if (f == 450) p.KeyDown(2), p.KeyUp(2);
        if (f == 500) p.SetSignal(3);
        // Every kind of horn, one a frame.
        if (f >= 500 && f < 500 + ats::binding::hornKindCount) p.HornBlow(f - 500);
        speed = f < 300 ? speed + 0.1f : std::max(0.0f, speed - 0.2f);
        d.frame(16, speed);
    }
}

void usualDrive(Driver& d, int) {
    start(d);
    usualCalls(d);
    end(d);
}

// The usual drive from a second at a standstill, as a simulator starts a
// train that the driver reloaded: where the scenario starts, its clock back
// at the scenario's start.
void reloadedDrive(Driver& d) {
    start(d);
    for (int f = 0; f < 60; ++f) d.frame(16, 0.0f);
    usualCalls(d);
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
    for (std::int32_t key = 0; key < ats::binding::pluginKeyCount; ++key) {
        p.KeyDown(key);
        d.frame(16, 20.0f);
        p.KeyUp(key);
        d.frame(16, 20.0f);
    }
    // Held together, released in another order.
    for (std::int32_t key = 0; key < ats::binding::pluginKeyCount; ++key) p.KeyDown(key);
    d.frame(16, 20.0f);
    for (std::int32_t key = ats::binding::pluginKeyCount - 1; key >= 0; --key) p.KeyUp(key);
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

// The frames of a drive of random calls at a strictness, unless shortened
// (the budget, below).
int randomFrames(int strictness) {
    return 400 * strictness * strictness;
}

// Calls in an order only the seed decides: handles within the vehicle's
// notches, keys, beacons, doors, signals, horns, the clock and the speed, many
// thousands of frames at high strictness (randomFrames).
void randomCalls(Driver& d, int frames, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto pick = [&](std::uint64_t n) { return static_cast<std::int32_t>(rng() % n); };
    start(d);
    PluginPort& p = d.plugin();
    float speed = 0.0f;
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
                p.KeyDown(pick(ats::binding::pluginKeyCount));
                break;
            case 4:
                p.KeyUp(pick(ats::binding::pluginKeyCount));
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
            case 11:
                p.HornBlow(pick(ats::binding::hornKindCount));
                break;
            default:
                break;
        }
        speed = std::clamp(speed + static_cast<float>(pick(21) - 10) * 0.1f, -20.0f, 400.0f);
        d.frame(pick(10) == 0 ? pick(200) : 16, pick(500) == 0 ? 1000.0f : speed);
    }
    end(d);
}

// A drive whose Elapse is measured once the plug-in has settled, from this
// frame on, for a minute of the simulator's time at 60 frames a second:
// what its own imports do there, and how long it takes, so that work a
// plug-in does only every few seconds is among it.
constexpr int measuredFrom = 100;
constexpr int measuredFrames = 60 * 60;
void measuredDrive(Driver& d, int) {
    start(d);
    PluginPort& p = d.plugin();
    float speed = 0.0f;
    for (int f = 0; f < measuredFrom + measuredFrames; ++f) {
        if (f == measuredFrom) {
            d.measured().startMeasuring();
        }
        if (f == 10) d.power(3);
        if (f % 200 == 150) p.SetBeaconData(BeaconData{0, 2, 0, 0});
        if (f % 200 == 160) p.SetBeaconData(BeaconData{1, 2, 0, 0});
        if (f % 200 == 190) p.KeyDown(2), p.KeyUp(2);
        speed = std::min(speed + 0.1f, 80.0f);
        d.frame(f % 3 == 2 ? 16 : 17, speed);  // 60 frames in 1000 ms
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
    {"a drive measured", 5, false, measuredDrive, true},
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

// A failure that is no finding against the plug-in, as nothing could be made
// of it here (no helper, no channel file, no process), goes on to the
// caller: the DLL cannot be validated.
void throwIfUnusable(const PluginFailure& e) {
    if (e.kind() == PluginFailure::Kind::Unusable || e.kind() == PluginFailure::Kind::NotStarted)
        throw e;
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
        case PluginFailure::Kind::Unusable:  // thrown on by throwIfUnusable()
        case PluginFailure::Kind::NotStarted:
        case PluginFailure::Kind::Raised:
        case PluginFailure::Kind::Garbled:
            break;
    }
    return NoException;
}

// A drive as a validation makes it: the fixed ones and the random ones
// from the seed, each with what it is made for. A drive of random calls
// takes the number of frames it is to make, which the budget may shorten; the
// others, of fixed length, are given 0.
struct Made {
    std::string name;
    std::function<void(Driver&, int frames)> run;
    bool twice;           // made again after a fresh load, for SameTwice
    bool measured;        // its Elapse measured, for RealTime and InFrameTime
    int frames;           // a drive of random calls: its frames in full; else 0
    bool reload = false;  // made again after Dispose and Load again, for Reloads
};

// The drives at the options' strictness, in their order.
std::vector<Made> drivesFor(const Options& o) {
    std::vector<Made> made;
    for (const Drive& drive : drives) {
        if (drive.strictness > o.strictness) continue;
        const int strictness = o.strictness;
        made.push_back({drive.name,
                        [drive, strictness](Driver& d, int) { drive.run(d, strictness); },
                        drive.twice, drive.measured, 0});
    }
    // A simulator loads the plug-in again when the driver reloads the train,
    // in the same process and without unloading it.
    if (o.strictness >= checks[Reloads].strictness) {
        made.push_back(
            {"the usual calls from a standstill, then Load again after Dispose and the "
             "same calls",
             [](Driver& d, int) { reloadedDrive(d); }, false, false, 0, true});
    }
    const int randomDrives = o.strictness >= 8 ? 3 : o.strictness >= 5 ? 2 : 1;
    for (int k = 0; k < randomDrives; ++k) {
        const std::uint64_t seed = o.seed + static_cast<std::uint64_t>(k);
        made.push_back({"random calls from seed " + std::to_string(seed),
                        [seed](Driver& d, int frames) { randomCalls(d, frames, seed); }, true,
                        false, randomFrames(o.strictness)});
    }
    return made;
}

// What the checks share while a validation goes on: its options and each
// check's result so far.
struct Context {
    const Options& options;
    std::array<CheckResult, std::size(checks)> results{};
    bool loadingSeen = false;  // the loading and the version are checked once
    // The drives each check was judged from: those read for what they did to
    // their end (their frames, their measures, what they left behind).
    std::array<int, std::size(checks)> judged{};
    int unloads = 0;        // drives that reached their unloading
    bool reloaded = false;  // a drive made again after Load again was judged
    // The frames of the drives made so far, and the time they took: Elapse's
    // round trip through the helper, with the calls that went with it.
    std::int64_t framesMade = 0;
    double framesSeconds = 0.0;

    // A finding against a check: the first is shown, every one kept.
    void find(Check c, const std::string& what) {
        CheckResult& r = results[c];
        if (r.found.empty()) {
            r.outcome = Outcome::Failed;
            r.finding = what;
        }
        r.found.push_back(what);
    }
    // A check that could not be judged, and why; a finding still fails it.
    void skip(Check c, const std::string& why) {
        CheckResult& r = results[c];
        if (!r.found.empty()) return;
        r.outcome = Outcome::Skipped;
        r.finding = why;
    }
    bool failed(Check c) const { return results[c].outcome == Outcome::Failed; }
    // The time of work that these checks are judged from.
    void spent(std::initializer_list<Check> judged, double seconds) {
        for (const Check c : judged) results[c].seconds += seconds;
    }
    std::string entry(bool panel, int index) const { return entryText(options, panel, index); }
    // An entry by its index in an EntryChange.
    std::string changed(std::uint32_t index) const {
        const int panelEntries = options.dllOptions.panelEntries;
        const auto i = static_cast<int>(index);
        return i < panelEntries ? entry(true, i) : entry(false, i - panelEntries);
    }
};

// The checks that every process of a validation may find against, whatever
// it was made for: a load, a fault of the process, a call past the timeout or
// past an array.
constexpr std::initializer_list<Check> everyProcess = {Loads, InTime, WithinArrays, KeepsProcess};

// A plug-in failure in words. An overrun names the entry as every finding
// does, past the end of its array or before its start; the others are the
// transport's words.
std::string failureText(const Context& x, const PluginFailure& e) {
    if (!e.overrun()) return e.what();
    const ArrayOverrun& o = *e.overrun();
    const DllOptions& d = x.options.dllOptions;
    const std::string array = o.sound ? "sound" : "panel";
    return x.options.dll + ": " + o.call + " wrote " + x.entry(!o.sound, o.entry) +
           (o.entry < 0 ? ", before the start of the " : ", past the end of the ") + array +
           " array of " + std::to_string(o.sound ? d.soundEntries : d.panelEntries) + " entries";
}

// ------------------------------------------------------------ the checks

// Runtimes: from the DLL's file, each compiler's runtime it imports is
// beside it.
void checkRuntimes(Context& x) {
    const Stopwatch took;
    const std::string& dll = x.options.dll;
    for (const std::string& name : importedDlls(dll)) {
        if (!redistributable(name)) continue;
        const fs::path beside = filePath(dll).parent_path() / filePath(name);
        std::error_code ec;
        if (fs::exists(beside, ec)) continue;
        x.find(Runtimes, "it imports " + name +
                             ", which a compiler's runtime brings and a plain Windows lacks; "
                             "link the runtime statically, or put " +
                             name + " beside the DLL");
    }
    x.spent({Runtimes}, took.seconds());
}

// The probe of the stack, as its findings name it.
constexpr const char* probeName = "every export called once through the probe of the stack";

// StackBytes: each export called once through the probe of the 32-bit
// convention, in a process of its own; the first export that removes other
// than its arguments' bytes is the finding. A fault in the probe is a finding
// of the check it tells against, like a drive's, and leaves StackBytes
// skipped.
void checkStackBytes(Context& x) {
    const Stopwatch took;
    try {
        const std::unique_ptr<DllPort> plugin = makeDllPlugin(x.options.dll, x.options.dllOptions);
        const std::vector<std::uint32_t> removed = plugin->stackBytes();
        for (std::size_t op = 0; op < removed.size(); ++op) {
            const auto want = static_cast<std::uint32_t>(4 * channel::argWords(op));
            if (removed[op] == want) continue;
            x.find(StackBytes, std::string(ats::binding::callNames[op]) + " removed " +
                                   std::to_string(static_cast<std::int32_t>(removed[op])) +
                                   " bytes of arguments, not " + std::to_string(want) +
                                   (removed[op] == 0 ? " (exported as cdecl?)" : ""));
            break;
        }
        if (removed.empty()) x.results[StackBytes].finding = "the 64-bit convention has none";
    } catch (const PluginFailure& e) {
        throwIfUnusable(e);
        // The probe itself survives any export's convention: what the
        // plug-in raised under it is raised, and the stack is left unjudged.
        const Check c = checkOf(e.kind());
        if (c == Loads) {
            x.find(Loads, e.what());
        } else {
            x.find(c, "in \"" + std::string(probeName) + "\": " + failureText(x, e));
            x.skip(StackBytes, "the probe of the stack did not finish, which \"" +
                                   nameOf(checks[c]) + "\" tells of");
        }
    }
    x.spent({StackBytes}, took.seconds());
    x.spent(everyProcess, took.seconds());
}

// LoaderLock: what loading the DLL did besides, as the helper saw it.
void checkLoading(Context& x, MeasuredPort& port) {
    const LoadingReport l = port.loading();
    if (l.threadsStarted > 0) {
        x.find(LoaderLock, "loading it started " + std::to_string(l.threadsStarted) +
                               " thread(s) that still run, under the loader lock");
    } else if (l.pluginsLoaded > 0) {
        x.find(LoaderLock,
               "loading it loaded the plug-in(s) " + l.plugins + " as well, under the loader lock");
    }
}

// Version: GetPluginVersion, once.
void checkVersion(Context& x, PluginPort& plugin) {
    const std::int32_t v = plugin.GetPluginVersion();
    if (v == ats::binding::interfaceVersion) return;
    x.find(Version, "GetPluginVersion gave " + versionText(v) + ", not " +
                        versionText(ats::binding::interfaceVersion));
}

// KeepsState and ShowsNoWindow: what the helper saw a drive's calls leave
// changed, and the windows they would have shown, each already a sentence
// that names the call.
void checkNotes(Context& x, const std::string& drive, const std::vector<HelperNote>& notes) {
    for (const HelperNote& n : notes) {
        const Check c = n.kind == HelperNote::Kind::Window ? ShowsNoWindow : KeepsState;
        x.find(c, "in \"" + drive + "\": " + n.text);
    }
}

// A sound command a host understands: a volume from -10000 to 0, play once,
// or no new command.
bool soundCommand(std::int32_t v) {
    return (v >= ats::binding::SoundStop && v <= ats::binding::SoundLoop) ||
           v == ats::binding::SoundPlayOnce || v == ats::binding::SoundContinue;
}

// InRange: the first frame of a drive whose handles or sound commands are
// out of range for the vehicle it had then. The sound entries start as
// commands, so only those a frame changes are to be read.
void checkInRange(Context& x, const std::string& drive, const std::vector<Frame>& frames) {
    const std::int32_t panelEntries = x.options.dllOptions.panelEntries;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const Frame& frame = frames[f];
        const HandleOutputs& h = frame.answer.handles;
        std::string what;
        const std::int32_t emergency = frame.service + 1;
        if (h.brake < 0 || h.brake > emergency) {
            what = "brake " + std::to_string(h.brake) + ", outside 0 to the emergency notch " +
                   std::to_string(emergency);
        } else if (h.power < 0 || h.power > frame.power) {
            what = "power " + std::to_string(h.power) + ", outside 0 to the top notch " +
                   std::to_string(frame.power);
        } else if (h.reverser < -1 || h.reverser > 1) {
            what = "reverser " + std::to_string(h.reverser) + ", outside -1 to 1";
        } else {
            for (const EntryChange& c : frame.answer.changes) {
                if (static_cast<std::int32_t>(c.index) < panelEntries || soundCommand(c.value))
                    continue;
                what = x.changed(c.index) + " is " + std::to_string(c.value) +
                       ", not a sound command (-10000 to 0, 1 or 2)";
                break;
            }
        }
        if (what.empty()) continue;
        char speedText[32];
        std::snprintf(speedText, sizeof speedText, "%g", static_cast<double>(frame.speed));
        x.find(InRange, "in \"" + drive + "\", Elapse on frame " + std::to_string(f) + " (clock " +
                            std::to_string(frame.clock) + " ms, speed " + speedText +
                            " km/h): " + what);
        return;
    }
}

// RealTime: what a measured drive's Elapse did, and how long it took, against
// a frame's time.
void checkRealTime(Context& x, const MannersReport& r, const std::string& drive) {
    if (r.allocations + r.io + r.waits > 0) {
        x.find(RealTime, "in \"" + drive + "\", Elapse on frame " +
                             std::to_string(measuredFrom + r.firstFrame) + " called " +
                             r.firstCall + "; in all " + std::to_string(r.allocations) +
                             " allocation(s), " + std::to_string(r.io) + " I/O call(s), " +
                             std::to_string(r.waits) + " sleep(s) or wait(s), over " +
                             std::to_string(r.frames) + " frames");
    } else if (!x.failed(RealTime)) {
        x.results[RealTime].finding =
            "none of those calls in " + std::to_string(r.frames) + " frames measured";
    }
    // The C++ runtime's own allocations for exceptions that Elapse threw and
    // caught (the helper's measures/manners.cpp says how they are told).
    if (r.exceptionAllocations > 0) {
        x.results[RealTime].warnings.push_back(
            "in \"" + drive + "\", Elapse on frame " +
            std::to_string(measuredFrom + r.exceptionFrame) +
            " threw and caught a C++ exception, whose object the C++ runtime allocated (malloc); "
            "in all " +
            std::to_string(r.exceptionAllocations) +
            " such allocation(s), not counted against the plug-in, but a frame pays for them");
    }
}

// Elapse's times over a measured drive, in words.
std::string timingText(const MannersReport& r) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Elapse took %.1f us (median), %.1f us (99.9th percentile) and %.1f us at "
                  "most over %u frames, of a frame's %.0f us",
                  r.medianUs, r.p999Us, r.maxUs, static_cast<unsigned>(r.frames), frameBudgetUs);
    return text;
}

// A drive's frame as a finding names it: "frame 725 (clock 28811600 ms,
// speed 80 km/h)".
std::string frameText(const std::vector<Frame>& frames, std::size_t f) {
    if (f >= frames.size()) return "frame " + std::to_string(f);
    char speed[32];
    std::snprintf(speed, sizeof speed, "%g", static_cast<double>(frames[f].speed));
    return "frame " + std::to_string(f) + " (clock " + std::to_string(frames[f].clock) +
           " ms, speed " + speed + " km/h)";
}

// InFrameTime: the frames of a measured drive whose Elapse took longer than
// a simulator's frame. A frame is held against the plug-in only when it took
// that long on both of two fresh loads (again the second time, only when the
// first had such frames): work the plug-in does at that moment of the drive.
// A frame that took long on one load alone was the machine's (another
// process, the scheduler), and is told in the passed check's line.
void checkFrameTime(Context& x, const std::string& drive, const std::vector<Frame>& frames,
                    const MannersReport& first, const MannersReport* again) {
    std::vector<std::uint32_t> both;
    if (again != nullptr) {
        for (const std::uint32_t f : first.overFrames) {
            if (std::find(again->overFrames.begin(), again->overFrames.end(), f) !=
                again->overFrames.end()) {
                both.push_back(f);
            }
        }
    }
    if (!both.empty()) {
        std::string list;
        for (const std::uint32_t f : both) {
            list += (list.empty() ? "" : ", ") + std::to_string(measuredFrom + f);
        }
        char longest[64];
        std::snprintf(longest, sizeof longest, "%.1f us", first.maxUs);
        x.find(InFrameTime,
               "in \"" + drive + "\", Elapse on " + frameText(frames, measuredFrom + both[0]) +
                   " took longer than a frame's " + std::to_string(std::lround(frameBudgetUs)) +
                   " us after each of two fresh loads; " + std::to_string(first.overBudget) +
                   " and " + std::to_string(again->overBudget) + " of " +
                   std::to_string(first.frames) + " frames took longer, on the same frames " +
                   list + "; the longest " + longest + " on frame " +
                   std::to_string(measuredFrom + first.maxFrame));
        return;
    }
    if (x.failed(InFrameTime)) return;
    std::string& line = x.results[InFrameTime].finding;
    line = timingText(first);
    if (first.overBudget > 0) {
        line += "; " + std::to_string(first.overBudget) +
                " frame(s) took longer after one load and not after another: the machine's, "
                "not the plug-in's";
    }
}

// A failure's words with what the call it names was given, when the drive
// gave that call since the last answer: "HornBlow on frame 520 raised ..."
// becomes "HornBlow 2 on frame 520 raised ...". Calls of no argument are
// left as they are.
std::string withArguments(std::string text, const CallNotes& notes) {
    std::size_t at = std::string::npos;
    Call named{};
    for (const auto& [call, words] : notes) {
        const std::size_t found =
            text.find(std::string(ats::binding::callName(call)) + " on frame ");
        if (found < at) at = found, named = call;
    }
    if (at == std::string::npos) return text;
    std::vector<std::string> given;
    for (const auto& [call, words] : notes) {
        if (call != named || std::find(given.begin(), given.end(), words) != given.end()) continue;
        given.push_back(words);
    }
    std::string said;
    for (const std::string& g : given) said += (said.empty() ? "" : " or ") + g;
    const std::size_t name = ats::binding::callName(named).size();
    text.replace(at, name, said);
    return text;
}

// The bytes that fill the memory a plug-in gets uninitialised in the loads
// of a drive made twice (and in the drive loaded again): zeros in the first (and in the plain load
// again that tells the fill's doing), as a fresh page holds them, so that what a stack or a heap
// happened to hold in one process or another makes no difference; in the second, a byte that as an
// int, a float and a double is large and positive.
constexpr int firstLoadFill = 0x00;
constexpr int secondLoadFill = 0x7F;
// What a finding of SameTwice says of it.
std::string filledText() {
    char text[96];
    std::snprintf(text, sizeof text,
                  "the second load filled uninitialised stack and heap memory with 0x%02X",
                  secondLoadFill);
    return text;
}

// How a drive is loaded: once, as a plain process leaves memory, or first
// of two, with uninitialised memory zeroed; second, filled otherwise; or
// again as the first, only to see whether the second's difference was the
// fill's, judged no further.
enum class Load { Plain, Filled, Unjudged };

// Loads, NoException, InTime, WithinArrays and KeepsProcess: the failure
// that ended a drive, against the check its kind tells against, or the one
// given; when says where in the drive, if not at its start.
void checkFailure(Context& x, const PluginFailure& e, const std::string& drive,
                  const CallNotes& notes, std::optional<Check> against = std::nullopt,
                  const std::string& when = "") {
    const Check c = against.value_or(checkOf(e.kind()));
    x.find(c, c == Loads
                  ? std::string(e.what())
                  : "in \"" + drive + "\"" + when + ": " + withArguments(failureText(x, e), notes));
}

// Whether a failure is that of this call, as the transport names it ("ats.dll:
// Load on frame 0 raised ...").
bool failedIn(const Context& x, const PluginFailure& e, Call call) {
    const std::string named =
        x.options.dll + ": " + std::string(ats::binding::callName(call)) + " on frame ";
    return std::string_view(e.what()).substr(0, named.size()) == named;
}

// The first frame that two series of answers to the same calls differ in,
// if any.
std::optional<std::size_t> firstDifference(const std::vector<Frame>& first,
                                           const std::vector<Frame>& second) {
    const std::size_t n = std::min(first.size(), second.size());
    for (std::size_t f = 0; f < n; ++f) {
        if (!(first[f].answer == second[f].answer)) return f;
    }
    return std::nullopt;
}

// How two series of answers to the same calls are told apart, in a finding.
struct TwoSeries {
    Check check;
    const char* first;   // "after one load"
    const char* second;  // "after another"
};
constexpr TwoSeries twoLoads{SameTwice, "after one load", "after another"};
constexpr TwoSeries loadedAgain{Reloads, "after the first Load", "after Dispose and Load again"};

// SameTwice and Reloads: the first frame that two series of answers to the
// same calls differ in, the finding ending with what may have caused it.
// Up to it, both series' arrays were the same, and are kept here.
void checkSameAnswers(Context& x, const TwoSeries& t, const std::string& drive,
                      const std::vector<Frame>& first, const std::vector<Frame>& second,
                      const std::string& cause = "") {
    const std::optional<std::size_t> differs = firstDifference(first, second);
    if (!differs) return;
    std::vector<std::int32_t> entries = startingEntries(x.options.dllOptions);
    for (std::size_t f = 0; f < *differs; ++f) {
        applyChanges(first[f].answer.changes, entries.data());
    }
    const Answer& a = first[*differs].answer;
    const Answer& b = second[*differs].answer;
    std::string what = "in \"" + drive + "\", Elapse on frame " + std::to_string(*differs) + ": ";
    if (!(a.handles == b.handles)) {
        what += "handles " + std::to_string(a.handles.brake) + "/" +
                std::to_string(a.handles.power) + "/" + std::to_string(a.handles.reverser) + " " +
                t.first + ", " + std::to_string(b.handles.brake) + "/" +
                std::to_string(b.handles.power) + "/" + std::to_string(b.handles.reverser) + " " +
                t.second + " (brake/power/reverser)";
    } else {
        // The first entry either series changed that the two now differ in.
        std::vector<std::int32_t> afterA = entries;
        std::vector<std::int32_t> afterB = entries;
        std::vector<std::uint32_t> touched;
        applyChanges(a.changes, afterA.data());
        applyChanges(b.changes, afterB.data());
        for (const FrameChanges* changes : {&a.changes, &b.changes}) {
            for (const EntryChange& c : *changes) touched.push_back(c.index);
        }
        std::sort(touched.begin(), touched.end());
        for (const std::uint32_t i : touched) {
            const std::int32_t p = afterA[static_cast<std::size_t>(i)];
            const std::int32_t q = afterB[static_cast<std::size_t>(i)];
            if (p == q) continue;
            what += x.changed(i) + " is " + std::to_string(p) + " " + t.first + ", " +
                    std::to_string(q) + " " + t.second;
            break;
        }
    }
    x.find(t.check, what + cause);
}

// SameTwice: two fresh loads, the second with uninitialised memory filled.
// A plain load again (again()) that answers as the first up to the frame
// they differ in makes the fill the likely cause, and the finding says so.
void checkSameTwice(Context& x, const std::string& drive, const std::vector<Frame>& first,
                    const std::vector<Frame>& second,
                    const std::function<std::optional<std::vector<Frame>>()>& again) {
    const std::optional<std::size_t> differs = firstDifference(first, second);
    if (!differs) return;
    std::string cause;
    if (const std::optional<std::vector<Frame>> third = again()) {
        const std::optional<std::size_t> plainly = firstDifference(first, *third);
        if (third->size() > *differs && (!plainly || *plainly > *differs)) {
            cause = " (" + filledText() + ": an answer that depends on uninitialised memory?)";
        }
    }
    checkSameAnswers(x, twoLoads, drive, first, second, cause);
}

// Reloads: the drive made again on the same plug-in after its Dispose, from a
// Load again on fresh arrays and the same clock, as a simulator does when the
// driver reloads the train; it must answer as the first time. A crash there
// is this check's finding, but one in Load or Dispose is "raises no
// exception"'s, as anywhere. False when the plug-in failed, and its process
// is gone.
bool checkLoadAgain(Context& x, const Made& m, DllPort& plugin, const std::vector<Frame>& first) {
    CallNotes notes;
    Driver again(plugin, x.options.dllOptions, notes);
    try {
        m.run(again, 0);
    } catch (const PluginFailure& e) {
        throwIfUnusable(e);
        const bool crash = checkOf(e.kind()) == NoException && !failedIn(x, e, Call::Load) &&
                           !failedIn(x, e, Call::Dispose);
        checkFailure(x, e, m.name, notes, crash ? std::optional(Reloads) : std::nullopt,
                     ", after Dispose and Load again");
        x.reloaded = x.reloaded || crash;
        return false;
    }
    x.reloaded = true;
    checkInRange(x, m.name + ", after Load again", again.frames());
    checkSameAnswers(x, loadedAgain, m.name, first, again.frames());
    return true;
}

// Unloads: the DLL unloaded once a drive's Dispose returned, and what it
// left behind, as the helper saw it.
void checkUnload(Context& x, const std::string& drive, MeasuredPort& port) {
    ++x.unloads;
    try {
        const std::string left = port.unload();
        if (!left.empty()) x.find(Unloads, "in \"" + drive + "\", once Dispose returned: " + left);
    } catch (const PluginFailure& e) {
        throwIfUnusable(e);
        x.find(Unloads, "in \"" + drive + "\", once Dispose returned: " + failureText(x, e));
    }
}

// ------------------------------------------------------------ a validation

// An empty folder of its own in the temporary folder while it lasts, then
// removed with whatever the plug-in left in it; the folder this process
// started in when no temporary folder can be made.
class EmptyFolder {
  public:
    EmptyFolder() {
        std::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        if (ec) return;
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            char name[48];
            std::snprintf(name, sizeof name, "simhost-validate-%08x%08x", random(), random());
            if (fs::create_directory(temp / name, ec) && !ec) {
                path_ = temp / name;
                return;
            }
        }
    }
    ~EmptyFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    EmptyFolder(const EmptyFolder&) = delete;
    EmptyFolder& operator=(const EmptyFolder&) = delete;
    std::string path() const { return path_.empty() ? std::string() : utf8Path(path_); }

  private:
    fs::path path_;
};

// One drive in a fresh process, loaded so, and the checks of what it did: on
// the first load, what loading did and the version. Its frames, or none when
// the plug-in failed. Its time goes to the checks it is read for (SameTwice's
// when it is made twice, and alone when it is unjudged); a measured drive's
// measures go to timed, when given, unjudged.
std::optional<std::vector<Frame>> makeDrive(Context& x, const Made& m, int length,
                                            bool forSameTwice, Load load = Load::Plain,
                                            MannersReport* timed = nullptr) {
    const Stopwatch took;
    std::optional<std::vector<Frame>> frames;
    CallNotes notes;
    DllOptions options = x.options.dllOptions;
    // Zeros as well where a drive is made again in its process: what the
    // first made left on the stack is then not read as the second's answer
    // (uninitialised memory is SameTwice's to find).
    if (forSameTwice || m.reload) options.uninitialisedFill = firstLoadFill;
    if (load == Load::Filled) options.uninitialisedFill = secondLoadFill;
    if (load == Load::Unjudged) {
        try {
            const std::unique_ptr<DllPort> plugin = makeDllPlugin(x.options.dll, options);
            Driver d(*plugin, options, notes);
            m.run(d, length);
            frames = d.frames();
        } catch (const PluginFailure& e) {
            throwIfUnusable(e);
        }
        x.spent({SameTwice}, took.seconds());
        return frames;
    }
    try {
        const std::unique_ptr<DllPort> plugin = makeDllPlugin(x.options.dll, options);
        if (!x.loadingSeen) {
            x.loadingSeen = true;
            checkLoading(x, *plugin);
            checkVersion(x, *plugin);
            x.spent({LoaderLock, Version}, took.seconds());
        }
        Driver d(*plugin, x.options.dllOptions, notes);
        const Stopwatch driving;
        m.run(d, length);
        x.framesSeconds += driving.seconds();
        x.framesMade += static_cast<std::int64_t>(d.frames().size());
        checkNotes(x, m.name, plugin->notes());
        ++x.judged[KeepsState];
        ++x.judged[ShowsNoWindow];
        checkInRange(x, m.name, d.frames());
        ++x.judged[InRange];
        if (m.measured) {
            const MannersReport r = plugin->manners();
            if (timed != nullptr) {
                *timed = r;
            } else {
                checkRealTime(x, r, m.name);
            }
        }
        frames = d.frames();
        const bool going = !m.reload || checkLoadAgain(x, m, *plugin, d.frames());
        if (going) checkUnload(x, m.name, *plugin);
    } catch (const PluginFailure& e) {
        throwIfUnusable(e);
        checkFailure(x, e, m.name, notes);
    }
    const double seconds = took.seconds();
    x.spent(everyProcess, seconds);
    x.spent({NoException, KeepsState, ShowsNoWindow, InRange, Unloads}, seconds);
    if (forSameTwice) x.spent({SameTwice}, seconds);
    if (m.reload) x.spent({Reloads}, seconds);
    if (m.measured) x.spent({InFrameTime, RealTime}, seconds);
    return frames;
}

// A measured drive, for RealTime and InFrameTime: made again after a fresh
// load when some frame took longer than a simulator's, to tell the
// plug-in's work from the machine's.
void measureDrive(Context& x, const Made& m) {
    MannersReport first;
    const std::optional<std::vector<Frame>> frames = makeDrive(x, m, 0, false, Load::Plain, &first);
    if (!frames) return;
    checkRealTime(x, first, m.name);
    ++x.judged[RealTime];
    ++x.judged[InFrameTime];
    if (first.overBudget == 0) return checkFrameTime(x, m.name, *frames, first, nullptr);
    Made again = m;
    MannersReport second;
    Context scratch{x.options};  // what the drive finds again is found already
    scratch.loadingSeen = true;
    const bool made = makeDrive(scratch, again, 0, false, Load::Plain, &second).has_value();
    checkFrameTime(x, m.name, *frames, first, made ? &second : nullptr);
    // What the drive found only the second time, a crash that came then, is
    // a finding all the same.
    for (std::size_t c = 0; c < std::size(checks); ++c) {
        const CheckResult& r = scratch.results[c];
        for (const std::string& f : r.found) {
            const std::vector<std::string>& had = x.results[c].found;
            if (std::find(had.begin(), had.end(), f) == had.end()) x.find(Check(c), f);
        }
        x.results[c].seconds += r.seconds;
    }
}

// The checks judged from what the drives did to their end, which have
// nothing to judge when every drive they read ends early.
bool judgedByDrives(Check c) {
    return c == KeepsState || c == ShowsNoWindow || c == InRange || c == SameTwice ||
           c == InFrameTime || c == RealTime;
}

// ------------------------------------------------------------ the budget

// A validation keeps to a budget of time. The drives of random calls, by far
// the longest (randomFrames), are shortened when the plug-in's frames are
// slow, so that each takes about randomDriveSeconds a strictness; but to no
// fewer than randomFloorFrames, so that every check still sees thousands of
// frames of random calls. The frame's time is the mean of the frames of the
// drives made before the first of them, and every one of them is as long:
// the two loads of a drive made twice make the same drive.
constexpr double randomDriveSeconds = 1.0;
constexpr int randomFloorFrames = 2000;

// The frames of each drive of random calls: full, or fewer for a slow
// plug-in; and, when fewer, the note that says so.
int randomLength(const Context& x, int full, std::vector<std::string>& notes) {
    if (x.framesMade == 0) return full;
    const double perFrame = x.framesSeconds / static_cast<double>(x.framesMade);
    const double budget = randomDriveSeconds * x.options.strictness;
    if (perFrame * full <= budget) return full;
    const int length = std::max(std::min(full, randomFloorFrames),
                                static_cast<int>(std::min<double>(full, budget / perFrame)));
    if (length == full) return full;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Elapse took %.*f %s a frame: the drives of random calls were shortened to %d "
                  "frames of their %d, to keep each within about %.0f s",
                  perFrame >= 1e-3 ? 1 : 0, perFrame >= 1e-3 ? perFrame * 1e3 : perFrame * 1e6,
                  perFrame >= 1e-3 ? "ms" : "us", length, full, budget);
    notes.push_back(text);
    return length;
}

// Whether a load of a drive could find nothing more: every check it is read
// for (those of every frame and of its end, SameTwice when it is made for
// it, Reloads when it loads again, RealTime and InFrameTime when it is
// measured) has failed already. Such a load is left out.
bool nothingMore(const Context& x, const Made& m, bool forSameTwice) {
    for (const Check c : {NoException, InTime, WithinArrays, KeepsProcess, KeepsState,
                          ShowsNoWindow, InRange, Unloads}) {
        if (!x.failed(c)) return false;
    }
    return !(forSameTwice && !x.failed(SameTwice)) && !(m.reload && !x.failed(Reloads)) &&
           !(m.measured && !(x.failed(RealTime) && x.failed(InFrameTime)));
}

// The findings after the first, in the check's words.
std::string moreFindings(const CheckInfo& c, const CheckResult& r) {
    if (r.found.size() < 2) return "";
    const std::size_t more = r.found.size() - 1;
    return std::to_string(more) + " more " + (more == 1 ? c.one : c.many);
}

}  // namespace

std::string entryText(const Options& options, bool panel, int index) {
    std::string text = std::string(panel ? "panel" : "sound") + " entry " + std::to_string(index);
    if (options.entryNames && index >= 0) {
        const std::string name = options.entryNames(panel, index);
        if (!name.empty()) text += " (" + name + ")";
    }
    return text;
}

std::vector<CheckResult> validate(const Options& given,
                                  const std::function<void(const CheckResult&)>& shown,
                                  std::vector<std::string>* notes) {
    helperFor(given.dll, given.dllOptions);  // nothing can be validated without
    // Every process starts where a simulator's would: in a folder of no
    // plug-in's, here an empty one, so that a plug-in that finds its files
    // by the current directory, not by its own module's path, fails in every
    // drive, wherever its author stands.
    const EmptyFolder folder;
    Options o = given;
    o.dllOptions.workingDirectory = folder.path();
    // The helper's set-up (a new Wine prefix, the first time) is no plug-in's
    // time: it is done before the clock starts on the plug-in's first load.
    prepareHelper(o.dll, o.dllOptions);
    Context x{o};
    for (std::size_t i = 0; i < std::size(checks); ++i) x.results[i].name = nameOf(checks[i]);

    checkRuntimes(x);
    checkStackBytes(x);
    // Each drive in a fresh process, while the DLL loads; those made twice
    // again after a fresh load.
    const bool twice = o.strictness >= checks[SameTwice].strictness;
    std::vector<std::string> said;
    std::optional<int> randomEach;  // the frames of every drive of random calls
    std::vector<std::string> leftOut;
    for (const Made& m : drivesFor(o)) {
        if (x.failed(Loads)) break;
        const bool again = m.twice && twice;
        if (m.frames > 0 && !randomEach) randomEach = randomLength(x, m.frames, said);
        const int length = m.frames > 0 ? *randomEach : 0;
        if (nothingMore(x, m, again)) {
            leftOut.push_back(m.name);
            continue;
        }
        if (m.measured) {
            measureDrive(x, m);
            continue;
        }
        const std::optional<std::vector<Frame>> first = makeDrive(x, m, length, again);
        if (!again || !first) continue;
        if (nothingMore(x, m, true)) {
            leftOut.push_back(m.name + " (its second load)");
            continue;
        }
        const std::optional<std::vector<Frame>> second =
            makeDrive(x, m, length, true, Load::Filled);
        if (!second) continue;
        checkSameTwice(x, m.name, *first, *second,
                       [&] { return makeDrive(x, m, length, true, Load::Unjudged); });
        ++x.judged[SameTwice];
    }

    // Judged only from drives that reached them.
    if (x.unloads == 0) x.skip(Unloads, "no sequence reached its end to be unloaded");
    if (!x.reloaded) {
        x.skip(Reloads,
               "the sequence to load again ended before its answers after Load again were known");
    }
    if (!leftOut.empty()) {
        std::string names;
        for (const std::string& n : leftOut) names += (names.empty() ? "\"" : ", \"") + n + "\"";
        said.push_back(std::to_string(leftOut.size()) +
                       (leftOut.size() == 1
                            ? " load of a drive was left out, as every check it is"
                            : " loads of drives were left out, as every check they are") +
                       " read for had failed already: " + names);
    }
    if (notes != nullptr) *notes = said;

    std::vector<CheckResult> out;
    const bool loaded = !x.failed(Loads);
    for (std::size_t i = 0; i < std::size(checks); ++i) {
        if (checks[i].strictness > o.strictness) continue;
        CheckResult r = x.results[i];
        if (!loaded && i != Loads) {
            r.outcome = Outcome::Skipped;
            r.finding = "the DLL does not load";
            r.found.clear();
            r.warnings.clear();
        } else if (r.outcome == Outcome::Passed && judgedByDrives(checks[i].check) &&
                   x.judged[i] == 0) {
            // Nothing to judge is no pass.
            r.outcome = Outcome::Skipped;
            r.finding =
                "no drive it is judged from came to its end; the failed checks tell what ended "
                "them";
        }
        r.more = moreFindings(checks[i], r);
        shown(r);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace simhost::validation
