// Scenario files: the TOML schema of a scenario, read and checked.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "simhost/scenario/scenario.h"

namespace simhost {

// The keys a reading asked for, by table (toml_reader.h's, without its parser).
using AskedKeys = std::vector<std::pair<std::string, std::string>>;

// Reads and checks a scenario file, a regular file of at most maxScenarioBytes;
// throws ScenarioError.
constexpr std::size_t maxScenarioBytes = 64u << 20;
Scenario loadScenario(const std::string& path);
// The same, from text already in memory (path is used in messages); with
// `asked`, every key the reading asked for is added there (a cab file that
// `cab` names apart).
Scenario parseScenario(const std::string& text, const std::string& path,
                       AskedKeys* asked = nullptr);

}  // namespace simhost
