// PluginPort: the sixteen plug-in calls as the replacement host makes them,
// answered either by the plug-in built into this program or by a real DLL.
// The records go whole, fields the plug-in does not read included, so that a
// replay hands a DLL exactly what was recorded.
//
// The calls are made from the export list (ATS_PLUGIN_EXPORTS, in
// binding/interface/plugin_interface.h): the port's sixteen virtual functions
// here, and every port's sixteen overrides through ATS_PORT_OVERRIDES, each
// of which hands its arguments to the port's one template
//
//   template <Call call, class Make, class Args>
//   auto answer(Make make, const Args& args);
//
// where make(target) makes the same call on any object with the sixteen
// members (a PluginPort, the DLL's exports, the built-in plug-in's calls) and
// args is a tuple of the arguments. What cannot be made from a name and a
// parameter list is written by hand in each port's answer(), and only that:
// GetPluginVersion and Elapse are the two calls that answer, and Elapse alone
// hands over the host's arrays and gets handles back, which a port carries,
// records, streams or checks in its own way.
#pragma once

#include <cstdint>
#include <memory>
#include <tuple>

#include "binding/interface/plugin_interface.h"

namespace simhost {

using ats::binding::BeaconData;
using ats::binding::Call;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;
// The handles Elapse hands back, as the ports and the run speak of them.
using HandleOutputs = ats::binding::Handles;

class PluginPort {
  public:
    virtual ~PluginPort() = default;
#define ATS_PORT_CALL(name, result, params, args) virtual result name params = 0;
    ATS_PLUGIN_EXPORTS(ATS_PORT_CALL)
#undef ATS_PORT_CALL
};

// A port's sixteen overrides, made from the export list: each hands its
// arguments to the port's answer<Call::NAME>() (above).
#define ATS_PORT_OVERRIDE(name, result, params, args)                                        \
    result name params override {                                                            \
        return answer<::simhost::Call::name>([&](auto& target) { return target.name args; }, \
                                             std::forward_as_tuple args);                    \
    }
#define ATS_PORT_OVERRIDES ATS_PLUGIN_EXPORTS(ATS_PORT_OVERRIDE)

// Makes on the port a call that answers nothing and takes no record: Load,
// Dispose, the doors, and the calls of one integer, with `value`. False, and
// nothing made, for the others (GetPluginVersion, Elapse, SetVehicleSpec,
// SetBeaconData), which answer or take a record: the caller's to make.
inline bool makePlainCall(PluginPort& port, Call call, std::int32_t value) {
    switch (call) {
        case Call::Load:
            port.Load();
            return true;
        case Call::Dispose:
            port.Dispose();
            return true;
        case Call::DoorOpen:
            port.DoorOpen();
            return true;
        case Call::DoorClose:
            port.DoorClose();
            return true;
        case Call::Initialize:
            port.Initialize(value);
            return true;
        case Call::SetPower:
            port.SetPower(value);
            return true;
        case Call::SetBrake:
            port.SetBrake(value);
            return true;
        case Call::SetReverser:
            port.SetReverser(value);
            return true;
        case Call::KeyDown:
            port.KeyDown(value);
            return true;
        case Call::KeyUp:
            port.KeyUp(value);
            return true;
        case Call::HornBlow:
            port.HornBlow(value);
            return true;
        case Call::SetSignal:
            port.SetSignal(value);
            return true;
        default:
            return false;
    }
}

// The plug-in compiled into this program.
std::unique_ptr<PluginPort> makeBuiltInPlugin();

}  // namespace simhost
