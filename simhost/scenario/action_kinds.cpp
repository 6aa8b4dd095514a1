// The driver's action kinds' table (action_kinds.h).
#include "simhost/scenario/action_kinds.h"

#include <stdexcept>

#include "simhost/text/format.h"

namespace simhost {

namespace {

using ats::binding::Call;

// These take the vehicle even when they don't use it, to fit the table's min and max pointers.
std::int64_t zero(const Vehicle&) {
    return 0;
}
// One notch per acceleration entry: three entries allow power 0 to 3, and an empty list allows
// only 0.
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
    return ats::binding::hornKindCount - 1;
}

// A call belongs in one row only, because stepForCall stops at the first match. In a row with
// words, calls must keep the order of the words: close is 0 and DoorClose comes first, open is 1
// and DoorOpen second.
const ActionKind kinds[] = {
    {"power",
     zero,
     powerNotches,
     {},
     [](PluginPort& p, std::int32_t v) { p.SetPower(v); },
     [](std::int32_t v) { return "power " + std::to_string(v); },
     &DriverHandles::power,
     {Call::SetPower}},
    {"brake",
     zero,
     emergencyNotch,
     {},
     [](PluginPort& p, std::int32_t v) { p.SetBrake(v); },
     [](std::int32_t v) { return "brake " + std::to_string(v); },
     &DriverHandles::brake,
     {Call::SetBrake}},
    {"reverser",
     backwards,
     forwards,
     {},
     [](PluginPort& p, std::int32_t v) { p.SetReverser(v); },
     [](std::int32_t v) { return "reverser " + reverserWord(v); },
     &DriverHandles::reverser,
     {Call::SetReverser}},
    {"key_down",
     zero,
     lastKey,
     {},
     [](PluginPort& p, std::int32_t v) { p.KeyDown(v); },
     [](std::int32_t v) { return "key " + std::to_string(v) + " down"; },
     nullptr,
     {Call::KeyDown}},
    {"key_up",
     zero,
     lastKey,
     {},
     [](PluginPort& p, std::int32_t v) { p.KeyUp(v); },
     [](std::int32_t v) { return "key " + std::to_string(v) + " up"; },
     nullptr,
     {Call::KeyUp}},
    {"key",
     zero,
     lastKey,
     {},
     [](PluginPort& p, std::int32_t v) {
         // Press and release reach the plug-in within one step, in that order. Being two calls,
         // the row lists none, so a recorded KeyDown maps to key_down instead.
         p.KeyDown(v);
         p.KeyUp(v);
     },
     [](std::int32_t v) { return "key " + std::to_string(v) + " pressed"; },
     nullptr,
     {}},
    {"doors",
     zero,
     zero,
     {"close", "open"},
     [](PluginPort& p, std::int32_t open) { open ? p.DoorOpen() : p.DoorClose(); },
     [](std::int32_t open) { return std::string(open ? "doors open" : "doors close"); },
     nullptr,
     {Call::DoorClose, Call::DoorOpen}},
    {"horn",
     zero,
     lastHorn,
     {},
     [](PluginPort& p, std::int32_t v) { p.HornBlow(v); },
     [](std::int32_t v) { return "horn " + std::to_string(v); },
     nullptr,
     {Call::HornBlow}},
};

}  // namespace

std::span<const ActionKind> actionKinds() {
    return kinds;
}

// With words, the call's position becomes the value and the argument is ignored: DoorOpen is
// second in the doors row, so it gives 1, which that row's apply turns back into DoorOpen. Without
// words the argument passes through as it is.
CallAsStep stepForCall(ats::binding::Call call, std::int32_t argument) {
    for (const ActionKind& kind : kinds) {
        for (std::size_t i = 0; i < kind.calls.size(); ++i) {
            if (kind.calls[i] != call) continue;
            return {&kind, kind.words.empty() ? argument : static_cast<std::int32_t>(i)};
        }
    }
    return {};
}

// The match is exact, case included, and the row lives as long as the program.
const ActionKind& actionKind(std::string_view key) {
    for (const ActionKind& kind : kinds) {
        if (key == kind.key) return kind;
    }
    throw std::out_of_range("no action kind '" + std::string(key) + "'");
}

}  // namespace simhost
