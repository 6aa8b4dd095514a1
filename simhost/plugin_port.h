// PluginPort: the sixteen plug-in calls as the replacement host makes them,
// answered either by the plug-in built into this program or by a real DLL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/plugin.h"

namespace simhost {

using ats::HandleOutputs;

class PluginPort {
  public:
    virtual ~PluginPort() = default;
    virtual void Load() = 0;
    virtual void Dispose() = 0;
    virtual std::int32_t GetPluginVersion() = 0;
    virtual void SetVehicleSpec(std::int32_t serviceNotches, std::int32_t atsNotch) = 0;
    virtual void Initialize(std::int32_t mode) = 0;
    virtual HandleOutputs Elapse(float speed, std::int32_t clock, std::int32_t* panel,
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
    virtual void SetBeaconData(std::int32_t type, std::int32_t signal, std::int32_t optional) = 0;
};

// The plug-in compiled into this program.
std::unique_ptr<PluginPort> makeBuiltInPlugin();

// A 32-bit ats.dll run under Wine through the pipe helper; throws
// std::runtime_error with a clear message when it cannot be started or loaded.
std::unique_ptr<PluginPort> makeDllPlugin(const std::string& dllPath,
                                          const std::string& helperPath);

}  // namespace simhost
