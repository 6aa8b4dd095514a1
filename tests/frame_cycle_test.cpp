// The frame cycle: clock arithmetic, handle arbitration and the slot tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "ground/arithmetic.h"
#include "loading/host_arrays.h"
#include "tests/plugin_harness.h"

namespace ats::test {
namespace {

constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

// With no earlier frame to subtract, the plug-in takes 0 as the last time, so a first frame at
// 5000 gives a delta of 5000 - 0 = 5000, not 0. The second gives 5016 - 5000 = 16.
TEST(DeltaTime, FirstFrameAfterLoadingCountsFromZero) {
    PluginHarness h;
    h.start();
    h.frame(5000, 0.0f);
    EXPECT_EQ(h.plugin.inputs().deltaTime, 5000);
    h.frame(5016, 0.0f);
    EXPECT_EQ(h.plugin.inputs().deltaTime, 16);
}

// Initialize clears the speed but keeps the clock reading, so the first delta of the new run may
// be negative: 20000 - 50000 = -30000.
TEST(DeltaTime, NewRunCountsFromTheLastFrameOfTheRunBefore) {
    PluginHarness h;
    h.start();
    h.frame(50000, 30.0f);
    h.plugin.Initialize(1);
    EXPECT_EQ(h.plugin.inputs().time, 50000);
    EXPECT_EQ(h.plugin.inputs().speed, 0.0f);
    h.frame(20000, 0.0f);
    EXPECT_EQ(h.plugin.inputs().deltaTime, -30000);
}

// Two clock readings given to consecutive frames, and the delta expected on the second.
struct ClockStep {
    std::int32_t from;
    std::int32_t to;
    std::int32_t delta;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of ClockStep.
void PrintTo(const ClockStep& c, std::ostream* os) {
    *os << c.from << " to " << c.to;
}

class ClockWrap : public ::testing::TestWithParam<ClockStep> {};

TEST_P(ClockWrap, DifferenceWrapsAsTwosComplement) {
    PluginHarness h;
    h.start();
    h.frame(GetParam().from, 0.0f);
    h.frame(GetParam().to, 0.0f);
    EXPECT_EQ(h.plugin.inputs().deltaTime, GetParam().delta);
}

// The true difference is reduced modulo 2^32. From int32Max to int32Min it is -4294967295, which
// wraps to 1; from -1000 to int32Max it is 2147484647, which wraps to -2147482649, or int32Min +
// 999. The last row is an ordinary step back that needs no wrapping.
INSTANTIATE_TEST_SUITE_P(Extremes, ClockWrap,
                         ::testing::Values(ClockStep{int32Max, int32Min, 1},
                                           ClockStep{int32Min, int32Max, -1},
                                           ClockStep{-1000, int32Max, int32Min + 999},
                                           ClockStep{1000, 990, -10}));

// A plain TEST, run once without a parameter; it shares only the suite's name with the
// parameterised fixture above.
TEST(ClockWrap, DeadlinePastTheEndOfTheClockWrapsAndIsComparedSigned) {
    PluginHarness h;
    h.start();
    h.frame(int32Max - 100, 60.0f);
    h.beacon(0, 0);
    // The 900 ms window is added to int32Max - 100. That passes the end of the clock by 800, and
    // as int32Max + 1 is int32Min, the deadline lands on int32Min + 799.
    EXPECT_EQ(h.timedCheck.deadline, int32Min + 799);
    h.beacon(1);  // int32Max - 100 is not below the wrapped deadline
    EXPECT_EQ(h.timedCheck.state, Warning);
}

struct Arbitration {
    // Becomes part of the test's name through the generator below, so it must be unique in the
    // list and hold only characters GoogleTest allows there.
    const char* name;
    std::int32_t driverNotch;
    bool timedCheckEmergency;
    bool supervisorEmergency;
    bool supervisorService;
    std::int32_t brake;
};

class BrakeArbitration : public ::testing::TestWithParam<Arbitration> {};

TEST_P(BrakeArbitration, FirstRuleThatAppliesGivesTheBrakeOutput) {
    const Arbitration c = GetParam();
    PluginHarness h;
    h.start(8, 4);
    h.plugin.SetBrake(c.driverNotch);
    h.plugin.SetPower(2);
    // The latches are set by hand after start, so the rows test the choice between them and not
    // the checks that would normally set them.
    h.timedCheck.emergencyLatch = c.timedCheckEmergency;
    h.supervisor.emergencyLatch = c.supervisorEmergency;
    h.supervisor.serviceLatch = c.supervisorService;
    const Frame f = h.frame(1000, 0.0f);
    EXPECT_EQ(f.handles.brake, c.brake);
    // Power goes through as the driver set it, even in the rows where a latch takes over the
    // brake.
    EXPECT_EQ(f.handles.power, 2);
}

// Together the rows fix the order of the rules: either emergency latch gives 9, then a driver's
// notch of exactly 9 stays 9, then the service latch gives 8, and otherwise the driver's notch
// passes through. A notch of 12 with the service latch gives 8, since only 9 itself counts as the
// driver's emergency.
INSTANTIATE_TEST_SUITE_P(
    Latches, BrakeArbitration,
    ::testing::Values(Arbitration{"NoLatch", 3, false, false, false, 3},
                      Arbitration{"NoLatchDriverAtEmergency", 9, false, false, false, 9},
                      Arbitration{"TimedCheckEmergency", 0, true, false, false, 9},
                      Arbitration{"SupervisorEmergency", 3, false, true, false, 9},
                      Arbitration{"EmergencyBeatsService", 3, false, true, true, 9},
                      Arbitration{"ServiceOverDriverNotch", 3, false, false, true, 8},
                      Arbitration{"ServiceOverReleasedHandle", 0, false, false, true, 8},
                      Arbitration{"ServiceWithDriverAtEmergency", 9, false, false, true, 9},
                      Arbitration{"ServiceWithDriverBeyondEmergency", 12, false, false, true, 8}),
    [](const auto& info) { return info.param.name; });

// What the plug-in says holds its brake, after frames that trip each check;
// the brake output beside it, from the same latches.
struct Cause {
    const char* name;
    // A plain function pointer, so the lambdas below can't capture; they can use t0 because it is
    // a constant at namespace scope. Each one also does its own start-up, which lets the last case
    // leave out Initialize.
    void (*drive)(PluginHarness&);
    BrakeCause cause;
    std::int32_t brake;
};

class BrakeCauses : public ::testing::TestWithParam<Cause> {};

// The cause is read after the last frame of the drive, and the output comes from one more frame,
// so the latch has to hold through that frame too.
TEST_P(BrakeCauses, TheCauseNamesTheCheckWhoseLatchHoldsTheBrake) {
    const Cause c = GetParam();
    PluginHarness h;
    c.drive(h);
    EXPECT_EQ(h.plugin.brakeCause(), c.cause);
    EXPECT_EQ(h.frame().handles.brake, c.brake);
}

// The first frame counts from zero, so a frame at t0 has a delta of 100000 ms. Cases that depend
// on the distance run therefore make that frame at speed 0.
constexpr std::int32_t t0 = 100000;

// A beacon pair 16 ms apart at 60 km/h, inside the 900 ms window.
void pairTooFast(PluginHarness& h) {
    h.start();
    h.frame(t0, 60.0f);
    h.beacon(0, 0);
    h.frame(t0 + 16, 60.0f);
    // The first beacon set the deadline to 100000 + 900 = 100900, and the clock is now at 100016,
    // still below it, so the check trips.
    h.beacon(1);
    h.frame();
}

INSTANTIATE_TEST_SUITE_P(
    Checks, BrakeCauses,
    ::testing::Values(Cause{"NoCheck",
                            [](PluginHarness& h) {
                                h.start();
                                h.frame(t0, 100.0f);
                            },
                            BrakeCause::None, 0},
                      Cause{"TimedCheck", pairTooFast, BrakeCause::TimedCheck, 9},
                      Cause{"Rollback",
                            [](PluginHarness& h) {
                                h.start();
                                h.frame(t0, -10.0f);
                            },
                            BrakeCause::Rollback, 9},
                      Cause{"TimedCheckBeforeRollback",
                            [](PluginHarness& h) {
                                pairTooFast(h);
                                h.frame(t0 + 32, -10.0f);
                                // Shows that the rollback latch is really set as well; without
                                // this the case would pass even if only the timed check had
                                // tripped.
                                EXPECT_TRUE(h.supervisor.emergencyLatch);
                            },
                            BrakeCause::TimedCheck, 9},
                      Cause{"Ceiling",
                            [](PluginHarness& h) {
                                h.start();
                                h.frame(t0, 372.0f);
                            },
                            BrakeCause::Ceiling, 8},
                      // 2000 km at 300 km/h in one frame, leaving less than the braking distance.
                      Cause{"SpeedPoint",
                            [](PluginHarness& h) {
                                h.start();
                                h.frame(t0, 0.0f);
                                h.frame(t0 + 16, 300.0f);
                                // 23950 s at 83.33 m/s is about 1995.8 km, which leaves some 4.2
                                // km of the 2000.
                                h.frame(t0 + 16 + 23950000, 300.0f);
                            },
                            BrakeCause::SpeedPoint, 8},
                      // The clock two seconds back at 100 km/h: the stop point's register
                      // rises above "none" and the braking curve reaches it.
                      Cause{"StopPoint",
                            [](PluginHarness& h) {
                                h.start();
                                h.frame(t0, 0.0f);
                                h.frame(t0 + 16, 100.0f);
                                // The delta is -2000 ms at 27.8 m/s, so the distance run in this
                                // frame is about -55.6 m.
                                h.frame(t0 + 16 - 2000, 100.0f);
                            },
                            BrakeCause::StopPoint, 8},
                      // Never initialised: the ceiling and the speed point's target are both 0.
                      Cause{"BeforeTheFirstReset",
                            [](PluginHarness& h) {
                                // These calls stand in for start so that Initialize can be left
                                // out.
                                h.plugin.Load();
                                h.plugin.SetVehicleSpec(8, 4);
                                h.plugin.DoorClose();
                                h.plugin.SetReverser(1);
                                h.frame(t0, 0.0f);
                                // 10 km/h is above both zero limits at once, so the cause reported
                                // is the joint one and not either check alone.
                                h.frame(t0 + 16, 10.0f);
                            },
                            BrakeCause::SpeedPointOrCeiling, 8}),
    [](const auto& info) { return info.param.name; });

// The doors gate only the reverser: the power notch reaches the output whether they are open or
// closed. A reverser position set while they are open is kept and appears at the next closing.
TEST(ReverserOutput, NeutralUntilTheFirstDoorClosing) {
    PluginHarness h;
    h.plugin.Load();
    h.plugin.SetVehicleSpec(8, 4);
    h.plugin.Initialize(0);
    h.plugin.SetReverser(1);
    h.plugin.SetPower(3);
    Frame f = h.frame(1000, 0.0f);
    EXPECT_EQ(f.handles.reverser, 0);
    EXPECT_EQ(f.handles.power, 3);
    h.plugin.DoorClose();
    EXPECT_EQ(h.frame().handles.reverser, 1);
    h.plugin.DoorOpen();
    f = h.frame();
    EXPECT_EQ(f.handles.reverser, 0);
    EXPECT_EQ(f.handles.power, 3);
    h.plugin.SetReverser(-1);
    h.plugin.DoorClose();
    EXPECT_EQ(h.frame().handles.reverser, -1);
}

TEST(Slots, EveryFrameWritesTheListedEntriesAndNoOthers) {
    PluginHarness h;
    h.start();
    const Frame f = h.frame(1000, 0.0f);
    for (int slot = 0; slot < loading::hostPanelEntries; ++slot) {
        // The size test must come first, as the cab tables may be shorter than the host's arrays
        // and would otherwise be read past their end.
        const bool written = slot < cab::panelSize && cab::panelByIndex[slot] != nullptr;
        // An entry counts as written when it no longer holds the untouched marker, so the marker
        // must be a value the plug-in doesn't write here.
        EXPECT_EQ(f.panel[slot] != untouched, written) << slot;
    }
    for (int slot = 0; slot < loading::hostSoundEntries; ++slot) {
        const bool written = slot < cab::soundSize && cab::soundByIndex[slot] != nullptr;
        EXPECT_EQ(f.sound[slot] != untouched, written) << slot;
    }
}

// The layout the vehicle authors build their cabs on: panel slots 0 to 10 and
// sound slots 0 to 3, 6 and 7, from these unit fields.
TEST(Slots, CabLayoutIsTheDocumentedOne) {
    std::vector<std::string> panel, sound;
    for (const auto* slot : cab::panelByIndex) {
        // The slot's own index goes into the text, so an entry filed at the wrong position fails
        // as well. An empty position becomes "-" to keep the later ones in place.
        panel.push_back(slot ? std::to_string(slot->index) + " " + slot->name : "-");
    }
    for (const auto* slot : cab::soundByIndex) {
        sound.push_back(slot ? std::to_string(slot->index) + " " + slot->name : "-");
    }
    EXPECT_EQ(panel, (std::vector<std::string>{"0 ATS normal lamp", "1 ATS warning lamp",
                                               "2 brake-off lamp", "3 ATS brake lamp", "4 selector",
                                               "5 timed indicator", "6 switch A", "7 switch B",
                                               "8 switch C", "9 switch D", "10 ammeter"}));
    EXPECT_EQ(sound, (std::vector<std::string>{"0 brake alarm", "1 warning bell", "2 chime A",
                                               "3 chime B", "-", "-", "6 stop-approach alarm",
                                               "7 stop-approach chime"}));
    // The names alone don't prove which value a slot shows, so some slots are also checked by the
    // member they point to.
    EXPECT_EQ(cab::panelSlots[3].field, &TimedCheckAts::brakeLamp);
    EXPECT_EQ(cab::ammeterSlot.field, &TimedCheckAts::ammeter);
    EXPECT_EQ(cab::alarmSoundSlots[0].field, &StopApproachAlarm::loopOutput);
    EXPECT_EQ(cab::alarmSoundSlots[1].field, &StopApproachAlarm::onceOutput);
}

TEST(Slots, InitialisedRunShowsTheRestingCab) {
    PluginHarness h;
    h.start();
    const Frame f = h.frame(1000, 0.0f);
    // The normal and brake-off lamps lit and switch B on; every other entry 0.
    std::array<std::int32_t, cab::panelSize> resting{};
    resting[cab::panel::normalLamp] = 1;
    resting[cab::panel::brakeOffLamp] = 1;
    resting[cab::panel::switchB] = 1;
    for (int slot = 0; slot < cab::panelSize; ++slot) {
        // The name is read without a null test because the panel table has no gaps; the sound
        // table has two, at 4 and 5.
        EXPECT_EQ(f.panel[slot], resting[slot]) << cab::panelByIndex[slot]->name;
    }
    for (const auto* slot : cab::soundByIndex) {
        if (slot == nullptr) continue;  // an entry the plug-in leaves alone
        EXPECT_EQ(f.sound[slot->index], binding::SoundStop) << slot->name;
    }
}

// With neither a vehicle specification nor Initialize, the lamps stay dark and the sounds are
// plain 0, where an initialised run writes SoundStop.
TEST(Slots, FreshlyLoadedPluginWritesZeros) {
    PluginHarness h;
    h.plugin.Load();
    const Frame f = h.frame(0, 0.0f);
    for (const auto* slot : cab::panelByIndex) EXPECT_EQ(f.panel[slot->index], 0) << slot->name;
    for (const auto* slot : cab::soundByIndex) {
        if (slot == nullptr) continue;  // an entry the plug-in leaves alone
        EXPECT_EQ(f.sound[slot->index], 0) << slot->name;
    }
}

struct Truncation {
    float reading;
    std::int32_t panel;
};

void PrintTo(const Truncation& c, std::ostream* os) {
    *os << c.reading;
}

class AmmeterToPanel : public ::testing::TestWithParam<Truncation> {};

// Converting a float outside the integer's range with a plain cast is undefined in C++, so the
// range and NaN must be dealt with before any cast.
TEST_P(AmmeterToPanel, TruncatesTowardZeroAndSaturates) {
    EXPECT_EQ(truncateToInt32(GetParam().reading), GetParam().panel);
}

TEST_P(AmmeterToPanel, HeldReadingReachesPanelSlot10) {
    PluginHarness h;
    h.start();
    h.plugin.SetPower(5);  // no band: the reading is held
    // Written straight into the unit, so the same readings are followed through a whole frame to
    // the host's panel array.
    h.timedCheck.ammeter = GetParam().reading;
    EXPECT_EQ(h.frame(1000, 40.0f).panel[cab::panel::ammeter], GetParam().panel);
}

// Floats just below 2^31 are 128 apart, so 2147483520 is the largest that fits and the next,
// 2147483648, saturates. -2147483648 fits exactly. NaN has no nearest integer and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Readings, AmmeterToPanel,
    ::testing::Values(Truncation{-4.9f, -4}, Truncation{13.99f, 13}, Truncation{-0.5f, 0},
                      Truncation{2147483520.0f, 2147483520}, Truncation{2147483648.0f, int32Max},
                      Truncation{-2147483648.0f, int32Min}, Truncation{-3e9f, int32Min},
                      Truncation{1e30f, int32Max},
                      Truncation{std::numeric_limits<float>::infinity(), int32Max},
                      Truncation{-std::numeric_limits<float>::infinity(), int32Min},
                      Truncation{std::numeric_limits<float>::quiet_NaN(), 0}));

}  // namespace
}  // namespace ats::test
