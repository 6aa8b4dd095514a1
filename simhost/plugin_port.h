// PluginPort: the sixteen plug-in calls as the replacement host makes them,
// answered either by the plug-in built into this program or by a real DLL.
// The records go whole, fields the plug-in does not read included, so that a
// replay hands a DLL exactly what was recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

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

// How the replacement host drives a DLL.
struct DllOptions {
    std::string helper32;   // ats_pipe_host.exe, for 32-bit DLLs
    std::string helper64;   // ats_pipe_host64.exe, for 64-bit DLLs
    int timeoutMs = 10000;  // a call that takes longer ends the run
    int panelEntries = 16;  // the host's arrays handed to Elapse
    int soundEntries = 8;
};

// A plug-in DLL's edition, from its PE header; throws std::runtime_error
// naming the file when it is not a Windows DLL.
enum class DllEdition { Win32, Win64 };
DllEdition dllEdition(const std::string& path);

// A plug-in DLL run under Wine through the helper of its edition; throws
// PluginFailure with a clear message when it cannot be started or loaded, and
// from any call that faults, hangs or writes past the arrays.
std::unique_ptr<PluginPort> makeDllPlugin(const std::string& dllPath, const DllOptions& options);

// A plug-in that failed: the message names the DLL, the call, the frame and
// the cause.
class PluginFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace simhost
