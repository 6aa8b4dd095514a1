// The driver's action kinds: one row each, from the scenario key to how the
// host applies it and the words for one step of it (outputs/wording.h joins
// an action's). A new kind is a new row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "simhost/port/plugin_port.h"
#include "simhost/scenario/scenario.h"

namespace simhost {

struct ActionKind {
    const char* key;  // in [[action]]
    // The values allowed for this vehicle, when the value is an integer.
    std::int64_t (*min)(const Vehicle&);
    std::int64_t (*max)(const Vehicle&);
    // When not empty, the value is given as one of these words, and stands
    // for its position in the list.
    std::vector<std::string> words;
    void (*apply)(PluginPort& plugin, std::int32_t value);
    std::string (*describe)(std::int32_t value);
    std::int32_t DriverHandles::*handle;  // the handle the value sets, if any
    // The plug-in call the step is, when it is one: with the value as its
    // argument, or, for a kind given in words, one call per word (none for a
    // step of two calls).
    std::vector<ats::binding::Call> calls;
};

// In the order in which the steps of one action are applied.
std::span<const ActionKind> actionKinds();
// The row for a scenario key ("brake", "key", ...); throws std::out_of_range.
const ActionKind& actionKind(std::string_view key);

// The kind and value of the step that a plug-in call with this argument is,
// if it is one (a recorded KeyDown is a key_down step, a DoorOpen a doors step
// of "open").
struct CallAsStep {
    const ActionKind* kind = nullptr;
    std::int32_t value = 0;
};
CallAsStep stepForCall(ats::binding::Call call, std::int32_t argument);

}  // namespace simhost
