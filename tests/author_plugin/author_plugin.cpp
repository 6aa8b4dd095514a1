// A plug-in written as an author outside the project writes one, from the
// authors' guide alone ("Writing a plug-in of this interface"): the records
// and the sixteen exports are the guide's header, plugin_interface.h, as
// printed there, and plugin.def is the guide's definition file.
//
// Above 60 km/h it applies the full service brake, the vehicle's service
// notch count, and holds it until key 0 is pressed below 60 km/h. While
// braking panel entry 20 is 1, else 0; panel entry 23 shows the speed in km/h,
// truncated. Sound 3 plays once on the frame the brake applies and is given no
// new command on every other frame; sound 9 loops while braking and is stopped
// otherwise. It writes no other entry of either array, so the host's arrays
// must hold at least 24 panel and 10 sound entries.
#include "plugin_interface.h"

namespace {

constexpr float brakeAbove = 60.0f;  // km/h
constexpr int brakeLamp = 20;        // panel: 1 while braking, else 0
constexpr int speedReading = 23;     // panel: the speed in km/h, truncated
constexpr int brakeChime = 3;        // sound: once as the brake applies
constexpr int brakeAlarm = 9;        // sound: looped while braking

// The host's sound commands.
constexpr int soundStop = -10000;
constexpr int soundLoop = 0;
constexpr int soundPlayOnce = 1;
constexpr int soundContinue = 2;

int serviceNotches = 0;
Handles driver = {0, 0, 0};  // the driver's own handles, as last reported
bool braking = false;
float lastSpeed = 0.0f;  // km/h, as the last Elapse reported it

// The speed truncated toward zero: a host may hand in any float, a NaN
// included, and a float beyond an int's range has no int to truncate to.
int wholeKmh(float speed) {
    if (!(speed == speed)) return 0;
    if (speed > 1e9f) return 1000000000;
    if (speed < -1e9f) return -1000000000;
    return static_cast<int>(speed);
}

}  // namespace

void __stdcall Load(void) {}

void __stdcall Dispose(void) {}

int __stdcall GetPluginVersion(void) {
    return 0x00020000;
}

void __stdcall SetVehicleSpec(VehicleSpec vehicle) {
    serviceNotches = vehicle.serviceNotches;
}

// A run starts afresh: no brake.
void __stdcall Initialize(int) {
    braking = false;
}

Handles __stdcall Elapse(VehicleState state, int* panel, int* sound) {
    lastSpeed = state.speed;
    const bool applies = !braking && state.speed > brakeAbove;
    if (applies) braking = true;
    panel[brakeLamp] = braking ? 1 : 0;
    panel[speedReading] = wholeKmh(state.speed);
    sound[brakeChime] = applies ? soundPlayOnce : soundContinue;
    sound[brakeAlarm] = braking ? soundLoop : soundStop;
    Handles out = driver;
    if (braking) out.brake = serviceNotches;
    return out;
}

void __stdcall SetPower(int notch) {
    driver.power = notch;
}

void __stdcall SetBrake(int notch) {
    driver.brake = notch;
}

void __stdcall SetReverser(int position) {
    driver.reverser = position;
}

// Key 0 releases the brake once the train is below 60 km/h.
void __stdcall KeyDown(int key) {
    if (key == 0 && lastSpeed < brakeAbove) braking = false;
}

void __stdcall KeyUp(int) {}

void __stdcall HornBlow(int) {}

void __stdcall DoorOpen(void) {}

void __stdcall DoorClose(void) {}

void __stdcall SetSignal(int) {}

void __stdcall SetBeaconData(BeaconData) {}
