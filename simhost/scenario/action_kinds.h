// The driver's action kinds: one row each, from the scenario key to how the
// host applies it and how the log describes it. A new kind is a new row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
};

// In the order in which the steps of one action are applied.
std::span<const ActionKind> actionKinds();
// The row for a scenario key ("brake", "key", ...); throws std::out_of_range.
const ActionKind& actionKind(std::string_view key);

// "driver: power 4, brake 0 (name)".
std::string describeAction(const Action& action);

}  // namespace simhost
