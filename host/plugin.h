// Plugin: the plug-in's side of every host call.
//
// Stores what the host reports in VehicleInputs, routes keys, doors and beacons
// to the unit operations through a key table and a beacon table, and runs the
// frame cycle: it updates the units in turn, arbitrates the brake, power and
// reverser outputs and copies the unit outputs into the host's panel and sound
// arrays. Everything here takes plain values; binding/ maps the DLL exports on
// it. The units are owned by the caller and referenced here.
#pragma once

#include <cstdint>

#include "alarm/stop_approach_alarm.h"
#include "ats/timed_check_ats.h"
#include "host/vehicle_inputs.h"
#include "supervisor/pattern_supervisor.h"

namespace ats {

constexpr std::int32_t pluginVersion = 0x00020000;
constexpr int keyCount = 16;
constexpr int beaconTypeCount = 9;
// The host's arrays must hold at least this many entries.
constexpr int panelSize = 11;
constexpr int soundSize = 8;

struct HandleOutputs {
    std::int32_t brake = 0;
    std::int32_t power = 0;
    std::int32_t reverser = 0;
    bool operator==(const HandleOutputs&) const = default;
};

class Plugin {
  public:
    Plugin(TimedCheckAts& timedCheck, PatternSupervisor& supervisor, StopApproachAlarm& alarm);

    void Load();
    void Dispose() {}
    static std::int32_t GetPluginVersion() { return pluginVersion; }
    void SetVehicleSpec(std::int32_t serviceNotches, std::int32_t atsNotch);
    void Initialize(std::int32_t mode);
    HandleOutputs Elapse(float speed, std::int32_t clock, std::int32_t* panel, std::int32_t* sound);
    void SetPower(std::int32_t notch);
    void SetBrake(std::int32_t notch);
    void SetReverser(std::int32_t position);
    void KeyDown(std::int32_t key);
    void KeyUp(std::int32_t key);
    void HornBlow(std::int32_t) {}
    void DoorOpen();
    void DoorClose();
    void SetSignal(std::int32_t) {}
    void SetBeaconData(std::int32_t type, std::int32_t signal, std::int32_t optional);

    const VehicleInputs& inputs() const { return inputs_; }

  private:
    using KeyAction = void (*)(Plugin&);
    using BeaconAction = void (*)(Plugin&, std::int32_t signal, std::int32_t optional);
    static const KeyAction keyTable[keyCount];
    static const BeaconAction beaconTable[beaconTypeCount];

    bool moving() const { return inputs_.speed != 0.0f; }
    std::int32_t brakeOutput() const;
    void writeSlots(std::int32_t* panel, std::int32_t* sound) const;

    VehicleInputs inputs_;
    TimedCheckAts& timedCheck_;
    PatternSupervisor& supervisor_;
    StopApproachAlarm& alarm_;
    HandleOutputs outputs_;
};

}  // namespace ats
