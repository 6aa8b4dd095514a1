// The sixteen exports as a caller of the DLL sees them: one function pointer
// each, resolved by name from a loaded module. For the programs that host the
// DLL: the Windows test host and the replacement host's Wine helper.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>

#include "binding/records.h"

namespace ats::binding {

struct PluginExports {
    void(__stdcall* Load)();
    void(__stdcall* Dispose)();
    int(__stdcall* GetPluginVersion)();
    void(__stdcall* SetVehicleSpec)(VehicleSpec);
    void(__stdcall* Initialize)(int);
    Handles(__stdcall* Elapse)(VehicleState, int*, int*);
    void(__stdcall* SetPower)(int);
    void(__stdcall* SetBrake)(int);
    void(__stdcall* SetReverser)(int);
    void(__stdcall* KeyDown)(int);
    void(__stdcall* KeyUp)(int);
    void(__stdcall* HornBlow)(int);
    void(__stdcall* DoorOpen)();
    void(__stdcall* DoorClose)();
    void(__stdcall* SetSignal)(int);
    void(__stdcall* SetBeaconData)(BeaconData);
};

// Resolves every export of `module` into `x`; returns the names it did not
// find, separated by ", " (empty when all sixteen are there).
inline std::string resolveExports(HMODULE module, PluginExports& x) {
    std::string missing;
    auto resolve = [&](const char* name, auto& fn) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
            reinterpret_cast<void*>(GetProcAddress(module, name)));
        if (fn == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(name);
    };
    resolve("Load", x.Load);
    resolve("Dispose", x.Dispose);
    resolve("GetPluginVersion", x.GetPluginVersion);
    resolve("SetVehicleSpec", x.SetVehicleSpec);
    resolve("Initialize", x.Initialize);
    resolve("Elapse", x.Elapse);
    resolve("SetPower", x.SetPower);
    resolve("SetBrake", x.SetBrake);
    resolve("SetReverser", x.SetReverser);
    resolve("KeyDown", x.KeyDown);
    resolve("KeyUp", x.KeyUp);
    resolve("HornBlow", x.HornBlow);
    resolve("DoorOpen", x.DoorOpen);
    resolve("DoorClose", x.DoorClose);
    resolve("SetSignal", x.SetSignal);
    resolve("SetBeaconData", x.SetBeaconData);
    return missing;
}

}  // namespace ats::binding
