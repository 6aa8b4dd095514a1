// Scenario files: the TOML schema of a scenario, read and checked.
#pragma once

#include <cstddef>
#include <string>

#include "simhost/scenario/scenario.h"

namespace simhost {

// Reads and checks a scenario file, a regular file of at most maxScenarioBytes;
// throws ScenarioError.
constexpr std::size_t maxScenarioBytes = 64u << 20;
Scenario loadScenario(const std::string& path);
// The same, from text already in memory (path is used in messages).
Scenario parseScenario(const std::string& text, const std::string& path);

}  // namespace simhost
