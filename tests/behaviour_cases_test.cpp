// The shared behaviour cases on the built-in core; the Windows test host runs
// the same table through the DLL.
#include "tests/cases/behaviour_cases.h"

#include <gtest/gtest.h>

#include "tests/plugin_harness.h"

namespace ats::test {
namespace {

// The harness with the host's calls by their export names.
struct CoreDriver : PluginHarness {
    void SetPower(std::int32_t n) { plugin.SetPower(n); }
    void SetBrake(std::int32_t n) { plugin.SetBrake(n); }
    void SetReverser(std::int32_t n) { plugin.SetReverser(n); }
    void DoorOpen() { plugin.DoorOpen(); }
    void DoorClose() { plugin.DoorClose(); }
};

class BehaviourCase : public ::testing::TestWithParam<cases::Case> {};

TEST_P(BehaviourCase, BuiltInCore) {
    CoreDriver d;
    cases::run(d, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, BehaviourCase, ::testing::ValuesIn(cases::behaviourCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ats::test
