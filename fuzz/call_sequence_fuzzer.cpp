// Call-sequence fuzzer: decodes its input into host calls with arbitrary
// values, runs them on a freshly loaded plug-in, and after every Elapse checks
// what the plug-in guarantees whatever the host sends. A broken guarantee
// aborts, so libFuzzer keeps the input as a reproducer.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "binding/interface/plugin_interface.h"
#include "ground/arithmetic.h"
#include "host/cab_layout.h"
#include "host/plugin_with_units.h"
#include "loading/host_arrays.h"

namespace {

using ats::binding::Handles;
namespace panelSlot = ats::cab::panel;
namespace soundSlot = ats::cab::sound;

// Written over both host arrays before every Elapse. It is no lamp, selector, indicator or sound
// value that checkFrame accepts, so a layout entry that Elapse skipped fails its check too.
constexpr std::int32_t hostValue = 0x7e7e7e7e;  // left in the slots the plug-in never writes

// Reads the bytes once, front to back. Past the end each byte reads as 0, so decoding cannot fail
// and a call cut short still gets its arguments. The typed readers spend their first byte on
// choosing a range, which sets how often each kind of value turns up.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Lowest byte first, whatever the machine's byte order, so a saved input decodes alike
    // everywhere: bytes 1, 2, 0, 0 give 513.
    std::uint32_t raw32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }
    // Mostly small values and the extremes, sometimes anything.
    std::int32_t int32() {
        static constexpr std::int32_t special[] = {0,
                                                   1,
                                                   -1,
                                                   2,
                                                   3,
                                                   4,
                                                   8,
                                                   9,
                                                   15,
                                                   16,
                                                   7,
                                                   -2,
                                                   std::numeric_limits<std::int32_t>::max(),
                                                   std::numeric_limits<std::int32_t>::min(),
                                                   300,
                                                   -300};
        // 192 of the 256 picks take a listed value, and as 192 is 12 times 16 each entry is
        // equally likely: pick 28 gives entry 12, the int32 maximum. The next 48 give -128 to 127,
        // the last 16 any bit pattern.
        const std::uint8_t pick = byte();
        if (pick < 192) return special[pick % 16];
        if (pick < 240) return static_cast<std::int8_t>(byte());
        return static_cast<std::int32_t>(raw32());
    }
    float speed() {
        // Negative zero equals zero, so Plugin::moving() is false for it, while the tiny 1e-40f
        // counts as moving. Squaring 1e30f or 3.4e38f overflows a float to infinity.
        static constexpr float special[] = {0.0f,   -0.0f,  60.0f,   -6.5f,   -6.0f, 370.5f,
                                            371.0f, 364.9f, 365.0f,  -380.0f, 5.0f,  5.5f,
                                            1e30f,  -1e30f, 3.4e38f, 1e-40f};
        const std::uint8_t pick = byte();
        if (pick < 128) return special[pick % 16];
        if (pick < 144) return std::numeric_limits<float>::quiet_NaN();
        if (pick < 152) return std::numeric_limits<float>::infinity();
        if (pick < 160) return -std::numeric_limits<float>::infinity();
        // Keeps the low 16 bits as a signed count of 1/64 km/h, from -512 to just under 512: 384
        // gives 6.0. All four bytes are used up even so.
        if (pick < 224) return static_cast<float>(static_cast<std::int16_t>(raw32())) / 64.0f;
        float f;
        const std::uint32_t bits = raw32();
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Clocks that step, jump both ways and wrap.
    std::int32_t clock(std::int32_t last) {
        // Most picks step forward by 0 to 39 ms, 0 being a repeated clock. The others go back by
        // up to 25,500 ms, land within 49 of the maximum so that a later step can wrap, or take a
        // value from int32(). From maximum - 10, a step of 25 wraps to minimum + 14.
        const std::uint8_t pick = byte();
        if (pick < 160) return ats::wrappingAdd(last, pick % 40);
        if (pick < 176) return ats::wrappingSub(last, static_cast<std::int32_t>(byte()) * 100);
        if (pick < 192) return std::numeric_limits<std::int32_t>::max() - (byte() % 50);
        return int32();
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

[[noreturn]] void broken(const char* what, long long actual) {
    std::fprintf(stderr, "invariant broken: %s (value %lld)\n", what, actual);
    std::abort();
}

// The text names the rule that should hold, not the fault, since broken() prints it after
// "invariant broken".
void expect(bool holds, const char* what, long long actual) {
    if (!holds) broken(what, actual);
}

bool isSoundCommand(std::int32_t v) {
    return v == ats::binding::SoundStop || v == ats::binding::SoundLoop ||
           v == ats::binding::SoundLoopQuiet || v == ats::binding::SoundPlayOnce ||
           v == ats::binding::SoundContinue;
}

// What the host has told the plug-in, kept on the host's side.
struct HostView {
    std::int32_t serviceNotches = 0;
    std::int32_t emergencyNotch = 0;  // zero until the first SetVehicleSpec
    std::int32_t brake = 0;
    std::int32_t power = 0;
    std::int32_t reverser = 0;
    bool doorsClosed = false;
    std::int32_t lastClock = 0;
    // Chime A, then chime B. A press stays noted until the next Elapse has been checked, so
    // several presses between two frames count as one.
    bool chimePressed[2] = {false, false};
};

// Expected handles come from the host's own record rather than from plugin.inputs(), so a value
// the plug-in stored wrongly shows up. The latches are read after Elapse, which is sound because
// Elapse sets the brake output after the unit updates.
void checkFrame(const ats::PluginWithUnits& core, const HostView& host, std::int32_t clock,
                std::int32_t previousClock, const Handles& out, const std::int32_t* panel,
                const std::int32_t* sound) {
    const ats::TimedCheckAts& tc = core.timedCheck;
    const ats::PatternSupervisor& sup = core.supervisor;
    const ats::Plugin& plugin = core.plugin;
    const std::int32_t emergency = host.emergencyNotch;
    std::int32_t brake = host.brake;
    // Same precedence as Plugin::brakeOutput(). With 8 service notches and emergency at 9, a
    // service latch turns driver notch 3 into 8 but leaves 9 alone; an emergency latch gives 9 in
    // either case.
    if (tc.emergencyLatch || sup.emergencyLatch) {
        brake = emergency;
    } else if (sup.serviceLatch && host.brake != emergency) {
        brake = host.serviceNotches;
    }
    if (out.brake != brake) {
        std::fprintf(stderr, "expected brake %d: latches %d %d %d, driver %d, service %d\n", brake,
                     tc.emergencyLatch, sup.emergencyLatch, sup.serviceLatch, host.brake,
                     host.serviceNotches);
        broken("brake output follows the latches and the driver", out.brake);
    }
    expect(out.power == host.power, "power output is the driver's notch", out.power);
    // The doors count as open until the first DoorClose, on both sides, so the output is neutral
    // before it.
    expect(out.reverser == (host.doorsClosed ? host.reverser : 0),
           "reverser output is neutral while the doors are open", out.reverser);
    // Both sides start from clock 0, so the first frame's difference is the clock itself.
    // Initialize keeps the clock, so the difference also spans a new run.
    expect(plugin.inputs().deltaTime == ats::wrappingSub(clock, previousClock),
           "deltaTime is the wrapped clock difference", plugin.inputs().deltaTime);
    for (int slot : {panelSlot::normalLamp, panelSlot::warningLamp, panelSlot::brakeOffLamp,
                     panelSlot::brakeLamp, panelSlot::switchA, panelSlot::switchB,
                     panelSlot::switchC, panelSlot::switchD}) {
        expect(panel[slot] == 0 || panel[slot] == 1, "lamps and switches are 0 or 1", panel[slot]);
    }
    const std::int32_t selector = panel[panelSlot::selector];
    expect(selector >= 0 && selector <= 9, "the selector is 0 to 9", selector);
    const std::int32_t indicator = panel[panelSlot::timedIndicator];
    expect(indicator == 0 || indicator == -1, "the timed indicator is 0 or -1", indicator);
    // Compared after conversion, so a NaN reading still matches: both sides become 0.
    expect(panel[panelSlot::ammeter] == ats::truncateToInt32(tc.ammeter),
           "the ammeter's entry is the truncated reading", panel[panelSlot::ammeter]);
    for (const auto* slot : ats::cab::soundByIndex) {
        // Sound entries 4 and 5 are not in the layout, so their pointers are null.
        if (slot == nullptr) continue;
        expect(isSoundCommand(sound[slot->index]), "sound slots hold one of the five commands",
               sound[slot->index]);
    }
    constexpr int chimes[2] = {soundSlot::chimeA, soundSlot::chimeB};
    for (int chime = 0; chime < 2; ++chime) {
        // Holds in one direction only: a press need not start the chime, but a start needs a
        // press. The value reported is the chime's number, not its command.
        expect(sound[chimes[chime]] != ats::binding::SoundPlayOnce || host.chimePressed[chime],
               "a chime starts only on the frame after its key", chime);
    }
    for (int slot = 0; slot < ats::loading::hostPanelEntries; ++slot) {
        // The size test must come first, because the host array may be longer than the table. All
        // of 0 to 10 are in the panel layout, so checking starts at 11; for sounds it covers 4, 5
        // and everything from 8.
        if (slot < ats::cab::panelSize && ats::cab::panelByIndex[slot] != nullptr) continue;
        expect(panel[slot] == hostValue, "panel slots outside the layout keep the host's values",
               slot);
    }
    for (int slot = 0; slot < ats::loading::hostSoundEntries; ++slot) {
        if (slot < ats::cab::soundSize && ats::cab::soundByIndex[slot] != nullptr) continue;
        expect(sound[slot] == hostValue, "sound slots outside the layout keep the host's values",
               slot);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ats::PluginWithUnits core;
    ats::Plugin& plugin = core.plugin;
    // The constructor has already wired the units; wiring them again changes no values and keeps
    // to the host's call order.
    plugin.Load();
    HostView host;
    Input in(data, size);
    std::int32_t panel[ats::loading::hostPanelEntries];
    std::int32_t sound[ats::loading::hostSoundEntries];
    // The cap bounds the time spent on a long input. Only the call's own byte needs to be present;
    // its arguments may run past the end and read as 0.
    for (int step = 0; step < 4096 && !in.empty(); ++step) {
        // Only the low four bits choose the call. Keys and beacons have two cases each, so they
        // come up twice as often as the others.
        switch (in.byte() % 16) {
            case 0: {
                // Clock and speed are read in separate statements because C++ leaves the order of
                // evaluating arguments open, and the order decides which bytes each one gets.
                const std::int32_t clock = in.clock(host.lastClock);
                const float speed = in.speed();
                // Refilled for each frame, so that values left by an earlier frame cannot hide an
                // entry this one failed to write.
                for (std::int32_t& v : panel) v = hostValue;
                for (std::int32_t& v : sound) v = hostValue;
                const Handles out = plugin.Elapse(speed, clock, panel, sound);
                checkFrame(core, host, clock, host.lastClock, out, panel, sound);
                // Moved on only after the check, which needs the previous frame's clock.
                host.lastClock = clock;
                host.chimePressed[0] = host.chimePressed[1] = false;
                break;
            }
            case 1: {
                host.serviceNotches = in.int32();
                // Wraps like the clock: the int32 maximum as service notches gives the minimum
                // here, without signed overflow.
                host.emergencyNotch = ats::wrappingAdd(host.serviceNotches, 1);
                plugin.SetVehicleSpec(host.serviceNotches, in.int32());
                break;
            }
            case 2:
                plugin.Initialize(in.int32());
                break;
            case 3:
                plugin.SetPower(host.power = in.int32());
                break;
            case 4:
                plugin.SetBrake(host.brake = in.int32());
                break;
            case 5:
                plugin.SetReverser(host.reverser = in.int32());
                break;
            case 6:
            case 7: {
                const std::int32_t key = in.int32();
                // Keys 14 and 15 are the chime rows of Plugin::keyTable. Other keys must not start
                // a chime.
                if (key == 14) host.chimePressed[0] = true;
                if (key == 15) host.chimePressed[1] = true;
                plugin.KeyDown(key);
                break;
            }
            case 8:
                plugin.KeyUp(in.int32());
                break;
            case 9:
                plugin.DoorOpen();
                host.doorsClosed = false;
                break;
            case 10:
                plugin.DoorClose();
                host.doorsClosed = true;
                break;
            case 11:
            case 12: {
                // The first byte chooses the range, and a second one the type: 0 to 8 have a row
                // in the beacon table, and 9 is the first type past its end.
                const std::int32_t type = in.byte() < 224 ? in.byte() % 10 : in.int32();
                const std::int32_t signal = in.int32();
                plugin.SetBeaconData(type, signal, in.int32());
                break;
            }
            case 13:
                plugin.HornBlow(in.int32());
                break;
            case 14:
                plugin.SetSignal(in.int32());
                break;
            default:
                // Does not end the sequence: later calls still reach the same plug-in.
                plugin.Dispose();
                break;
        }
    }
    return 0;
}
