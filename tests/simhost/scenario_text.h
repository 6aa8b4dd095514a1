// Scenario text for the tests: the smallest vehicle a scenario file accepts.
#pragma once

#include <string>

namespace simhost::test {

// Lines 2 to 6 of a file that starts with it.
inline const std::string vehicle = R"(
[vehicle]
service_notches = 2
ats_notch = 2
acceleration = [1.0]
deceleration = [1.0, 2.0]
)";

}  // namespace simhost::test
