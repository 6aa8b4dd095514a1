// Host operations: the notch layout as every unit sees it, what Initialize
// keeps, and calls that must do nothing.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <vector>

#include "tests/plugin_harness.h"

namespace ats::test {
namespace {

constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

constexpr std::int32_t t0 = 100000;

struct Layout {
    std::int32_t serviceNotches;
    std::int32_t atsNotch;
    std::int32_t emergencyNotch;  // the notch after the last service notch
};

void PrintTo(const Layout& c, std::ostream* os) {
    *os << c.serviceNotches << " service notches, ATS notch " << c.atsNotch;
}

// The emergency notch as each unit that brakes to it and releases at it sees
// it: the timed check and the rollback brake. Any layout is taken as given.
class EmergencyNotch : public ::testing::TestWithParam<Layout> {};

TEST_P(EmergencyNotch, TimedCheckBrakesToItAndKey3ResetsOnlyThere) {
    const Layout c = GetParam();
    PluginHarness h;
    h.start(c.serviceNotches, c.atsNotch);
    h.frame(t0, 60.0f);
    h.beacon(0, 0);
    h.beacon(1);  // checked at once: tripped
    EXPECT_EQ(h.frame().handles.brake, c.emergencyNotch);
    h.plugin.SetBrake(c.serviceNotches);
    h.key(3);
    EXPECT_EQ(h.frame().handles.brake, c.emergencyNotch);
    h.plugin.SetBrake(c.emergencyNotch);
    h.key(3);
    h.plugin.SetBrake(c.serviceNotches);
    EXPECT_EQ(h.frame().handles.brake, c.serviceNotches);
}

TEST_P(EmergencyNotch, RollbackBrakesToItAndKey3ReleasesOnlyThere) {
    const Layout c = GetParam();
    PluginHarness h;
    h.start(c.serviceNotches, c.atsNotch);
    h.frame(t0, -10.0f);
    EXPECT_EQ(h.frame(t0 + 16, 0.0f).handles.brake, c.emergencyNotch);
    h.plugin.SetBrake(c.serviceNotches);
    h.key(3);
    EXPECT_EQ(h.frame().handles.brake, c.emergencyNotch);
    h.plugin.SetBrake(c.emergencyNotch);
    h.key(3);
    h.plugin.SetBrake(c.serviceNotches);
    EXPECT_EQ(h.frame().handles.brake, c.serviceNotches);
}

INSTANTIATE_TEST_SUITE_P(Layouts, EmergencyNotch,
                         ::testing::Values(Layout{8, 4, 9}, Layout{5, 2, 6}, Layout{12, 7, 13},
                                           Layout{int32Max, -3, int32Min},  // wraps, no overflow
                                           Layout{-1, 0, 0}));

// The ATS notch and the highest service notch as the units that compare
// against them see them: the full service brake and the stop-approach alarm.
class AtsNotch : public ::testing::TestWithParam<Layout> {};

TEST_P(AtsNotch, FullServiceBrakesToTheLastServiceNotchAndKey3ReleasesFromTheAtsNotch) {
    const Layout c = GetParam();
    PluginHarness h;
    h.start(c.serviceNotches, c.atsNotch);
    h.frame(t0, 371.0f);
    EXPECT_EQ(h.frame(t0 + 16, 365.0f).handles.brake, c.serviceNotches);
    h.plugin.SetBrake(c.atsNotch - 1);
    h.key(3);
    EXPECT_EQ(h.frame().handles.brake, c.serviceNotches);
    h.plugin.SetBrake(c.atsNotch);
    h.key(3);
    EXPECT_EQ(h.frame().handles.brake, c.atsNotch);
}

TEST_P(AtsNotch, StopApproachAlarmTurnsQuietAtTheAtsNotch) {
    const Layout c = GetParam();
    PluginHarness h;
    h.start(c.serviceNotches, c.atsNotch);
    h.plugin.SetBrake(c.atsNotch - 1);
    h.frame(t0, 0.0f);
    h.beacon(8, 0, 40);  // within 50 m: fires on the next frame
    EXPECT_EQ(h.frame(t0 + 16, 0.0f).sound[cab::sound::approachAlarm], binding::SoundLoop);
    h.plugin.SetBrake(c.atsNotch);
    EXPECT_EQ(h.frame(t0 + 32, 0.0f).sound[cab::sound::approachAlarm], binding::SoundLoopQuiet);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AtsNotch,
                         ::testing::Values(Layout{8, 4, 9}, Layout{5, 2, 6}, Layout{12, 7, 13},
                                           Layout{int32Max, -3, int32Min}));

TEST(Initialize, KeepsTheClockTheHandlesTheLayoutAndTheDoors) {
    PluginHarness h;
    h.start(5, 2);
    h.plugin.SetBrake(3);
    h.plugin.SetPower(2);
    h.frame(7000, 45.0f);
    h.plugin.Initialize(0);
    // The timed indicator counts its 1600 ms from the last frame's clock.
    h.key(12);
    Frame f = h.frame(8599, 0.0f);
    EXPECT_EQ(f.handles, (binding::Handles{3, 2, 1}));
    EXPECT_EQ(f.panel[cab::panel::timedIndicator], -1);
    EXPECT_EQ(h.frame(8600, 0.0f).panel[cab::panel::timedIndicator], 0);
    // Five service notches still: the rollback brake gives notch 6.
    EXPECT_EQ(h.frame(8616, -10.0f).handles.brake, 6);

    h.plugin.DoorOpen();
    h.plugin.Initialize(0);
    EXPECT_EQ(h.frame(8632, 0.0f).handles.reverser, 0);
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
