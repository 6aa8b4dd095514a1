// PluginPort: the sixteen plug-in calls as the replacement host makes them,
// answered either by the plug-in built into this program or by a real DLL.
// The records go whole, fields the plug-in does not read included, so that a
// replay hands a DLL exactly what was recorded.
//
// The calls are made from the export list (binding/export_list.h): the
// port's sixteen virtual functions here, and every port's sixteen overrides
// through ATS_PORT_OVERRIDES, each of which hands its arguments to the port's
// one template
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
//
// Besides the calls, a port says after Elapse which check of our own ATS
// holds the brake, when it can know: the built-in plug-in, from its units.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>

#include "binding/export_list.h"
#include "binding/records.h"
#include "ground/brake_cause.h"
#include "host/plugin.h"

namespace simhost {

using ats::HandleOutputs;
using ats::binding::BeaconData;
using ats::binding::Call;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

class PluginPort {
  public:
    virtual ~PluginPort() = default;
#define ATS_PORT_CALL(name, result, params, args) virtual result name params = 0;
    ATS_PLUGIN_EXPORTS(ATS_PORT_CALL)
#undef ATS_PORT_CALL

    // After Elapse: which check of our own ATS holds the brake, as the
    // plug-in's units record it; nothing from a port that cannot know (a
    // DLL's: the bench sees only its outputs).
    virtual std::optional<ats::BrakeCause> brakeCause() const {
        return std::nullopt;
    }
};

// A port's sixteen overrides, made from the export list: each hands its
// arguments to the port's answer<Call::NAME>() (above).
#define ATS_PORT_OVERRIDE(name, result, params, args)                                        \
    result name params override {                                                            \
        return answer<::simhost::Call::name>([&](auto& target) { return target.name args; }, \
                                             std::forward_as_tuple args);                    \
    }
#define ATS_PORT_OVERRIDES ATS_PLUGIN_EXPORTS(ATS_PORT_OVERRIDE)

// The plug-in compiled into this program.
std::unique_ptr<PluginPort> makeBuiltInPlugin();

}  // namespace simhost
