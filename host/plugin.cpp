// Host operations: vehicle inputs, resets and the key and beacon tables.
#include "host/plugin.h"

#include "ground/arithmetic.h"

namespace ats {

Plugin::Plugin(TimedCheckAts& timedCheck, PatternSupervisor& supervisor, StopApproachAlarm& alarm)
    : timedCheck_(timedCheck), supervisor_(supervisor), alarm_(alarm) {
    // Wired once more by Load(); doing it here as well means a host that calls
    // out of order reads zeros instead of crashing.
    Load();
}

// The units read this object's inputs_ from here on, so the plug-in must stay in place for as long
// as they are used.
void Plugin::Load() {
    timedCheck_.wire(inputs_);
    supervisor_.wire(inputs_);
    alarm_.wire(inputs_);
}

// The units compare against copies of their own, so each copy has to be renewed here. A brake
// already latched takes the new notches at the next Elapse, which reads them from inputs_.
void Plugin::SetVehicleSpec(std::int32_t serviceNotches, std::int32_t atsNotch) {
    inputs_.serviceNotches = serviceNotches;
    inputs_.emergencyNotch = emergencyNotchFor(serviceNotches);
    timedCheck_.emergencyNotch = inputs_.emergencyNotch;
    supervisor_.emergencyNotch = inputs_.emergencyNotch;
    supervisor_.atsNotch = atsNotch;
    alarm_.atsNotch = atsNotch;
}

void Plugin::Initialize(std::int32_t) {
    timedCheck_.reset();
    supervisor_.reset();
    alarm_.reset();
    // Until the next Elapse moving() is false, so beacons 0 and 1 reset the supervisor but do not
    // reach the timed check.
    inputs_.speed = 0.0f;
}

void Plugin::SetPower(std::int32_t notch) {
    inputs_.powerNotch = notch;
}

void Plugin::SetReverser(std::int32_t position) {
    inputs_.reverser = position;
}

void Plugin::SetBrake(std::int32_t notch) {
    // Stored before the units are told, as they read the notch through their reference to inputs_.
    inputs_.brakeNotch = notch;
    timedCheck_.onBrakeChanged();
    alarm_.onBrakeChanged();
}

void Plugin::DoorOpen() {
    inputs_.doorsClosed = false;
    alarm_.onDoorOpen();
}

void Plugin::DoorClose() {
    inputs_.doorsClosed = true;
}

// A row's position is its key number. Keys without an action need an empty row, because KeyDown
// calls the entry without testing for null.
const Plugin::KeyAction Plugin::keyTable[binding::pluginKeyCount] = {
    /* 0 */ [](Plugin& p) { p.timedCheck_.acknowledge(); },
    /* 1 */ [](Plugin& p) { p.timedCheck_.requestWarning(); },
    /* 2 */ [](Plugin&) {},
    /* 3 */
    [](Plugin& p) {
        // One key addresses both units, since brakeOutput() reads latches from each of them.
        p.timedCheck_.resetEmergency();
        p.supervisor_.release();
    },
    /* 4 */ [](Plugin&) {},
    /* 5 */ [](Plugin& p) { p.timedCheck_.selectorUp(); },
    /* 6 */ [](Plugin& p) { p.timedCheck_.selectorDown(); },
    /* 7 */ [](Plugin& p) { p.timedCheck_.toggleSwitchB(); },
    /* 8 */ [](Plugin& p) { p.timedCheck_.toggleSwitchC(); },
    /* 9 */ [](Plugin& p) { p.timedCheck_.toggleSwitchD(); },
    /* 10 */ [](Plugin&) {},
    /* 11 */ [](Plugin&) {},
    /* 12 */ [](Plugin& p) { p.timedCheck_.toggleTimedIndicator(); },
    /* 13 */ [](Plugin& p) { p.timedCheck_.toggleSwitchA(); },
    /* 14 */ [](Plugin& p) { p.timedCheck_.ringChimeA(); },
    /* 15 */ [](Plugin& p) { p.timedCheck_.ringChimeB(); },
};

void Plugin::KeyDown(std::int32_t key) {
    // As unsigned, -1 becomes 4294967295, so one comparison turns away negative and too large
    // keys.
    const auto index = static_cast<std::uint32_t>(key);
    if (index < binding::pluginKeyCount) keyTable[index](*this);
}

void Plugin::KeyUp(std::int32_t key) {
    if (key == 0) timedCheck_.releaseWarningLatch();
}

// Indexed by beacon type, with every row filled, as SetBeaconData calls it unchecked too.
const Plugin::BeaconAction Plugin::beaconTable[beaconTypeCount] = {
    /* 0 */
    [](Plugin& p, std::int32_t signal, std::int32_t) {
        p.supervisor_.reset();
        // Uses the last frame's speed, as a beacon arrives between frames. Backward movement
        // counts as moving, and so does NaN, which differs from 0.
        if (p.moving()) p.timedCheck_.armFirst(signal);
    },
    /* 1 */
    [](Plugin& p, std::int32_t, std::int32_t) {
        p.supervisor_.reset();
        if (p.moving()) p.timedCheck_.check(TimingA);
    },
    /* 2 */
    [](Plugin& p, std::int32_t signal, std::int32_t) {
        p.supervisor_.reset();
        // Unlike types 0 and 1, this row and the checks of types 3 to 5 also act at a standstill.
        p.timedCheck_.armSecond(signal);
    },
    /* 3 */
    [](Plugin& p, std::int32_t, std::int32_t) {
        p.supervisor_.reset();
        p.timedCheck_.check(TimingB);
    },
    /* 4 */
    [](Plugin& p, std::int32_t, std::int32_t) {
        p.supervisor_.reset();
        p.timedCheck_.check(TimingC);
    },
    /* 5 */
    [](Plugin& p, std::int32_t, std::int32_t) {
        p.supervisor_.reset();
        p.timedCheck_.check(TimingD);
    },
    /* 6 */
    [](Plugin& p, std::int32_t, std::int32_t) {
        p.timedCheck_.cutOut();
        p.supervisor_.reset();
    },
    /* 7 */
    [](Plugin& p, std::int32_t, std::int32_t) {
        p.timedCheck_.cutOut();
        p.supervisor_.reset();
    },
    /* 8 */ [](Plugin& p, std::int32_t, std::int32_t optional) { p.alarm_.arm(optional); },
};

void Plugin::SetBeaconData(std::int32_t type, std::int32_t signal, std::int32_t optional) {
    // The same unsigned comparison as in KeyDown: type 9 is the first one ignored, and negative
    // types are ignored with it.
    const auto index = static_cast<std::uint32_t>(type);
    if (index < beaconTypeCount) beaconTable[index](*this, signal, optional);
}

}  // namespace ats
