// The stop-approach alarm: firing point, loud and quiet loop, chime, silencing.
#include <gtest/gtest.h>

#include <limits>

#include "tests/plugin_harness.h"

namespace ats::test {
namespace {

constexpr std::int32_t t0 = 100000;
// Milliseconds of clock per frame. firingFrame holds only for this step and this speed, so a
// change to either means working it out again.
constexpr std::int32_t frameMs = 16;
constexpr float speed = 60.0f;

// 300 m at 60 km/h: 299.5 m left, braking distance 3600 / 19.5 = 184.62 m, so
// the alarm fires once no more than 234.62 m are left. At 0.26667 m a frame
// that is the 244th frame after the beacon (243 frames leave 234.70 m).
constexpr int firingFrame = 244;

class Approach : public ::testing::Test {
  protected:
    void SetUp() override {
        h.start(8, 4);
        // Puts the clock at t0 before any beacon, so that the first frame after one covers 16 ms
        // and frame n ends at t0 + 16n.
        h.frame(t0, speed);
    }
    // Runs frames after the beacon up to and including frame n; returns the last.
    Frame runTo(int n) {
        // n counts from the start of the test, not from the last call: a call with n no greater
        // than frames runs nothing and returns this empty Frame, so each call must ask for a later
        // frame.
        Frame f{};
        while (frames < n) f = h.frame(t0 + ++frames * frameMs, speed);
        return f;
    }
    PluginHarness h;
    int frames = 0;
};

TEST_F(Approach, LoudAlarmFiresOnTheFrameTheCurvePlus50mReachesThePoint) {
    h.beacon(8, 0, 300);
    EXPECT_EQ(h.alarm.remaining, 299.5f);
    EXPECT_EQ(runTo(firingFrame - 1).sound[cab::sound::approachAlarm], binding::SoundStop);
    const Frame f = runTo(firingFrame);
    EXPECT_EQ(f.sound[cab::sound::approachAlarm], binding::SoundLoop);
    EXPECT_EQ(f.sound[cab::sound::approachChime], binding::SoundContinue);
    // The loop command is repeated on later frames, here 26.7 m further on, unlike the chime's
    // single frame.
    EXPECT_EQ(runTo(firingFrame + 100).sound[cab::sound::approachAlarm], binding::SoundLoop);
}

TEST_F(Approach, AlarmFiresQuietWithTheHandleAtTheAtsNotch) {
    h.plugin.SetBrake(4);
    h.beacon(8, 0, 300);
    EXPECT_EQ(runTo(firingFrame - 1).sound[cab::sound::approachAlarm], binding::SoundStop);
    EXPECT_EQ(runTo(firingFrame).sound[cab::sound::approachAlarm], binding::SoundLoopQuiet);
}

TEST_F(Approach, BrakingToTheAtsNotchQuietsTheAlarmForGood) {
    h.beacon(8, 0, 300);
    runTo(firingFrame);
    h.plugin.SetBrake(3);
    EXPECT_EQ(runTo(firingFrame + 1).sound[cab::sound::approachAlarm], binding::SoundLoop);
    h.plugin.SetBrake(4);
    EXPECT_EQ(runTo(firingFrame + 2).sound[cab::sound::approachAlarm], binding::SoundLoopQuiet);
    // Letting the handle go back does not bring the loud loop back: once notch 4 has quieted the
    // alarm it stays quiet.
    h.plugin.SetBrake(0);
    EXPECT_EQ(runTo(firingFrame + 3).sound[cab::sound::approachAlarm], binding::SoundLoopQuiet);
}

TEST_F(Approach, DoorOpeningStopsTheAlarm) {
    h.beacon(8, 0, 300);
    runTo(firingFrame);
    h.plugin.DoorOpen();
    EXPECT_EQ(runTo(firingFrame + 1).sound[cab::sound::approachAlarm], binding::SoundStop);
}

TEST_F(Approach, SecondBeaconSilencesAndRearms) {
    h.beacon(8, 0, 300);
    runTo(firingFrame);
    // The frame count runs on over the second beacon, which starts again from the full distance:
    // another 243 silent frames end at 487 and the alarm fires on 488.
    h.beacon(8, 0, 300);
    EXPECT_EQ(runTo(firingFrame + 1).sound[cab::sound::approachAlarm], binding::SoundStop);
    EXPECT_EQ(runTo(2 * firingFrame - 1).sound[cab::sound::approachAlarm], binding::SoundStop);
    EXPECT_EQ(runTo(2 * firingFrame).sound[cab::sound::approachAlarm], binding::SoundLoop);
}

TEST_F(Approach, NegativeValueChimesOnExactlyOneFrame) {
    // The sign picks the chime instead of the loop, while the size still gives the distance, so
    // the firing frame is the same.
    h.beacon(8, 0, -300);
    EXPECT_EQ(runTo(firingFrame - 1).sound[cab::sound::approachChime], binding::SoundContinue);
    Frame f = runTo(firingFrame);
    EXPECT_EQ(f.sound[cab::sound::approachChime], binding::SoundPlayOnce);
    EXPECT_EQ(f.sound[cab::sound::approachAlarm], binding::SoundStop);
    f = runTo(firingFrame + 1);
    EXPECT_EQ(f.sound[cab::sound::approachChime], binding::SoundContinue);
    EXPECT_EQ(f.sound[cab::sound::approachAlarm], binding::SoundStop);
}

TEST_F(Approach, FiresOncePerBeacon) {
    h.beacon(8, 0, -300);
    int plays = 0;
    // Each pass runs one frame. 2000 frames cover about 533 m, well past the point, so a second
    // firing on the way or beyond it would be counted.
    for (int n = 1; n <= 2000; ++n)
        plays += runTo(n).sound[cab::sound::approachChime] == binding::SoundPlayOnce;
    EXPECT_EQ(plays, 1);
}

TEST(StopApproach, StandingWithin50mFiresOnTheNextFrame) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    h.beacon(8, 0, 40);
    // At a stand the braking distance is 0, so the 50 m margin alone fires the alarm, with no
    // movement needed.
    EXPECT_EQ(h.frame(t0 + frameMs, 0.0f).sound[cab::sound::approachAlarm], binding::SoundLoop);
}

TEST(StopApproach, PointAtZeroOrAlreadyPassedNeverFires) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    h.beacon(8, 0, 0);
    EXPECT_EQ(h.frame(t0 + frameMs, 0.0f).sound[cab::sound::approachAlarm], binding::SoundStop);
    h.beacon(8, 0, 10);
    // From t0 + 16 this frame lasts 984 ms, 19.68 m at 20 m/s, so it jumps from before the point
    // to beyond it. The loop would persist had it fired here, so the next frame's stop covers
    // both.
    h.frame(t0 + 1000, 72.0f);  // 20 m: past the point
    EXPECT_EQ(h.frame(t0 + 1016, 0.0f).sound[cab::sound::approachAlarm], binding::SoundStop);
}

TEST(StopApproach, MostNegativeValueGivesADefinedDistance) {
    PluginHarness h;
    h.start();
    // The smallest int32 has no positive counterpart in 32 bits. As floats just below 2^31 lie 128
    // apart, the largest value rounds to the same distance, and only loudMode tells the two apart.
    h.beacon(8, 0, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(h.alarm.remaining, 2147483648.0f);
    EXPECT_FALSE(h.alarm.loudMode);
    h.beacon(8, 0, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(h.alarm.remaining, 2147483648.0f);
    EXPECT_TRUE(h.alarm.loudMode);
}

TEST(StopApproach, AfterInitializeTheChimeSlotSettlesToContinue) {
    PluginHarness h;
    h.start();
    Frame f = h.frame(t0, 0.0f);
    EXPECT_EQ(f.sound[cab::sound::approachAlarm], binding::SoundStop);
    EXPECT_EQ(f.sound[cab::sound::approachChime], binding::SoundStop);
    // The chime slot gets its stop on the first frame only, while the alarm slot is told to stop
    // on every silent frame checked here.
    f = h.frame(t0 + frameMs, 0.0f);
    EXPECT_EQ(f.sound[cab::sound::approachAlarm], binding::SoundStop);
    EXPECT_EQ(f.sound[cab::sound::approachChime], binding::SoundContinue);
}

}  // namespace
}  // namespace ats::test
