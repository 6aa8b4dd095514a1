// The sixteen calls made on the plug-in from the records the host hands over:
// the forwarding bodies of ats.dll, which the test DLLs share.
#pragma once

#include "binding/interface/plugin_interface.h"
#include "host/plugin.h"

namespace ats::binding {

struct PluginCalls {
    Plugin& plugin;

    void Load() { plugin.Load(); }
    void Dispose() { plugin.Dispose(); }
    int GetPluginVersion() { return Plugin::GetPluginVersion(); }
    void SetVehicleSpec(VehicleSpec spec) {
        plugin.SetVehicleSpec(spec.serviceNotches, spec.atsNotch);
    }
    void Initialize(int mode) { plugin.Initialize(mode); }
    Handles Elapse(VehicleState state, int* panel, int* sound) {
        // A copy of the core's handles: returning them directly compiles to
        // other code in the DLL.
        const Handles out = plugin.Elapse(state.speed, state.time, panel, sound);
        return Handles{out.brake, out.power, out.reverser};
    }
    void SetPower(int notch) { plugin.SetPower(notch); }
    void SetBrake(int notch) { plugin.SetBrake(notch); }
    void SetReverser(int position) { plugin.SetReverser(position); }
    void KeyDown(int key) { plugin.KeyDown(key); }
    void KeyUp(int key) { plugin.KeyUp(key); }
    void HornBlow(int kind) { plugin.HornBlow(kind); }
    void DoorOpen() { plugin.DoorOpen(); }
    void DoorClose() { plugin.DoorClose(); }
    void SetSignal(int aspect) { plugin.SetSignal(aspect); }
    void SetBeaconData(BeaconData beacon) {
        plugin.SetBeaconData(beacon.type, beacon.signal, beacon.optional);
    }
};

}  // namespace ats::binding
