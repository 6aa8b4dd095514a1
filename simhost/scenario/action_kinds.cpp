#include "simhost/scenario/action_kinds.h"

#include <stdexcept>

#include "simhost/text/format.h"

namespace simhost {

namespace {

std::int64_t zero(const Vehicle&) {
    return 0;
}
std::int64_t powerNotches(const Vehicle& v) {
    return static_cast<std::int64_t>(v.acceleration.size());
}
std::int64_t emergencyNotch(const Vehicle& v) {
    return v.emergencyNotch();
}
std::int64_t backwards(const Vehicle&) {
    return -1;
}
std::int64_t forwards(const Vehicle&) {
    return 1;
}
std::int64_t lastKey(const Vehicle&) {
    return 15;
}
std::int64_t lastHorn(const Vehicle&) {
    return 2;
}

const ActionKind kinds[] = {
    {"power",
     zero,
     powerNotches,
     {},
     [](PluginPort& p, std::int32_t v) { p.SetPower(v); },
     [](std::int32_t v) { return "power " + std::to_string(v); },
     &DriverHandles::power},
    {"brake",
     zero,
     emergencyNotch,
     {},
     [](PluginPort& p, std::int32_t v) { p.SetBrake(v); },
     [](std::int32_t v) { return "brake " + std::to_string(v); },
     &DriverHandles::brake},
    {"reverser",
     backwards,
     forwards,
     {},
     [](PluginPort& p, std::int32_t v) { p.SetReverser(v); },
     [](std::int32_t v) { return "reverser " + reverserWord(v); },
     &DriverHandles::reverser},
    {"key_down",
     zero,
     lastKey,
     {},
     [](PluginPort& p, std::int32_t v) { p.KeyDown(v); },
     [](std::int32_t v) { return "key " + std::to_string(v) + " down"; },
     nullptr},
    {"key_up",
     zero,
     lastKey,
     {},
     [](PluginPort& p, std::int32_t v) { p.KeyUp(v); },
     [](std::int32_t v) { return "key " + std::to_string(v) + " up"; },
     nullptr},
    {"key",
     zero,
     lastKey,
     {},
     [](PluginPort& p, std::int32_t v) {
         p.KeyDown(v);
         p.KeyUp(v);
     },
     [](std::int32_t v) { return "key " + std::to_string(v) + " pressed"; },
     nullptr},
    {"doors",
     zero,
     zero,
     {"close", "open"},
     [](PluginPort& p, std::int32_t open) { open ? p.DoorOpen() : p.DoorClose(); },
     [](std::int32_t open) { return std::string(open ? "doors open" : "doors close"); },
     nullptr},
    {"horn",
     zero,
     lastHorn,
     {},
     [](PluginPort& p, std::int32_t v) { p.HornBlow(v); },
     [](std::int32_t v) { return "horn " + std::to_string(v); },
     nullptr},
};

}  // namespace

std::span<const ActionKind> actionKinds() {
    return kinds;
}

const ActionKind& actionKind(std::string_view key) {
    for (const ActionKind& kind : kinds) {
        if (key == kind.key) return kind;
    }
    throw std::out_of_range("no action kind '" + std::string(key) + "'");
}

std::string describeAction(const Action& action) {
    std::string text = "driver: ";
    const char* sep = "";
    for (const ActionStep& step : action.steps) {
        text += sep + step.kind->describe(step.value);
        sep = ", ";
    }
    if (!action.name.empty()) text += " (" + action.name + ")";
    return text;
}

}  // namespace simhost
