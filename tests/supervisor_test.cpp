// The pattern supervisor: rollback, the speed ceiling, its registers and latches.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/plugin_harness.h"

namespace ats::test {
namespace {

// Feeds a plugin harness frames of time in ms and signed speed in km/h, with beacons, keys and
// handle positions between them, then compares the supervisor's latches and registers and the
// brake notch that a frame gives back. Each test builds its own harness, so no state passes from
// one to the next. Order matters within a test: a latch is set by a frame, key 3 acts on the
// handle position set before it, and distance comes from the time between two frames. The expected
// notch is 9 under an emergency latch and 8 under a service latch alone.
constexpr std::int32_t t0 = 100000;
constexpr std::int32_t frameMs = 16;

struct Rollback {
    std::int32_t reverser;
    float speed;
    bool emergency;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's own
// namespace; without it a failing case is printed as raw bytes.
void PrintTo(const Rollback& c, std::ostream* os) {
    *os << "reverser " << c.reverser << " at " << c.speed;
}

class RollbackCheck : public ::testing::TestWithParam<Rollback> {};

TEST_P(RollbackCheck, RollingMoreThan6KmhAgainstTheReverserTripsTheEmergencyBrake) {
    const Rollback c = GetParam();
    PluginHarness h;
    h.start();
    h.plugin.SetReverser(c.reverser);
    h.frame(t0, 0.0f);
    const Frame f = h.frame(t0 + frameMs, c.speed);
    EXPECT_EQ(h.supervisor.emergencyLatch, c.emergency);
    // The handle is never moved in this test, so an untripped frame gives notch 0.
    EXPECT_EQ(f.handles.brake, c.emergency ? 9 : 0);
}

// The outcomes fit reverser times speed falling below -6: 2 at -3.5 km/h gives -7 and trips, 1 at
// -6.0 gives exactly -6 and does not, and a reverser at 0 gives 0 at any speed.
INSTANTIATE_TEST_SUITE_P(ReverserAndSpeed, RollbackCheck,
                         ::testing::Values(Rollback{1, -6.5f, true}, Rollback{1, -6.0f, false},
                                           Rollback{1, 6.5f, false}, Rollback{-1, 7.0f, true},
                                           Rollback{-1, 6.0f, false}, Rollback{-1, -50.0f, false},
                                           Rollback{0, -100.0f, false}, Rollback{0, 100.0f, false},
                                           Rollback{2, -3.5f, true}));

// The ceiling check goes by magnitude too, so -380 km/h is over both limits; the rollback trip is
// expected to take the frame alone.
TEST(Rollback, AtMinus380OnlyTheEmergencyLatchIsSet) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    h.frame(t0 + frameMs, -380.0f);
    EXPECT_TRUE(h.supervisor.emergencyLatch);
    EXPECT_FALSE(h.supervisor.serviceLatch);
}

TEST(Rollback, KeepsTrippingWhileTheTrainRollsBack) {
    PluginHarness h;
    h.start();
    h.frame(t0, -10.0f);
    // Key 3 releases the emergency latch with the handle at 9, so the latch is down before the
    // next frame.
    h.plugin.SetBrake(9);
    h.key(3);
    EXPECT_FALSE(h.supervisor.emergencyLatch);
    // The speed has not changed since the first trip: the check looks at the present speed, not at
    // the moment rolling back begins.
    h.frame(t0 + frameMs, -10.0f);
    EXPECT_TRUE(h.supervisor.emergencyLatch);
}

struct Ceiling {
    float speed;
    bool service;
};

void PrintTo(const Ceiling& c, std::ostream* os) {
    *os << c.speed << " km/h";
}

class SpeedCeiling : public ::testing::TestWithParam<Ceiling> {};

TEST_P(SpeedCeiling, ServiceBrakeFrom371Kmh) {
    PluginHarness h;
    h.start();
    // Notch 2 tells the driver's own handle, passed through, from both a released brake and the
    // supervisor's 8.
    h.plugin.SetBrake(2);
    h.frame(t0, 0.0f);
    const Frame f = h.frame(t0 + frameMs, GetParam().speed);
    EXPECT_EQ(h.supervisor.serviceLatch, GetParam().service);
    EXPECT_EQ(f.handles.brake, GetParam().service ? 8 : 2);
    if (GetParam().service) {
        // Five below the ceiling of 370.
        EXPECT_EQ(h.supervisor.releaseSpeed, 365);
    }
}

// 370.99 must not trip: a fraction above 370 is not enough, the speed has to reach the next whole
// km/h.
INSTANTIATE_TEST_SUITE_P(AroundTheCeiling, SpeedCeiling,
                         ::testing::Values(Ceiling{370.5f, false}, Ceiling{370.99f, false},
                                           Ceiling{371.0f, true}, Ceiling{400.0f, true}));

TEST(SpeedCeiling, ReversingAt371AlsoTrips) {
    PluginHarness h;
    h.start();
    // With the reverser at -1 this is travel in the chosen direction, which keeps the rollback
    // check out of it.
    h.plugin.SetReverser(-1);
    h.frame(t0, -371.0f);
    EXPECT_TRUE(h.supervisor.serviceLatch);
    EXPECT_FALSE(h.supervisor.emergencyLatch);
}

TEST(SpeedCeiling, LetsGoBelow365) {
    PluginHarness h;
    h.start();
    h.frame(t0, 371.0f);
    ASSERT_TRUE(h.supervisor.serviceLatch);
    // Exactly 365 still holds the brake; the latch falls only below it, and then without key 3.
    EXPECT_EQ(h.frame(t0 + frameMs, 365.0f).handles.brake, 8);
    EXPECT_TRUE(h.supervisor.serviceLatch);
    EXPECT_EQ(h.frame(t0 + 2 * frameMs, 364.9f).handles.brake, 0);
    EXPECT_FALSE(h.supervisor.serviceLatch);
}

TEST(SpeedCeiling, BeforeTheFirstResetTheCeilingIsZero) {
    PluginHarness h;
    // Load and SetVehicleSpec are called directly instead of start(), so that nothing has raised
    // the ceiling to 370 yet.
    h.plugin.Load();
    h.plugin.SetVehicleSpec(8, 4);
    h.frame(t0, 0.5f);
    EXPECT_FALSE(h.supervisor.serviceLatch);
    h.frame(t0 + frameMs, 1.0f);
    EXPECT_TRUE(h.supervisor.serviceLatch);
    // The same five below the ceiling, here 0 - 5. No speed has a magnitude below -5, so slowing
    // down cannot end this latch.
    EXPECT_EQ(h.supervisor.releaseSpeed, -5);
}

struct Release {
    // Becomes part of the test's name, so it must be unique and hold letters and digits only.
    const char* name;
    bool emergency;  // which latch is set
    std::int32_t handle;
    bool released;
};

class ReleaseKey : public ::testing::TestWithParam<Release> {};

TEST_P(ReleaseKey, Key3ReleasesALatchOnlyWithTheHandleFarEnough) {
    const Release c = GetParam();
    PluginHarness h;
    h.start(8, 4);
    // Rolling back, then standing; or over the ceiling, then holding 365 km/h.
    h.frame(t0, c.emergency ? -10.0f : 371.0f);
    // The cause has to be gone or the last frame would trip again, yet the latch must still stand:
    // 0 km/h ends the rollback, and 365 is under the ceiling but not below the release speed.
    h.frame(t0 + frameMs, c.emergency ? 0.0f : 365.0f);
    ASSERT_TRUE(c.emergency ? h.supervisor.emergencyLatch : h.supervisor.serviceLatch);
    h.plugin.SetBrake(c.handle);
    h.key(3);
    EXPECT_EQ(c.emergency ? h.supervisor.emergencyLatch : h.supervisor.serviceLatch, !c.released);
    // Once released, the driver's handle comes through, so a service latch released at 4 gives 4;
    // a handle at 10 that fails to release still gives 9.
    EXPECT_EQ(h.frame().handles.brake, c.released ? c.handle : (c.emergency ? 9 : 8));
}

// The emergency latch wants exactly 9, and 10 does not do; the service latch takes the ATS notch 4
// or the higher ones tried.
INSTANTIATE_TEST_SUITE_P(Handles, ReleaseKey,
                         ::testing::Values(Release{"EmergencyAtFullService", true, 8, false},
                                           Release{"EmergencyAtAtsNotch", true, 4, false},
                                           Release{"EmergencyBeyondEmergency", true, 10, false},
                                           Release{"EmergencyAtEmergency", true, 9, true},
                                           Release{"ServiceBelowAtsNotch", false, 3, false},
                                           Release{"ServiceReleasedHandle", false, 0, false},
                                           Release{"ServiceAtAtsNotch", false, 4, true},
                                           Release{"ServiceAtFullService", false, 8, true},
                                           Release{"ServiceAtEmergency", false, 9, true}),
                         [](const auto& info) { return info.param.name; });

TEST(Reset, BeaconTypes0To7DropBothLatchesAndType8DoesNot) {
    for (std::int32_t type = 0; type <= 8; ++type) {
        PluginHarness h;
        h.start();
        // The service latch has to come first, as -380 km/h by itself sets the emergency latch
        // alone.
        h.frame(t0, 371.0f);
        h.frame(t0 + frameMs, -380.0f);  // service latch kept, emergency latch set
        ASSERT_TRUE(h.supervisor.serviceLatch && h.supervisor.emergencyLatch);
        h.beacon(type, 9);
        const bool resets = type <= 7;
        EXPECT_EQ(h.supervisor.serviceLatch, !resets) << "type " << type;
        EXPECT_EQ(h.supervisor.emergencyLatch, !resets) << "type " << type;
        EXPECT_EQ(h.supervisor.speedCeiling, 370);
    }
}

TEST(Reset, AtStandstillTheFirstPairStillResetsTheSupervisor) {
    // Negative zero equals zero in a comparison but differs in its sign bit, so both count as
    // standing.
    for (float standing : {0.0f, -0.0f}) {
        PluginHarness h;
        h.start();
        h.frame(t0, -10.0f);
        h.frame(t0 + frameMs, standing);
        ASSERT_TRUE(h.supervisor.emergencyLatch);
        h.beacon(0, 0);
        EXPECT_FALSE(h.supervisor.emergencyLatch);
        // The timed check ignores this beacon at standstill, while the supervisor's reset does not
        // depend on speed.
        EXPECT_EQ(h.timedCheck.state, Normal);
    }
}

TEST(Registers, SpeedPointRegisterRestartsAt2000KmOnTheFirstMovingFrame) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    EXPECT_EQ(h.supervisor.speedPointDistance, 0.0f);
    EXPECT_EQ(h.supervisor.stopDistance, -75.0f);
    // Travel is the new frame's speed over the time since the last one: 100 km/h for 3.6 s is 100
    // m, although the earlier frame stood still.
    h.frame(t0 + 3600, 100.0f);  // 100 m
    // Taking 100 m from 0 would go negative, so the register restarts, and the restart value is
    // not reduced by that frame's travel.
    EXPECT_EQ(h.supervisor.speedPointDistance, 2000000.0f);
    EXPECT_EQ(h.supervisor.stopDistance, -175.0f);
    h.frame(t0 + 7200, -100.0f);  // travel counts whatever the direction
    EXPECT_EQ(h.supervisor.speedPointDistance, 1999900.0f);
    EXPECT_EQ(h.supervisor.stopDistance, -275.0f);
}

TEST(Registers, SpeedPointCheckActsAfterAbout2000KmWithoutAReset) {
    PluginHarness h;
    h.start();
    h.frame(0, 0.0f);
    h.frame(3600, 100.0f);  // register restarts at 2000000 m
    // 1999600 m more at 200 km/h leaves 400 m, inside the 2051 m braking curve.
    h.frame(3600 + 35992800, 200.0f);
    EXPECT_TRUE(h.supervisor.serviceLatch);
    // Below any speed's magnitude, which is why key 3 is needed further down.
    EXPECT_EQ(h.supervisor.releaseSpeed, -5);
    h.frame(3600 + 35992800 + 10000, 0.0f);  // standing does not let go
    EXPECT_TRUE(h.supervisor.serviceLatch);
    h.plugin.SetBrake(4);
    h.key(3);
    EXPECT_FALSE(h.supervisor.serviceLatch);
}

// The speed-point check brakes on the braking curve the stop point's uses:
// at 200 km/h, 40000 / 19.5 = 2051 m.
TEST(Registers, SpeedPointCheckBrakesWhereTheBrakingCurveOf200KmhReachesTheRegister) {
    struct Case {
        std::int32_t travelMs;  // at 200 km/h after the register's restart
        float left;             // m left in the register
        bool brakes;
    };
    // 200 km/h is 1 m in 18 ms: 35962920 ms is 1997940 m and leaves 2060, 35963280 ms is 1997960 m
    // and leaves 2040, one on each side of 2051.
    for (const Case c : {Case{35962920, 2060.0f, false}, Case{35963280, 2040.0f, true}}) {
        PluginHarness h;
        h.start();
        h.frame(0, 0.0f);
        h.frame(3600, 100.0f);  // register restarts at 2000000 m
        h.frame(3600 + c.travelMs, 200.0f);
        // Near 2000000 a float moves in steps of 0.125 m, so the remainder is compared with a
        // tolerance.
        EXPECT_NEAR(h.supervisor.speedPointDistance, c.left, 1.0f);
        EXPECT_EQ(h.supervisor.serviceLatch, c.brakes) << c.left << " m left";
    }
}

TEST(Registers, ClockRunningBackwardsRaisesTheRegistersAndCanTrip) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    // -3600 ms at 100 km/h: both registers rise by 100 m, into the 513 m curve.
    h.frame(t0 - 3600, 100.0f);
    EXPECT_EQ(h.supervisor.stopDistance, 25.0f);
    // The register rose from 0 instead of falling below it, so there is no restart at 2000000.
    EXPECT_EQ(h.supervisor.speedPointDistance, 100.0f);
    EXPECT_TRUE(h.supervisor.serviceLatch);
    EXPECT_EQ(h.supervisor.releaseSpeed, -5);  // the speed point's overwrites the stop point's 0
    // Another 100 m back at 10 km/h: stop register 125, 50 m margin over a 5 m curve.
    h.frame(t0 - 3600 - 36000, 10.0f);
    // The latch goes without key 3 and with the train still moving.
    EXPECT_FALSE(h.supervisor.serviceLatch);
}

}  // namespace
}  // namespace ats::test
