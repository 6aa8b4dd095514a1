// The plug-in core, linked into the replacement host: each call made as
// ats.dll makes it (binding/plugin_calls.h).
#include "binding/plugin_calls.h"
#include "simhost/port/plugin_port.h"

namespace simhost {

namespace {

class BuiltInPlugin final : public PluginPort {
    template <Call call, class Make, class Args>
    auto answer(Make make, const Args&) {
        if constexpr (call == Call::Elapse) {
            return handleOutputs(make(calls_));
        } else {
            return make(calls_);
        }
    }

  public:
    // Made from the export list: each hands its arguments to answer() above.
    ATS_PORT_OVERRIDES

  private:
    ats::TimedCheckAts timedCheck_;
    ats::PatternSupervisor supervisor_;
    ats::StopApproachAlarm alarm_;
    ats::Plugin plugin_{timedCheck_, supervisor_, alarm_};
    ats::binding::PluginCalls calls_{plugin_};
};

}  // namespace

std::unique_ptr<PluginPort> makeBuiltInPlugin() {
    return std::make_unique<BuiltInPlugin>();
}

}  // namespace simhost
