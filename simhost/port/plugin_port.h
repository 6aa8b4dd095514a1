// PluginPort: the sixteen plug-in calls as the replacement host makes them,
// answered either by the plug-in built into this program or by a real DLL.
// The records go whole, fields the plug-in does not read included, so that a
// replay hands a DLL exactly what was recorded.
#pragma once

#include <cstdint>
#include <memory>

#include "binding/records.h"
#include "host/plugin.h"

namespace simhost {

using ats::HandleOutputs;
using ats::binding::BeaconData;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

class PluginPort {
  public:
    virtual ~PluginPort() = default;
    virtual void Load() = 0;
    virtual void Dispose() = 0;
    virtual std::int32_t GetPluginVersion() = 0;
    virtual void SetVehicleSpec(const VehicleSpec& spec) = 0;
    virtual void Initialize(std::int32_t mode) = 0;
    virtual HandleOutputs Elapse(const VehicleState& state, std::int32_t* panel,
                                 std::int32_t* sound) = 0;
    virtual void SetPower(std::int32_t notch) = 0;
    virtual void SetBrake(std::int32_t notch) = 0;
    virtual void SetReverser(std::int32_t position) = 0;
    virtual void KeyDown(std::int32_t key) = 0;
    virtual void KeyUp(std::int32_t key) = 0;
    virtual void HornBlow(std::int32_t kind) = 0;
    virtual void DoorOpen() = 0;
    virtual void DoorClose() = 0;
    virtual void SetSignal(std::int32_t aspect) = 0;
    virtual void SetBeaconData(const BeaconData& beacon) = 0;
};

// The plug-in compiled into this program.
std::unique_ptr<PluginPort> makeBuiltInPlugin();

}  // namespace simhost
