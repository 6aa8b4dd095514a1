// The beacon-pair timed check, driven through the host operations.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/plugin_harness.h"

namespace ats::test {
namespace {

// Drives the timed check with beacons, keys and handle movements, and reads the result twice: the
// unit's state directly, and its lamps, sounds and brake from the next frame. A beacon of type 0
// or 2 opens a time window, and its matching check beacon gives Braking inside the window or
// Warning once it has run out. Beacons carry no time here, so a test moves the clock with a frame
// before sending one. Later tests cover what ends a trip or a warning: key 3 with the handle at 9,
// key 0, and beacons 6 and 7.
constexpr std::int32_t t0 = 100000;
// Not zero, because the pair of types 0 and 1 is ignored while the train stands.
constexpr float cruising = 60.0f;

struct Channel {
    std::int32_t armType;
    std::int32_t armSignal;
    std::int32_t checkType;
    // In ms from the arming beacon.
    std::int32_t window;
};

void PrintTo(const Channel& c, std::ostream* os) {
    *os << "type " << c.armType << " aspect " << c.armSignal << " checked by " << c.checkType;
}

// GoogleTest builds a new fixture for each case, so every channel starts with a fresh harness.
class TimedCheckChannel : public ::testing::TestWithParam<Channel> {
  protected:
    // Arms the channel at t0 and checks it `offset` ms later.
    Frame armAndCheck(std::int32_t offset) {
        const Channel c = GetParam();
        h.start();
        h.frame(t0, cruising);
        h.beacon(c.armType, c.armSignal);
        // This frame sets the time at which the check beacon is met; without it the two beacons
        // would be 0 ms apart.
        h.frame(t0 + offset, cruising);
        h.beacon(c.checkType);
        return h.frame();
    }
    PluginHarness h;
};

// For the first channel this is 899 ms of 900: the train got there too soon.
TEST_P(TimedCheckChannel, CheckOneMsBeforeTheWindowEndsTripsTheEmergencyBrake) {
    const Frame f = armAndCheck(GetParam().window - 1);
    EXPECT_EQ(h.timedCheck.state, Braking);
    EXPECT_TRUE(h.timedCheck.emergencyLatch);
    EXPECT_EQ(f.handles.brake, 9);
    EXPECT_EQ(f.sound[cab::sound::brakeAlarm], binding::SoundLoop);
    EXPECT_EQ(f.sound[cab::sound::warningBell], binding::SoundStop);
    EXPECT_EQ(f.panel[cab::panel::brakeLamp], 1);
    EXPECT_EQ(f.panel[cab::panel::brakeOffLamp], 0);
    EXPECT_EQ(f.panel[cab::panel::normalLamp], 1);  // the normal lamp is left alone
}

// The end of the window belongs to the warning side: 900 ms of 900 no longer brakes.
TEST_P(TimedCheckChannel, CheckWhenTheWindowHasRunOutRingsTheWarningBell) {
    const Frame f = armAndCheck(GetParam().window);
    EXPECT_EQ(h.timedCheck.state, Warning);
    EXPECT_FALSE(h.timedCheck.emergencyLatch);
    EXPECT_EQ(f.handles.brake, 0);
    EXPECT_EQ(f.sound[cab::sound::brakeAlarm], binding::SoundStop);
    EXPECT_EQ(f.sound[cab::sound::warningBell], binding::SoundLoop);
    EXPECT_EQ(f.panel[cab::panel::warningLamp], 1);
    EXPECT_EQ(f.panel[cab::panel::normalLamp], 0);
    EXPECT_EQ(f.panel[cab::panel::brakeOffLamp], 1);
    EXPECT_EQ(f.panel[cab::panel::brakeLamp], 0);
}

// The arming aspect picks both the window and the beacon that may check it: type 2 with aspect 1
// is checked by type 3 within 950 ms, with aspect 2 by type 4 within 1000.
INSTANTIATE_TEST_SUITE_P(AllChannels, TimedCheckChannel,
                         ::testing::Values(Channel{0, 0, 1, 900}, Channel{2, 1, 3, 950},
                                           Channel{2, 2, 4, 1000}, Channel{2, 3, 5, 1000}));

struct IgnoredCheck {
    const char* name;
    std::int32_t armType;  // -1: nothing armed
    std::int32_t armSignal;
    std::int32_t checkType;
};

class IgnoredChecks : public ::testing::TestWithParam<IgnoredCheck> {};

TEST_P(IgnoredChecks, LeaveTheUnitAsItWas) {
    const IgnoredCheck c = GetParam();
    PluginHarness h;
    h.start();
    h.frame(t0, cruising);
    if (c.armType >= 0) h.beacon(c.armType, c.armSignal);
    // Some cases have a window open here and others are still Normal, so the state is compared
    // with itself and not with a fixed value.
    const std::int32_t stateBefore = h.timedCheck.state;
    // 10 ms is well inside the shortest window, 900, so a check wrongly accepted would brake and
    // be seen.
    h.frame(t0 + 10, cruising);
    h.beacon(c.checkType);
    const Frame f = h.frame();
    EXPECT_EQ(h.timedCheck.state, stateBefore);
    EXPECT_EQ(f.handles.brake, 0);
    EXPECT_EQ(f.sound[cab::sound::brakeAlarm], binding::SoundStop);
    EXPECT_EQ(f.sound[cab::sound::warningBell], binding::SoundStop);
    EXPECT_EQ(f.panel[cab::panel::normalLamp], 1);
}

// The first three pair an aspect that must not arm with the beacon that would check it, the next
// four arm properly but meet another channel's beacon, and the last four arm nothing.
INSTANTIATE_TEST_SUITE_P(WrongChannelOrUnarmed, IgnoredChecks,
                         ::testing::Values(IgnoredCheck{"FirstArmedWithAspect1", 0, 1, 1},
                                           IgnoredCheck{"SecondArmedWithAspect0", 2, 0, 3},
                                           IgnoredCheck{"SecondArmedWithAspect4", 2, 4, 5},
                                           IgnoredCheck{"Aspect2CheckedByType3", 2, 2, 3},
                                           IgnoredCheck{"Aspect1CheckedByType4", 2, 1, 4},
                                           IgnoredCheck{"Aspect3CheckedByType1", 2, 3, 1},
                                           IgnoredCheck{"FirstCheckedByType5", 0, 0, 5},
                                           IgnoredCheck{"UnarmedType1", -1, 0, 1},
                                           IgnoredCheck{"UnarmedType3", -1, 0, 3},
                                           IgnoredCheck{"UnarmedType4", -1, 0, 4},
                                           IgnoredCheck{"UnarmedType5", -1, 0, 5}),
                         [](const auto& info) { return info.param.name; });

TEST(TimedCheck, WrongChannelCheckKeepsTheWindowForItsOwnBeacon) {
    PluginHarness h;
    h.start();
    h.frame(t0, cruising);
    h.beacon(2, 2);
    h.frame(t0 + 500, cruising);
    h.beacon(3);
    // The wrong beacon at 500 ms neither trips the brake nor closes the window.
    EXPECT_EQ(h.timedCheck.state, TimingC);
    // Counted from the arming at t0, this is 1 ms short of the 1000 ms window.
    h.frame(t0 + 999, cruising);
    h.beacon(4);
    EXPECT_EQ(h.frame().handles.brake, 9);
}

TEST(TimedCheck, ArmedWindowWaitsForItsCheckingBeaconIndefinitely) {
    PluginHarness h;
    h.start();
    h.frame(t0, cruising);
    h.beacon(0, 0);
    // 100 seconds against a window of 900 ms: running out changes nothing by itself, and the
    // result waits for the check beacon.
    for (int i = 1; i <= 1000; ++i) h.frame(t0 + i * 100, cruising);
    EXPECT_EQ(h.timedCheck.state, TimingA);
    h.beacon(1);
    EXPECT_EQ(h.timedCheck.state, Warning);
}

struct SpeedCase {
    float speed;
    // Serves both tests below: whether the first pair's beacon is acted on at this speed, be it
    // the arming or the checking one.
    bool arms;
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
    *os << c.speed << " km/h";
}

class FirstPairAtSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(FirstPairAtSpeed, ArmsOnlyWhileMoving) {
    const SpeedCase c = GetParam();
    PluginHarness h;
    h.start();
    h.frame(t0, c.speed);
    h.beacon(0, 0);
    EXPECT_EQ(h.timedCheck.state, c.arms ? TimingA : Normal);
}

TEST_P(FirstPairAtSpeed, ChecksOnlyWhileMoving) {
    const SpeedCase c = GetParam();
    PluginHarness h;
    h.start();
    h.frame(t0, cruising);
    h.beacon(0, 0);
    // The window was opened at cruising speed, so the speed here affects the check alone.
    h.frame(t0 + 16, c.speed);
    h.beacon(1);
    // A check passed over at standstill leaves the window open.
    EXPECT_EQ(h.timedCheck.state, c.arms ? Braking : TimingA);
}

// Moving means not equal to zero: -0.5 km/h counts, while negative zero compares equal to zero and
// does not.
INSTANTIATE_TEST_SUITE_P(ZeroAndNearZero, FirstPairAtSpeed,
                         ::testing::Values(SpeedCase{0.0f, false}, SpeedCase{-0.0f, false},
                                           SpeedCase{-0.5f, true}, SpeedCase{0.5f, true}));

// Unlike the first pair, types 2 and 3 work at 0 km/h; 100 ms is inside the 950 ms window, so the
// brake trips.
TEST(TimedCheck, SecondChannelArmsAndChecksAtStandstill) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    h.beacon(2, 1);
    h.frame(t0 + 100, 0.0f);
    h.beacon(3);
    EXPECT_EQ(h.frame().handles.brake, 9);
}

TEST(TimedCheck, BeaconsBetweenInitializeAndTheFirstFrameSeeTheTrainStanding) {
    PluginHarness h;
    h.start();
    h.frame(t0, cruising);
    // The last frame was at 60 km/h; if that speed outlived Initialize, the beacon below would arm
    // the window.
    h.plugin.Initialize(0);
    h.beacon(0, 0);
    EXPECT_EQ(h.timedCheck.state, Normal);
}

// Starts each test with the brake tripped by a check 16 ms into the 900 ms window.
class Tripped : public ::testing::Test {
  protected:
    void SetUp() override {
        h.start();
        h.frame(t0, cruising);
        h.beacon(0, 0);
        h.frame(t0 + 16, cruising);
        h.beacon(1);
        // A fatal failure in SetUp keeps the test body from running on a unit that never tripped.
        ASSERT_EQ(h.timedCheck.state, Braking);
    }
    PluginHarness h;
};

TEST_F(Tripped, ResetKeyNeedsTheHandleAtTheEmergencyNotch) {
    // Notch 10 is there to show that the match is exact and not "9 or more".
    for (std::int32_t notch : {0, 4, 8, 10}) {
        h.plugin.SetBrake(notch);
        h.key(3);
        EXPECT_EQ(h.frame().handles.brake, 9) << "handle at " << notch;
        EXPECT_EQ(h.timedCheck.state, Braking);
    }
    h.plugin.SetBrake(9);
    h.key(3);
    // Moved off 9 after the reset, so that the frame shows the driver's notch 2 and not a 9 that
    // could still be the latch's.
    h.plugin.SetBrake(2);
    const Frame f = h.frame();
    EXPECT_EQ(h.timedCheck.state, Normal);
    EXPECT_EQ(f.handles.brake, 2);
    EXPECT_EQ(f.sound[cab::sound::brakeAlarm], binding::SoundStop);
    EXPECT_EQ(f.panel[cab::panel::brakeOffLamp], 1);
    EXPECT_EQ(f.panel[cab::panel::brakeLamp], 0);
}

TEST_F(Tripped, AcknowledgeKeyDoesNothingAndWarningKeyOnlySetsTheLatch) {
    h.key(0);
    EXPECT_EQ(h.timedCheck.state, Braking);
    // Pressed in Braking, key 1 sets its latch but does not move the state, so the alarm goes on
    // and the bell stays silent.
    h.plugin.KeyDown(1);
    EXPECT_EQ(h.timedCheck.state, Braking);
    EXPECT_TRUE(h.timedCheck.warningLatch);
    const Frame f = h.frame();
    EXPECT_EQ(f.sound[cab::sound::brakeAlarm], binding::SoundLoop);
    EXPECT_EQ(f.sound[cab::sound::warningBell], binding::SoundStop);
}

TEST_F(Tripped, RearmingKeepsTheLatchAndALateCheckMixesLampsAndSounds) {
    h.frame(t0 + 5000, cruising);
    h.beacon(0, 0);
    Frame f = h.frame();
    // The state moves on to timing while the emergency latch from the first trip still holds the
    // brake, the alarm and the brake lamp.
    EXPECT_EQ(h.timedCheck.state, TimingA);
    EXPECT_EQ(f.handles.brake, 9);
    EXPECT_EQ(f.sound[cab::sound::brakeAlarm], binding::SoundLoop);
    EXPECT_EQ(f.panel[cab::panel::brakeLamp], 1);

    // Exactly 900 ms after the second arming, so this check ends in Warning.
    h.frame(t0 + 5900, cruising);
    h.beacon(1);
    f = h.frame();
    EXPECT_EQ(h.timedCheck.state, Warning);
    EXPECT_EQ(f.handles.brake, 9);
    // The sounds follow the new check, but the brake and its lamps still follow the old latch.
    EXPECT_EQ(f.sound[cab::sound::brakeAlarm], binding::SoundStop);
    EXPECT_EQ(f.sound[cab::sound::warningBell], binding::SoundLoop);
    EXPECT_EQ(f.panel[cab::panel::brakeLamp], 1);
    EXPECT_EQ(f.panel[cab::panel::brakeOffLamp], 0);

    // The reset clears the state, the latch and the brake lamps; the bell and the warning lamp
    // keep what the late check gave them.
    h.plugin.SetBrake(9);
    h.key(3);
    f = h.frame();
    EXPECT_EQ(h.timedCheck.state, Normal);
    EXPECT_EQ(f.handles.brake, 9);  // the driver's own handle now
    EXPECT_EQ(f.panel[cab::panel::brakeLamp], 0);
    EXPECT_EQ(f.panel[cab::panel::brakeOffLamp], 1);
    EXPECT_EQ(f.sound[cab::sound::warningBell], binding::SoundLoop);
    EXPECT_EQ(f.panel[cab::panel::warningLamp], 1);

    h.key(0);  // not in Warning: the bell keeps ringing
    EXPECT_EQ(h.frame().sound[cab::sound::warningBell], binding::SoundLoop);
    // Key 1 brings the unit back to Warning, the state in which key 0 can silence the bell.
    h.plugin.KeyDown(1);
    h.key(0);
    f = h.frame();
    EXPECT_EQ(f.sound[cab::sound::warningBell], binding::SoundStop);
    EXPECT_EQ(f.panel[cab::panel::warningLamp], 0);
    EXPECT_EQ(f.panel[cab::panel::normalLamp], 1);
}

TEST(TimedCheck, ArmingDuringWarningKeepsTheBellUntilTheCheck) {
    PluginHarness h;
    h.start();
    h.frame(t0, cruising);
    h.plugin.KeyDown(1);
    // Letting go of key 0 without having pressed it clears the latch but does not acknowledge, so
    // the unit stays in Warning.
    h.plugin.KeyUp(0);
    h.beacon(0, 0);
    EXPECT_EQ(h.timedCheck.state, TimingA);
    // Arming has replaced Warning with TimingA, so the acknowledgement finds nothing to act on.
    h.key(0);
    EXPECT_EQ(h.timedCheck.state, TimingA);
    Frame f = h.frame(t0 + 100, cruising);
    EXPECT_EQ(f.sound[cab::sound::warningBell], binding::SoundLoop);
    h.beacon(1);
    f = h.frame();
    EXPECT_EQ(h.timedCheck.state, Braking);
    // The trip swaps the bell for the alarm but leaves the warning lamp lit.
    EXPECT_EQ(f.panel[cab::panel::warningLamp], 1);
    EXPECT_EQ(f.panel[cab::panel::normalLamp], 0);
    EXPECT_EQ(f.sound[cab::sound::brakeAlarm], binding::SoundLoop);
    EXPECT_EQ(f.sound[cab::sound::warningBell], binding::SoundStop);
}

TEST(WarningLatch, AcknowledgedAndReleasedLetsTheBrakeMoveFreely) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    h.plugin.KeyDown(1);
    EXPECT_EQ(h.frame().sound[cab::sound::warningBell], binding::SoundLoop);
    h.plugin.KeyUp(1);  // only key 0's release clears the latch
    EXPECT_TRUE(h.timedCheck.warningLatch);
    // Pressing key 0 ends the warning; letting it go then clears the latch. Both are needed before
    // the handle can move without ringing.
    h.plugin.KeyDown(0);
    h.plugin.KeyUp(0);
    EXPECT_EQ(h.timedCheck.state, Normal);
    EXPECT_FALSE(h.timedCheck.warningLatch);
    h.plugin.SetBrake(3);
    // The hook runs even for an unchanged notch, so a second call gives a leftover latch another
    // chance to ring.
    h.plugin.SetBrake(3);
    const Frame f = h.frame();
    EXPECT_EQ(h.timedCheck.state, Normal);
    EXPECT_EQ(f.sound[cab::sound::warningBell], binding::SoundStop);
    EXPECT_EQ(f.panel[cab::panel::normalLamp], 1);
}

TEST(WarningLatch, StillHeldEveryBrakeMovementRingsAgain) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    h.plugin.KeyDown(1);
    // Key 0 is held down, not released: the state is Normal again but the latch still stands.
    h.plugin.KeyDown(0);
    EXPECT_EQ(h.timedCheck.state, Normal);
    h.plugin.SetBrake(0);  // same notch as before: the hook runs anyway
    EXPECT_EQ(h.timedCheck.state, Warning);
    EXPECT_EQ(h.frame().sound[cab::sound::warningBell], binding::SoundLoop);
}

TEST(WarningLatch, BrakeMovementLosesAnArmedWindow) {
    PluginHarness h;
    h.start();
    h.frame(t0, cruising);
    h.plugin.KeyDown(1);
    h.plugin.KeyDown(0);  // acknowledged, but the latch stands until key 0 is released
    h.beacon(0, 0);
    ASSERT_EQ(h.timedCheck.state, TimingA);
    h.plugin.SetBrake(2);
    // With the latch standing, a handle movement overwrites whatever state there was, and the
    // running window goes with it.
    EXPECT_EQ(h.timedCheck.state, Warning);
    h.frame(t0 + 10, cruising);
    h.beacon(1);  // the window is gone: no trip
    // At 10 ms a surviving window would have braked with 9; 2 is the driver's own handle.
    EXPECT_EQ(h.frame().handles.brake, 2);
}

// The parameter is the type of the beacon that cuts the unit out.
class CutOut : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(CutOut, DarkensAllLampsAndSilencesTheUnit) {
    PluginHarness h;
    h.start();
    h.frame(t0, cruising);
    h.plugin.KeyDown(1);
    h.plugin.KeyUp(0);
    ASSERT_EQ(h.timedCheck.state, Warning);
    h.beacon(GetParam());
    const Frame f = h.frame();
    EXPECT_EQ(h.timedCheck.state, Normal);
    EXPECT_EQ(f.sound[cab::sound::brakeAlarm], binding::SoundStop);
    EXPECT_EQ(f.sound[cab::sound::warningBell], binding::SoundStop);
    // The state reads Normal, yet the normal and brake-off lamps are dark too, which sets a
    // cut-out unit apart from one at rest.
    for (int lamp : {cab::panel::normalLamp, cab::panel::warningLamp, cab::panel::brakeOffLamp,
                     cab::panel::brakeLamp}) {
        EXPECT_EQ(f.panel[lamp], 0) << cab::panelByIndex[lamp]->name;
    }
}

TEST_P(CutOut, ReleasesATrippedBrake) {
    PluginHarness h;
    h.start();
    h.frame(t0, cruising);
    h.beacon(0, 0);
    // No frame lies between the two beacons, so 0 ms have passed and the check falls inside the
    // window.
    h.beacon(1);
    ASSERT_EQ(h.frame().handles.brake, 9);
    // The beacon ends the trip by itself: neither key 3 nor the handle at 9 is needed.
    h.beacon(GetParam());
    const Frame f = h.frame();
    EXPECT_EQ(f.handles.brake, 0);
    EXPECT_EQ(f.sound[cab::sound::brakeAlarm], binding::SoundStop);
    EXPECT_EQ(f.panel[cab::panel::brakeLamp], 0);
    // Dark although the brake is released, as the cut-out turns off this lamp as well.
    EXPECT_EQ(f.panel[cab::panel::brakeOffLamp], 0);
}

INSTANTIATE_TEST_SUITE_P(Types6And7, CutOut, ::testing::Values(6, 7));

}  // namespace
}  // namespace ats::test
