// The sixteen DLL exports: stdcall, undecorated names (the definition file is
// generated from export_list.h), each a one-line call into the
// host-independent plug-in.
#include <windows.h>

#include <type_traits>

#include "binding/export_list.h"
#include "binding/records.h"
#include "host/plugin.h"

#define ATS_EXPORT extern "C" __stdcall

namespace {

// Constructed in this order when the module loads, before any export can run.
ats::TimedCheckAts timedCheckAts;
ats::PatternSupervisor patternSupervisor;
ats::StopApproachAlarm stopApproachAlarm;
ats::Plugin plugin{timedCheckAts, patternSupervisor, stopApproachAlarm};

}  // namespace

using ats::binding::BeaconData;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

ATS_EXPORT void Load() {
    plugin.Load();
}
ATS_EXPORT void Dispose() {
    plugin.Dispose();
}
ATS_EXPORT int GetPluginVersion() {
    return ats::Plugin::GetPluginVersion();
}
ATS_EXPORT void SetVehicleSpec(VehicleSpec spec) {
    plugin.SetVehicleSpec(spec.serviceNotches, spec.atsNotch);
}
ATS_EXPORT void Initialize(int mode) {
    plugin.Initialize(mode);
}

ATS_EXPORT Handles Elapse(VehicleState state, int* panel, int* sound) {
    const ats::HandleOutputs out = plugin.Elapse(state.speed, state.time, panel, sound);
    return Handles{out.brake, out.power, out.reverser};
}

ATS_EXPORT void SetPower(int notch) {
    plugin.SetPower(notch);
}
ATS_EXPORT void SetBrake(int notch) {
    plugin.SetBrake(notch);
}
ATS_EXPORT void SetReverser(int position) {
    plugin.SetReverser(position);
}
ATS_EXPORT void KeyDown(int key) {
    plugin.KeyDown(key);
}
ATS_EXPORT void KeyUp(int key) {
    plugin.KeyUp(key);
}
ATS_EXPORT void HornBlow(int kind) {
    plugin.HornBlow(kind);
}
ATS_EXPORT void DoorOpen() {
    plugin.DoorOpen();
}
ATS_EXPORT void DoorClose() {
    plugin.DoorClose();
}
ATS_EXPORT void SetSignal(int aspect) {
    plugin.SetSignal(aspect);
}
ATS_EXPORT void SetBeaconData(BeaconData beacon) {
    plugin.SetBeaconData(beacon.type, beacon.signal, beacon.optional);
}

// Every definition above has the signature that the list gives it.
#define ATS_CHECK_SIGNATURE(name, result, params) \
    static_assert(std::is_same_v<decltype(&::name), result(__stdcall*) params>, #name);
ATS_PLUGIN_EXPORTS(ATS_CHECK_SIGNATURE)
#undef ATS_CHECK_SIGNATURE
