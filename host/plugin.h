// Plugin: the plug-in's side of every host call.
//
// Stores what the host reports in VehicleInputs, routes keys and beacons to the
// unit operations through a key table and a beacon table and the brake handle
// and the doors to the units that watch them, and runs the frame cycle: it
// updates the units in turn, arbitrates the brake, power and reverser outputs
// and copies the unit outputs into the host's panel and sound arrays
// (host/cab_layout.h). Everything here takes plain values; binding/ maps the
// DLL exports on it. The units are the caller's and referenced here; every
// host makes the plug-in and its units together (host/plugin_with_units.h).
//
// The host calls Load once, SetVehicleSpec, Initialize at the start of each
// run, then Elapse once per frame with the event calls in between, and Dispose
// before unloading. Nothing here enforces that order, validates a value or
// reports an error: every value is stored as given and compared as stored.
#pragma once

#include <cstdint>

#include "alarm/stop_approach_alarm.h"
#include "ats/timed_check_ats.h"
#include "binding/interface/plugin_interface.h"
#include "ground/brake_cause.h"
#include "ground/vehicle_inputs.h"
#include "supervisor/pattern_supervisor.h"

namespace ats {

// The beacon types our ATS acts on, 0 to beaconTypeCount - 1.
constexpr int beaconTypeCount = 9;

class Plugin {
  public:
    // Wires the units as Load does, so a host that calls out of order reads
    // zeros instead of following null references.
    Plugin(TimedCheckAts& timedCheck, PatternSupervisor& supervisor, StopApproachAlarm& alarm);

    // Once, after the module is loaded: points each unit's input references at
    // VehicleInputs (every unit's wire()). Changes nothing else.
    void Load();
    // Before unloading. Does nothing.
    void Dispose() {}
    // Any time: the interface version, 0x00020000.
    static std::int32_t GetPluginVersion() { return binding::interfaceVersion; }
    // When the vehicle is loaded: stores serviceNotches and the emergency notch
    // after it, and copies the emergency notch and the ATS notch into the
    // units that compare against them. No unit operation runs.
    void SetVehicleSpec(std::int32_t serviceNotches, std::int32_t atsNotch);
    // At the start of each run: TimedCheckAts::reset(), PatternSupervisor::
    // reset(), StopApproachAlarm::reset(), then speed = 0. The clock, the
    // handles, the notch layout and the doors are kept; mode is not read.
    void Initialize(std::int32_t mode);
    // Once per frame: deltaTime, time and speed from the host; the frame
    // updates of TimedCheckAts, PatternSupervisor and StopApproachAlarm in that
    // order; then the handle outputs and every entry of the cab layout.
    // panel must hold cab::panelSize entries and sound cab::soundSize; entries
    // outside the layout are left as they are.
    binding::Handles Elapse(float speed, std::int32_t clock, std::int32_t* panel,
                            std::int32_t* sound);
    // The driver's power handle moved: stores it. No unit is told.
    void SetPower(std::int32_t notch);
    // The driver's brake handle moved (called also when it did not): stores
    // it, then TimedCheckAts::onBrakeChanged() and
    // StopApproachAlarm::onBrakeChanged().
    void SetBrake(std::int32_t notch);
    // The driver's reverser moved: stores it. No unit is told.
    void SetReverser(std::int32_t position);
    // A plug-in key pressed: keys 0 to 15 run their row of the key table;
    // any other index, negative ones included, does nothing.
    void KeyDown(std::int32_t key);
    // A plug-in key released: key 0 runs TimedCheckAts::releaseWarningLatch();
    // every other key does nothing.
    void KeyUp(std::int32_t key);
    // The horn. Does nothing.
    void HornBlow(std::int32_t) {}
    // The doors opened: doorsClosed = false, then StopApproachAlarm::onDoorOpen().
    void DoorOpen();
    // The doors closed: doorsClosed = true. No unit is told.
    void DoorClose();
    // The signal ahead changed. Does nothing.
    void SetSignal(std::int32_t) {}
    // A beacon passed: types 0 to 8 run their row of the beacon table (types
    // 0 to 7 reset PatternSupervisor and reach TimedCheckAts, type 8 arms
    // StopApproachAlarm); any other type does nothing.
    void SetBeaconData(std::int32_t type, std::int32_t signal, std::int32_t optional);

    const VehicleInputs& inputs() const { return inputs_; }
    // Which check's latch holds the brake, in the order the brake output reads
    // the latches (frame_cycle.cpp): the timed check's emergency latch, then
    // PatternSupervisor::brakeCause(). For a host that tells why the plug-in
    // braked; whether the output shows it depends on the driver's notch too.
    BrakeCause brakeCause() const {
        return timedCheck_.emergencyLatch ? BrakeCause::TimedCheck : supervisor_.brakeCause();
    }

  private:
    using KeyAction = void (*)(Plugin&);
    using BeaconAction = void (*)(Plugin&, std::int32_t signal, std::int32_t optional);
    static const KeyAction keyTable[binding::pluginKeyCount];
    static const BeaconAction beaconTable[beaconTypeCount];

    bool moving() const { return inputs_.speed != 0.0f; }
    std::int32_t brakeOutput() const;
    void writeSlots(std::int32_t* panel, std::int32_t* sound) const;

    VehicleInputs inputs_;
    TimedCheckAts& timedCheck_;
    PatternSupervisor& supervisor_;
    StopApproachAlarm& alarm_;
    binding::Handles outputs_;
};

}  // namespace ats
