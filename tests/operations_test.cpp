// Host operations: the notch layout, Initialize, and calls that must do nothing.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "tests/plugin_harness.h"

namespace ats::test {
namespace {

constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

TEST(SetVehicleSpec, DistributesTheEmergencyAndAtsNotches) {
    PluginHarness h;
    h.plugin.Load();
    h.plugin.SetVehicleSpec(8, 4);
    EXPECT_EQ(h.plugin.inputs().serviceNotches, 8);
    EXPECT_EQ(h.plugin.inputs().emergencyNotch, 9);
    EXPECT_EQ(h.timedCheck.emergencyNotch, 9);
    EXPECT_EQ(h.supervisor.emergencyNotch, 9);
    EXPECT_EQ(h.supervisor.atsNotch, 4);
    EXPECT_EQ(h.alarm.atsNotch, 4);
}

TEST(SetVehicleSpec, StoresHugeAndNegativeLayoutsUnchecked) {
    PluginHarness h;
    h.plugin.SetVehicleSpec(int32Max, -3);
    EXPECT_EQ(h.plugin.inputs().emergencyNotch, int32Min);  // wraps, no overflow
    EXPECT_EQ(h.alarm.atsNotch, -3);
    h.plugin.SetVehicleSpec(-1, 0);
    EXPECT_EQ(h.timedCheck.emergencyNotch, 0);
}

TEST(Initialize, KeepsClockHandlesLayoutAndDoors) {
    PluginHarness h;
    h.start();
    h.plugin.SetBrake(3);
    h.plugin.SetPower(2);
    h.frame(7000, 45.0f);
    h.plugin.Initialize(0);
    const VehicleInputs& in = h.plugin.inputs();
    EXPECT_EQ(in.time, 7000);
    EXPECT_EQ(in.deltaTime, 7000);
    EXPECT_EQ(in.speed, 0.0f);
    EXPECT_EQ(in.brakeNotch, 3);
    EXPECT_EQ(in.powerNotch, 2);
    EXPECT_EQ(in.reverser, 1);
    EXPECT_EQ(in.emergencyNotch, 9);
    EXPECT_TRUE(in.doorsClosed);
}

// Two plug-ins driven alike, one of them also given calls that must change
// nothing; every frame after that must read the same.
class NoEffect : public ::testing::Test {
  protected:
    void SetUp() override {
        for (PluginHarness* h : {&a, &b}) {
            h->start();
            h->frame(10000, 50.0f);
            h->plugin.KeyDown(1);  // warning latch held
            h->beacon(2, 1);       // a window armed
            h->beacon(8, 900);     // the alarm armed
            h->plugin.KeyDown(12);
        }
    }

    void expectSameFrom(const std::function<void(PluginHarness&)>& extra) {
        extra(b);
        const std::vector<std::function<void(PluginHarness&)>> followUps = {
            [](PluginHarness& h) { h.frame(10016, 50.0f); },
            [](PluginHarness& h) { h.plugin.SetBrake(2); },
            [](PluginHarness& h) { h.beacon(3); },
            [](PluginHarness& h) { h.frame(12000, 50.0f); },
        };
        for (const auto& step : followUps) {
            step(a);
            step(b);
            EXPECT_TRUE(a.frame() == b.frame());
        }
        EXPECT_EQ(a.timedCheck.state, b.timedCheck.state);
        EXPECT_EQ(a.timedCheck.warningLatch, b.timedCheck.warningLatch);
        EXPECT_EQ(a.alarm.remaining, b.alarm.remaining);
    }

    PluginHarness a;
    PluginHarness b;
};

TEST_F(NoEffect, KeysOutOfRange) {
    expectSameFrom([](PluginHarness& h) {
        for (std::int32_t k : {-1, 16, 17, 255, int32Max, int32Min}) h.plugin.KeyDown(k);
    });
}

TEST_F(NoEffect, KeyReleasesOtherThanKey0) {
    expectSameFrom([](PluginHarness& h) {
        for (std::int32_t k = 1; k < 16; ++k) h.plugin.KeyUp(k);
        for (std::int32_t k : {-1, 16, int32Min}) h.plugin.KeyUp(k);
    });
}

TEST_F(NoEffect, BeaconTypesOutOfRange) {
    expectSameFrom([](PluginHarness& h) {
        for (std::int32_t type : {9, 10, -1, int32Max, int32Min}) h.beacon(type, 0, 300);
    });
}

TEST_F(NoEffect, HornSignalDisposeAndUnusedKeys) {
    expectSameFrom([](PluginHarness& h) {
        h.plugin.HornBlow(1);
        h.plugin.SetSignal(0);
        h.plugin.Dispose();
        for (std::int32_t k : {2, 4, 10, 11}) h.plugin.KeyDown(k);
        EXPECT_EQ(Plugin::GetPluginVersion(), 0x00020000);
    });
}

TEST_F(NoEffect, InitializeTwiceLeavesWhatOnceLeaves) {
    a.plugin.Initialize(0);
    expectSameFrom([](PluginHarness& h) {
        h.plugin.Initialize(0);
        h.plugin.Initialize(0);
    });
}

}  // namespace
}  // namespace ats::test
