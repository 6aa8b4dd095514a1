// The sixteen DLL exports: the one list of their names and signatures.
//
// ATS_PLUGIN_EXPORTS(X) calls X once per export with its name, its return
// type, its parameter list and the same parameters as arguments, in the order
// of the definition file. The build generates the definition file, and with
// it the file check's expected names, from this list; every other list of the
// calls (the call names and numbers below, the channel's opcodes, the
// recording's call names, the forwarding bodies of the DLLs, the replacement
// host's ports, simhost/port/plugin_port.h) is made from it.
#pragma once

#include <string_view>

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

}  // namespace ats::binding
