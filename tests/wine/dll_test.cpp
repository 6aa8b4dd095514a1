// The real DLL, loaded by the Windows loader under Wine and driven through its
// sixteen exports.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "host/cab_layout.h"
#include "loading/host_arrays.h"
#include "loading/stdcall_probe.h"
#include "tests/wine/plugin_module.h"

namespace ats::wine {
namespace {

// The clock of a run's first frame; later frames are given as offsets from it.
constexpr std::int32_t t0 = 100000;

// A 32-bit stdcall export would ordinarily carry a decorated name such as _Load@0, which a host
// looking up "Load" would not find. Passing data() on relies on each name in callNames ending in a
// null character.
TEST(Module, ExportsAllSixteenFunctionsByPlainName) {
    PluginModule m;
    ASSERT_TRUE(m.loaded());
    for (const std::string_view name : callNames)
        EXPECT_NE(m.address(name.data()), nullptr) << name;
}

TEST(Module, ReportsInterfaceVersion0x20000) {
    PluginModule m;
    // 131072 is 0x20000, or 2 times 65536.
    EXPECT_EQ(m.GetPluginVersion(), 131072);
}

TEST(Module, UnloadingAndLoadingAgainStartsFromZero) {
    {
        // The inner scope ends this module before the next one is made. Were it still loaded,
        // Windows would hand out the same module again, with its variables as they were.
        PluginModule m;
        m.start();
        m.frame(t0, 60.0f);
        m.beacon(0, 0);
        m.beacon(1);
        // Proves there is state to lose: the two beacons have brought the brake to 9. Without that
        // the zeros below would show nothing, hence an assertion that stops the test.
        ASSERT_EQ(m.frame(t0 + 16, 60.0f).handles.brake, 9);
    }
    PluginModule m;
    // Load alone, with no vehicle spec or Initialize, so the zeros come from the fresh module and
    // not from a reset by a later call.
    m.Load();
    const Frame f = m.frame(t0, 0.0f);
    EXPECT_EQ(f.handles.brake, 0);
    for (int slot = 0; slot <= 10; ++slot) EXPECT_EQ(f.panel[slot], 0) << slot;
}

#if defined(__i386__)

// An export and the bytes of arguments it must pop in 32-bit stdcall. Records go by value:
// SetVehicleSpec's five words make 20, SetBeaconData's four make 16. Elapse's 52 are 4 for the
// hidden result pointer, 40 for the state and 8 for the two array pointers.
struct StackBytes {
    const char* name;
    int bytes;
};

class ArgumentBytes : public ::testing::TestWithParam<StackBytes> {};

// Every export removes exactly its own arguments, whatever the caller's stack
// alignment, and keeps the caller's ESI and EDI.
TEST_P(ArgumentBytes, CalleeRemovesExactlyItsArguments) {
    const StackBytes c = GetParam();
    // 32-bit Windows callers promise a stack aligned to 4 bytes only, so an export can be entered
    // at any of these four positions within 16. Each gets a fresh module.
    for (std::int32_t misalign : {0, 4, 8, 12}) {
        PluginModule m;
        m.start();
        std::int32_t panel[ats::loading::hostPanelEntries] = {};
        std::int32_t sound[ats::loading::hostSoundEntries] = {};
        std::uint32_t result[4] = {untouched, untouched, untouched, untouched};
        std::vector<std::uint32_t> args(c.bytes / 4, 0);
        // Elapse alone needs real addresses, as it writes through them: word 0 is the result,
        // words 1 to 10 the state, 11 and 12 the arrays. The others take plain values, for which
        // zeros do.
        if (std::strcmp(c.name, "Elapse") == 0) {
            args[0] = reinterpret_cast<std::uintptr_t>(result);
            args[11] = reinterpret_cast<std::uintptr_t>(panel);
            args[12] = reinterpret_cast<std::uintptr_t>(sound);
        }
        std::uint32_t out[3] = {};
        void* fn = reinterpret_cast<void*>(m.address(c.name));
        ASSERT_NE(fn, nullptr);
        // A wrong count would leave the caller's stack pointer off after each call, since under
        // stdcall the caller does not correct it.
        EXPECT_EQ(
            measureStdcall(fn, args.data(), static_cast<std::int32_t>(args.size()), misalign, out),
            c.bytes)
            << c.name << ", stack at " << misalign << " mod 16";
        // out holds the return value, then ESI and EDI as the call left them; the two patterns are
        // what they must still contain.
        EXPECT_EQ(out[1], 0x51515151u) << c.name << " clobbered ESI";
        EXPECT_EQ(out[2], 0xd1d1d1d1u) << c.name << " clobbered EDI";
        if (std::strcmp(c.name, "GetPluginVersion") == 0) {
            EXPECT_EQ(out[0], 0x20000u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllExports, ArgumentBytes,
                         ::testing::Values(StackBytes{"Load", 0}, StackBytes{"Dispose", 0},
                                           StackBytes{"GetPluginVersion", 0},
                                           StackBytes{"SetVehicleSpec", 20},
                                           StackBytes{"Initialize", 4}, StackBytes{"Elapse", 52},
                                           StackBytes{"SetPower", 4}, StackBytes{"SetBrake", 4},
                                           StackBytes{"SetReverser", 4}, StackBytes{"KeyDown", 4},
                                           StackBytes{"KeyUp", 4}, StackBytes{"HornBlow", 4},
                                           StackBytes{"DoorOpen", 0}, StackBytes{"DoorClose", 0},
                                           StackBytes{"SetSignal", 4},
                                           StackBytes{"SetBeaconData", 16}),
                         [](const auto& info) { return info.param.name; });

// Elapse through its raw stack frame: hidden result pointer, the 40-byte state,
// the two array pointers. Returns the result pointer the callee gave back.
std::uint32_t* elapseRaw(PluginModule& m, std::uint32_t* result, float speed, std::int32_t clock,
                         std::int32_t* panel, std::int32_t* sound, std::int32_t misalign) {
    // The state starts at word 1, so its speed, 8 bytes in, is word 3 and its time, 12 bytes in,
    // is word 4. memcpy carries the float's bits over; an assignment would convert its value to an
    // integer.
    std::uint32_t args[13] = {};
    args[0] = reinterpret_cast<std::uintptr_t>(result);
    std::memcpy(&args[3], &speed, 4);
    std::memcpy(&args[4], &clock, 4);
    args[11] = reinterpret_cast<std::uintptr_t>(panel);
    args[12] = reinterpret_cast<std::uintptr_t>(sound);
    std::uint32_t out[3] = {};
    EXPECT_EQ(measureStdcall(reinterpret_cast<void*>(m.address("Elapse")), args, 13, misalign, out),
              52);
    return reinterpret_cast<std::uint32_t*>(out[0]);
}

#else

// On x64 a 12-byte record comes back through a hidden pointer in the first
// argument register and the 40-byte state goes by reference to a copy.
std::uint32_t* elapseRaw(PluginModule& m, std::uint32_t* result, float speed, std::int32_t clock,
                         std::int32_t* panel, std::int32_t* sound, std::int32_t) {
    using Raw = std::uint32_t* (*)(std::uint32_t*, VehicleState*, std::int32_t*, std::int32_t*);
    // The misalignment goes unused here: the x64 convention fixes the stack at 16 bytes for every
    // call, so both rounds of the test below run alike.
    VehicleState state{};
    state.speed = speed;
    state.time = clock;
    auto raw = reinterpret_cast<Raw>(reinterpret_cast<void*>(m.address("Elapse")));
    return raw(result, &state, panel, sound);
}

#endif

TEST(ElapseResult, WritesTwelveBytesThroughTheResultPointerAndReturnsIt) {
    for (std::int32_t misalign : {0, 4}) {
        PluginModule m;
        m.start();
        m.SetPower(3);
        m.frame(t0, 60.0f);
        m.beacon(0, 0);
        m.beacon(1);  // tripped: the emergency notch
        std::int32_t panel[ats::loading::hostPanelEntries] = {};
        std::int32_t sound[ats::loading::hostSoundEntries] = {};
        // Three words for the result and a fourth as a guard: it must keep its filling, or Elapse
        // wrote more than 12 bytes. A 16-byte result would overwrite it.
        std::uint32_t result[4] = {untouched, untouched, untouched, untouched};
        EXPECT_EQ(elapseRaw(m, result, 60.0f, t0 + 16, panel, sound, misalign), result);
        EXPECT_EQ(result[0], 9u);
        EXPECT_EQ(result[1], 3u);
        EXPECT_EQ(result[2], 1u);
        EXPECT_EQ(result[3], static_cast<std::uint32_t>(untouched));

        // The second call reuses the same buffers. Opening the door turns the third word from 1 to
        // 0, which shows the result is written anew, while brake 9 and power 3 stay.
        m.DoorOpen();
        elapseRaw(m, result, 60.0f, t0 + 32, panel, sound, misalign);
        EXPECT_EQ(result[0], 9u);
        EXPECT_EQ(result[1], 3u);
        EXPECT_EQ(result[2], 0u);
        EXPECT_EQ(result[3], static_cast<std::uint32_t>(untouched));
        // Both arrays began as zeros, so the lamp and the looping alarm were put there by Elapse.
        EXPECT_EQ(panel[ats::cab::panel::brakeLamp], 1);
        EXPECT_EQ(sound[ats::cab::sound::brakeAlarm], binding::SoundLoop);
    }
}

// One run through every operation, as a list of frames.
std::vector<Frame> drive(bool garbage) {
    // The value for every field the plug-in should not read: a conspicuous pattern in the noisy
    // run, 0 in the clean one. All that matters to the plug-in has to be the same in both runs, or
    // the comparison means nothing.
    const std::int32_t g = garbage ? static_cast<std::int32_t>(0xdeadbeef) : 0;
    PluginModule m;
    m.Load();
    m.SetVehicleSpec(VehicleSpec{8, g, 4, g, g});
    m.DoorClose();
    m.SetReverser(1);
    m.Initialize(garbage ? 7 : 0);
    std::vector<Frame> frames;
    auto frame = [&](std::int32_t clock, float speed) {
        Frame f{};
        // The two runs hand over differently filled arrays, so an output that depended on what the
        // host had left in them could show up. That is also why slots the plug-in does not write
        // are zeroed before the frame is kept.
        f.panel.fill(garbage ? g : untouched);
        f.sound.fill(garbage ? g : untouched);
        VehicleState state{};
        state.speed = speed;
        state.time = clock;
        if (garbage) {
            state.notRead0[0] = state.notRead0[1] = g;
            for (auto& word : state.notRead16) word = g;
        }
        f.handles = m.Elapse(state, f.panel.data(), f.sound.data());
        // Compare only what the plug-in writes.
        for (int slot = ats::cab::panelSize; slot < 16; ++slot) f.panel[slot] = 0;
        f.sound[4] = f.sound[5] = 0;  // the two sound slots the layout leaves alone
        frames.push_back(f);
    };
    // The third field takes the garbage; type, signal and optional are the same in both runs.
    auto beacon = [&](int type, int signal, int optional) {
        m.SetBeaconData(BeaconData{type, signal, g, optional});
    };
    frame(t0, 60.0f);
    beacon(0, 0, 5);
    // Horn kind, signal and Initialize's argument also differ between the runs, though with
    // plausible small values: they too must not alter a frame.
    m.HornBlow(garbage ? 3 : 0);
    m.SetSignal(garbage ? 4 : 0);
    frame(t0 + 500, 60.0f);
    beacon(1, 0, 5);
    frame(t0 + 516, 55.0f);
    m.SetBrake(9);
    m.KeyDown(3);
    m.SetPower(2);
    beacon(8, 0, 300);
    // 298 frames, with clocks from t0 + 32 to t0 + 4784. With the three before and the one after,
    // each run returns 302.
    for (int i = 2; i < 300; ++i) frame(t0 + i * 16, 60.0f);
    m.KeyDown(12);
    m.KeyDown(14);
    frame(t0 + 5000, 30.0f);
    return frames;
}

TEST(UnreadFields, GarbageInThemChangesNothing) {
    const std::vector<Frame> clean = drive(false);
    const std::vector<Frame> noisy = drive(true);
    // Stops the test on unequal lengths, since the loop indexes both lists by the clean one's
    // size.
    ASSERT_EQ(clean.size(), noisy.size());
    for (std::size_t i = 0; i < clean.size(); ++i)
        EXPECT_TRUE(clean[i] == noisy[i]) << "frame " << i;
}

}  // namespace
}  // namespace ats::wine
