// The shared behaviour cases through the real DLL, each on a freshly loaded
// module; the native suite runs the same table on the built-in core.
#include <gtest/gtest.h>

#include "tests/cases/behaviour_cases.h"
#include "tests/wine/plugin_module.h"

namespace ats::wine {
namespace {

class BehaviourCase : public ::testing::TestWithParam<cases::Case> {};

TEST_P(BehaviourCase, ThroughTheDll) {
    PluginModule m;
    ASSERT_TRUE(m.loaded());
    cases::run(m, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, BehaviourCase, ::testing::ValuesIn(cases::behaviourCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ats::wine
