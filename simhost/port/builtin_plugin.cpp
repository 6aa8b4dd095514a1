// The plug-in core, linked into the replacement host: each call made as
// ats.dll makes it (binding/plugin_calls.h).
#include "binding/plugin_calls.h"
#include "host/plugin_with_units.h"
#include "simhost/port/plugin_port.h"

namespace simhost {

namespace {

class BuiltInPlugin final : public PluginPort {
    template <Call call, class Make, class Args>
    auto answer(Make make, const Args&) {
        return make(calls_);
    }

  public:
    // Made from the export list: each hands its arguments to answer() above.
    ATS_PORT_OVERRIDES

    std::optional<ats::BrakeCause> brakeCause() const override { return core_.plugin.brakeCause(); }

  private:
    ats::PluginWithUnits core_;
    ats::binding::PluginCalls calls_{core_.plugin};
};

}  // namespace

std::unique_ptr<PluginPort> makeBuiltInPlugin() {
    return std::make_unique<BuiltInPlugin>();
}

}  // namespace simhost
