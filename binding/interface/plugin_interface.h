// The plug-in interface: what a host and any plug-in DLL of this interface
// agree on, and nothing of one plug-in. The sixteen exports and the order the
// host calls them in, the records they exchange, the version, the plug-in
// keys, the horn kinds, the panel and sound arrays and the sound commands,
// each with its contract beside it: what the host guarantees, and what the
// plug-in may do.
//
// This is the lowest layer of the project: it includes the standard library
// only. Our ATS's core and the bench (the replacement host, its validator,
// the recorder, the loaders and the tests) all take these facts from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

// The sixteen DLL exports: the one list of their names and signatures.
//
// ATS_PLUGIN_EXPORTS(X) calls X once per export with its name, its return
// type, its parameter list and the same parameters as arguments, in the order
// of the definition file. The build generates the definition file, and with
// it the file check's expected names, from this list
// (cmake/module_files.cmake reads the X( lines below); every other list of
// the calls (the call names and numbers below, the channel's opcodes, the
// recording's call names, the forwarding bodies of the DLLs, the replacement
// host's ports, simhost/port/plugin_port.h) is made from it.
//
// Every export is __stdcall on 32-bit Windows and exported by its plain name;
// the host finds each by that name and does not load a plug-in that lacks
// one. The host calls Load, SetVehicleSpec and Initialize in that order, then
// Elapse once a frame with the other calls in between, and Dispose before it
// unloads the DLL. Nothing enforces that order: a plug-in must take
// Initialize again in the middle of a run, SetVehicleSpec again before it,
// GetPluginVersion at any time, before Load too, and a clock that stands
// still, jumps either way or wraps round.
//
//   Load              once, after the DLL is loaded
//   Dispose           once, before it is unloaded
//   GetPluginVersion  any time: the plug-in answers interfaceVersion
//   SetVehicleSpec    when the train is loaded: its notches
//   Initialize        at the start of a run, and when it starts afresh;
//                     mode is the host's, which our ATS does not read
//   Elapse            once a frame: the frame's state and the panel and
//                     sound arrays; the plug-in hands back the handles
//   SetPower          the driver's power handle moved: 0 to the top notch
//   SetBrake          the driver's brake handle moved, or was set where it
//                     already was: 0 released, 1 to N service, N + 1
//                     emergency
//   SetReverser       the reverser moved: -1 backwards, 0 neutral, 1 forwards
//   KeyDown, KeyUp    a plug-in key pressed, released: 0 to pluginKeyCount - 1
//   HornBlow          a horn sounded: 0 to hornKindCount - 1
//   DoorOpen          the doors opened
//   DoorClose         the doors closed
//   SetSignal         the signal ahead changed: its aspect
//   SetBeaconData     the train's front passed a beacon, in either direction
#define ATS_PLUGIN_EXPORTS(X)                                                               \
    X(Load, void, (), ())                                                                   \
    X(Dispose, void, (), ())                                                                \
    X(GetPluginVersion, int, (), ())                                                        \
    X(SetVehicleSpec, void, (VehicleSpec spec), (spec))                                     \
    X(Initialize, void, (int mode), (mode))                                                 \
    X(Elapse, Handles, (VehicleState state, int* panel, int* sound), (state, panel, sound)) \
    X(SetPower, void, (int notch), (notch))                                                 \
    X(SetBrake, void, (int notch), (notch))                                                 \
    X(SetReverser, void, (int position), (position))                                        \
    X(KeyDown, void, (int key), (key))                                                      \
    X(KeyUp, void, (int key), (key))                                                        \
    X(HornBlow, void, (int kind), (kind))                                                   \
    X(DoorOpen, void, (), ())                                                               \
    X(DoorClose, void, (), ())                                                              \
    X(SetSignal, void, (int aspect), (aspect))                                              \
    X(SetBeaconData, void, (BeaconData beacon), (beacon))

namespace ats::binding {

// The calls by number, in the order of the list.
enum class Call : int {
#define ATS_CALL_ENUMERATOR(name, result, params, args) name,
    ATS_PLUGIN_EXPORTS(ATS_CALL_ENUMERATOR)
#undef ATS_CALL_ENUMERATOR
};

// The calls' names, as exported, by number.
inline constexpr std::string_view callNames[] = {
#define ATS_CALL_NAME(name, result, params, args) #name,
    ATS_PLUGIN_EXPORTS(ATS_CALL_NAME)
#undef ATS_CALL_NAME
};
inline constexpr int callCount = static_cast<int>(std::size(callNames));
static_assert(callCount == 16);

constexpr std::string_view callName(Call call) {
    return callNames[static_cast<int>(call)];
}

// The version of the interface, which GetPluginVersion answers: the
// interface's, not the plug-in's own. simhost validate fails a plug-in that
// answers another.
inline constexpr std::int32_t interfaceVersion = 0x00020000;

// The records, as they cross the DLL boundary: little-endian int32 and
// IEEE-754 float32, no gaps; sizes and offsets are fixed by the host and
// asserted below. A record passed by value is passed whole. The fields our
// ATS never reads are named by their offset: the host puts its own values
// there, and a plug-in must not count on them being 0.

// SetVehicleSpec's record: the train's notches.
struct VehicleSpec {
    std::int32_t serviceNotches;  // N; the emergency notch is N + 1
    std::int32_t notRead4;
    std::int32_t atsNotch;  // the vehicle's ATS notch
    std::int32_t notRead12;
    std::int32_t notRead16;

    bool operator==(const VehicleSpec&) const = default;
};

// Elapse's record: the frame's state.
struct VehicleState {
    std::int32_t notRead0[2];
    float speed;        // km/h, negative when moving backwards
    std::int32_t time;  // ms, a signed count that wraps round
    std::int32_t notRead16[6];

    bool operator==(const VehicleState&) const = default;
};

// SetBeaconData's record: the beacon passed.
struct BeaconData {
    std::int32_t type;
    std::int32_t signal;  // the aspect of the signal it belongs to
    std::int32_t notRead8;
    std::int32_t optional;  // a free integer

    bool operator==(const BeaconData&) const = default;
};

// What Elapse hands back: the notches the train is to have, whatever the
// driver's handles are (brake 0 to N + 1, power 0 to the top notch, reverser
// -1, 0 or 1). Handing back the driver's own leaves the train to the driver.
struct Handles {
    std::int32_t brake = 0;
    std::int32_t power = 0;
    std::int32_t reverser = 0;

    bool operator==(const Handles&) const = default;
};

static_assert(sizeof(VehicleSpec) == 20);
static_assert(offsetof(VehicleSpec, serviceNotches) == 0);
static_assert(offsetof(VehicleSpec, notRead4) == 4);
static_assert(offsetof(VehicleSpec, atsNotch) == 8);
static_assert(offsetof(VehicleSpec, notRead12) == 12);
static_assert(offsetof(VehicleSpec, notRead16) == 16);

static_assert(sizeof(VehicleState) == 40);
static_assert(offsetof(VehicleState, notRead0) == 0);
static_assert(offsetof(VehicleState, speed) == 8);
static_assert(offsetof(VehicleState, time) == 12);
static_assert(offsetof(VehicleState, notRead16) == 16);

static_assert(sizeof(BeaconData) == 16);
static_assert(offsetof(BeaconData, type) == 0);
static_assert(offsetof(BeaconData, signal) == 4);
static_assert(offsetof(BeaconData, notRead8) == 8);
static_assert(offsetof(BeaconData, optional) == 12);

static_assert(sizeof(Handles) == 12);
static_assert(offsetof(Handles, brake) == 0);
static_assert(offsetof(Handles, power) == 4);
static_assert(offsetof(Handles, reverser) == 8);

static_assert(sizeof(float) == 4 && sizeof(std::int32_t*) == sizeof(void*));

// The clock (VehicleState::time) is a signed 32-bit count of milliseconds
// that may stand still, jump either way and wrap round: a host hands over
// whatever it counts. Sums and differences of clocks, and of any int32 the
// host hands over, wrap as two's complement here instead of overflowing.
constexpr std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrappingSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The host's clock at a moment of a longer timeline: its low 32 bits, as two's
// complement (the clock wraps where the timeline does not).
constexpr std::int32_t wrappedClock(std::int64_t timeline) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(timeline)));
}

// The train's brake notches, as SetVehicleSpec, SetBrake and the handles
// number them: 0 released, 1 to serviceNotches the service notches, and the
// emergency notch the one after the last service notch.
constexpr std::int32_t emergencyNotchFor(std::int32_t serviceNotches) {
    return wrappingAdd(serviceNotches, 1);
}

// The plug-in keys: KeyDown and KeyUp name one of them, 0 to
// pluginKeyCount - 1; what each does is the plug-in's.
inline constexpr int pluginKeyCount = 16;

// The kinds of horn HornBlow names, 0 to hornKindCount - 1.
inline constexpr int hornKindCount = 3;

// The panel and sound arrays that Elapse is handed: the host's, valid during
// the call only (the next frame may hand over others), and kept from frame to
// frame: an entry holds what the plug-in last wrote there unless the host
// changed it. Their sizes are not passed: a simulator hands over
// simulatorEntries of each, and a plug-in writes only the entries its cab
// uses, never past the end, where the host's own memory lies.
inline constexpr int simulatorEntries = 256;

// A sound entry is a command, which the host plays after the call: a volume
// from SoundStop (silent: the sound stops) to SoundLoop (looped at full
// volume), each value in between looped more quietly; SoundPlayOnce starts
// it once; SoundContinue gives no new command. A plug-in writes SoundPlayOnce
// on the frame a sound is to start, then SoundContinue. Any other value is
// none of these.
inline constexpr std::int32_t SoundStop = -10000;
inline constexpr std::int32_t SoundLoop = 0;
inline constexpr std::int32_t SoundPlayOnce = 1;
inline constexpr std::int32_t SoundContinue = 2;
// The quieter loop of the range that our ATS plays and the bench names
// ("quiet" in a scenario file).
inline constexpr std::int32_t SoundLoopQuiet = -1200;
static_assert(SoundStop < SoundLoopQuiet && SoundLoopQuiet < SoundLoop);

}  // namespace ats::binding
