// BuiltInPlugin: our ATS compiled into this program, a port whose calls are
// made as ats.dll makes them (binding/plugin_calls.h). Beside the calls it
// tells what only our own plug-in can: which of its checks holds its brake,
// for the log's words (a DLL's log says only what the bench sees).
#pragma once

#include "binding/plugin_calls.h"
#include "ground/brake_cause.h"
#include "host/plugin_with_units.h"
#include "simhost/port/plugin_port.h"

namespace simhost {

class BuiltInPlugin final : public PluginPort {
    template <Call call, class Make, class Args>
    auto answer(Make make, const Args&) {
        return make(calls_);
    }

  public:
    // Made from the export list: each hands its arguments to answer() above.
    ATS_PORT_OVERRIDES

    // After an Elapse, until the next call: the check whose latch holds the
    // brake, as the units record it (ats::Plugin::brakeCause()).
    ats::BrakeCause brakeCause() const { return core_.plugin.brakeCause(); }

  private:
    ats::PluginWithUnits core_;
    ats::binding::PluginCalls calls_{core_.plugin};
};

}  // namespace simhost
