// The plug-in with one fault built in, for the replacement host's tests: it
// behaves as ats.dll does until frame faultFrame, where the fault chosen by
// FAULT strikes (Changed differs in one behaviour from the start). FAULT is
// one of the names in CMakeLists.txt.
#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "binding/export_list.h"
#include "binding/records.h"
#include "host/plugin.h"

#define ATS_EXPORT extern "C" __declspec(dllexport) __stdcall

namespace {

ats::TimedCheckAts timedCheckAts;
ats::PatternSupervisor patternSupervisor;
ats::StopApproachAlarm stopApproachAlarm;
ats::Plugin plugin{timedCheckAts, patternSupervisor, stopApproachAlarm};

constexpr int faultFrame = 100;
int frame = 0;

enum Fault {
    Crash,           // writes through a null pointer in Elapse
    CrashInKeyDown,  // the same in KeyDown, on the first key after faultFrame
    Hang,            // never returns from Elapse
    Stray,           // prints a line on every frame, and is otherwise correct
    Overrun,         // writes the panel entry after the sixteenth
    DivideByZero,    // an integer division by zero
    Throw,           // a C++ exception out of Elapse
    StackOverflow,   // unbounded recursion
    Exit,            // ExitProcess(7)
    DllMainFails,    // DllMain returns FALSE
    Changed,         // no fault: one behaviour changed, key 3 (acknowledge) ignored
};

volatile int zero = 0;
int* volatile nowhere = nullptr;

// Deep enough for any stack; the bound keeps the compiler from calling it
// infinite.
int recurse(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth > (1 << 30) / 4096 + zero) return pad[0];
    return recurse(depth + 1) + pad[0];
}

void strike(int* panel) {
    switch (FAULT) {
        case Crash:
            *nowhere = 1;
            break;
        case Hang:
            for (;;) Sleep(1000);
        case Overrun:
            panel[16] = 1;
            break;
        case DivideByZero:
            panel[0] = 100 / zero;
            break;
        case Throw:
            throw std::runtime_error("the plug-in gave up");
        case StackOverflow:
            panel[0] = recurse(0);
            break;
        case Exit:
            ExitProcess(7);
        default:
            break;
    }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    return FAULT == DllMainFails && reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}

using ats::binding::BeaconData;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

ATS_EXPORT void Load() {
    plugin.Load();
}
ATS_EXPORT void Dispose() {}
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
    if (FAULT == Stray) {
        std::printf("frame %d\n", frame);
        std::fflush(stdout);
    }
    if (frame++ == faultFrame) strike(panel);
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
    if (FAULT == CrashInKeyDown && frame > faultFrame) *nowhere = key;
    if (FAULT == Changed && key == 3) return;
    plugin.KeyDown(key);
}
ATS_EXPORT void KeyUp(int key) {
    plugin.KeyUp(key);
}
ATS_EXPORT void HornBlow(int) {}
ATS_EXPORT void DoorOpen() {
    plugin.DoorOpen();
}
ATS_EXPORT void DoorClose() {
    plugin.DoorClose();
}
ATS_EXPORT void SetSignal(int) {}
ATS_EXPORT void SetBeaconData(BeaconData beacon) {
    plugin.SetBeaconData(beacon.type, beacon.signal, beacon.optional);
}
