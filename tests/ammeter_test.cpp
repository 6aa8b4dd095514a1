// The ammeter: power bands, braking factors, the held reading and its precision.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/plugin_harness.h"

namespace ats::test {
namespace {

constexpr std::int32_t t0 = 100000;
// A reading no rule produces, left by a first frame, to see when a rule holds it.
constexpr float held = -70.0f;  // brake 7 at 100 km/h

struct Reading {
    std::int32_t power;
    std::int32_t brake;
    float speed;
    float expected;  // `held` where no rule assigns
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Reading's namespace;
// without it a failing case would be shown as raw bytes.
void PrintTo(const Reading& c, std::ostream* os) {
    *os << "power " << c.power << " brake " << c.brake << " at " << c.speed;
}

class AmmeterReading : public ::testing::TestWithParam<Reading> {};

// The first frame plants -70 (100 km/h times 0.7) and the second applies the case. A case
// expecting that value back proves that no rule wrote to the reading.
TEST_P(AmmeterReading, FollowsTheHandlesAndHoldsWhereNoRuleCovers) {
    const Reading c = GetParam();
    PluginHarness h;
    h.start(8, 4);
    h.plugin.SetBrake(7);
    h.frame(t0, 100.0f);
    // Fatal on purpose: without the planted value, the cases that expect it to be held would prove
    // nothing.
    ASSERT_EQ(h.timedCheck.ammeter, held);
    h.plugin.SetBrake(c.brake);
    h.plugin.SetPower(c.power);
    h.frame(t0 + 16, c.speed);
    EXPECT_EQ(h.timedCheck.ammeter, c.expected);
}

// Each band: lower bound exclusive, upper bound inclusive.
INSTANTIATE_TEST_SUITE_P(
    PowerBands, AmmeterReading,
    ::testing::Values(
        Reading{1, 0, 0.0f, held}, Reading{1, 0, 1.5f, 1.5f}, Reading{1, 0, 2.0f, 2.0f},
        Reading{1, 0, 2.5f, 2.0f}, Reading{1, 0, 3.0f, 2.0f}, Reading{1, 0, 7.0f, 1.0f},
        Reading{1, 0, 11.0f, 0.0f}, Reading{1, 0, 11.5f, held}, Reading{2, 0, 0.0f, held},
        Reading{2, 0, 4.0f, 4.0f}, Reading{2, 0, 6.0f, 4.0f}, Reading{2, 0, 8.0f, 4.0f},
        Reading{2, 0, 12.0f, 2.0f}, Reading{2, 0, 16.0f, 0.0f}, Reading{2, 0, 16.5f, held},
        Reading{3, 0, 13.0f, 13.0f}, Reading{3, 0, 13.5f, 13.0f}, Reading{3, 0, 20.0f, 13.0f},
        Reading{3, 0, 25.0f, 8.0f}, Reading{3, 0, 33.0f, 0.0f}, Reading{3, 0, 34.0f, held},
        Reading{4, 0, 25.0f, 25.0f}, Reading{4, 0, 30.0f, 25.0f}, Reading{4, 0, 35.0f, 25.0f},
        Reading{4, 0, 50.0f, 10.0f}, Reading{4, 0, 60.0f, 0.0f}, Reading{4, 0, 70.0f, held},
        Reading{4, 0, -50.0f, 10.0f}, Reading{0, 0, 80.0f, 0.0f}, Reading{0, 0, 0.0f, 0.0f},
        Reading{5, 0, 20.0f, held}, Reading{-1, 0, 20.0f, held}));

// Notches 1 to 7 read minus a tenth of the speed per notch, whatever its sign: notch 3 at 40 km/h
// gives -12. Up to and including 5 km/h the reading is 0. Braking wins over power (power 4 with
// brake 3 gives -9), but notches without a factor, such as 8, leave the power rule to decide: 25
// with power 4, held with power 5.
INSTANTIATE_TEST_SUITE_P(
    BrakingFactors, AmmeterReading,
    ::testing::Values(
        Reading{0, 1, 40.0f, -4.0f}, Reading{0, 2, 40.0f, -8.0f}, Reading{0, 3, 40.0f, -12.0f},
        Reading{0, 4, 40.0f, -16.0f}, Reading{0, 5, 40.0f, -20.0f}, Reading{0, 6, 40.0f, -24.0f},
        Reading{0, 7, 40.0f, -28.0f}, Reading{0, 3, -40.0f, -12.0f}, Reading{0, 3, 4.0f, 0.0f},
        Reading{0, 3, 5.0f, 0.0f}, Reading{0, 7, 5.5f, -3.85f}, Reading{4, 3, 30.0f, -9.0f},
        Reading{5, 0, 30.0f, held}, Reading{5, 8, 30.0f, held}, Reading{5, 9, 30.0f, held},
        Reading{5, -1, 30.0f, held}, Reading{4, 8, 30.0f, 25.0f}));

// The factors are doubles and the product is rounded once to float: a float
// product would read -15.000001 and -5.0020003.
INSTANTIATE_TEST_SUITE_P(DoublePrecision, AmmeterReading,
                         ::testing::Values(Reading{0, 3, 50.0f, -15.0f},
                                           Reading{0, 1, 50.02f, -0x1.4020c4p+2f}));

// With the reverser engaged these handles would read 25 (power 4 at 30 km/h) and -12 (brake 3 at
// 40 km/h), so both zeros come from neutral.
TEST(Ammeter, NeutralReverserReadsZeroWhateverTheHandles) {
    PluginHarness h;
    h.start();
    h.plugin.SetReverser(0);
    h.plugin.SetPower(4);
    EXPECT_EQ(h.frame(t0, 30.0f).panel[cab::panel::ammeter], 0);
    h.plugin.SetPower(0);
    h.plugin.SetBrake(3);
    h.timedCheck.switchC = 0;
    EXPECT_EQ(h.frame(t0 + 16, 40.0f).panel[cab::panel::ammeter], 0);
}

// Power 4 at 50 km/h is on its falling band, 60 - 50 = 10. Power 1 has no band above 11 km/h, so
// that 10 stays.
TEST(Ammeter, ReadingHeldAcrossNotchesUntilABandCoversTheSpeed) {
    PluginHarness h;
    h.start();
    h.plugin.SetPower(4);
    EXPECT_EQ(h.frame(t0, 50.0f).panel[cab::panel::ammeter], 10);
    h.plugin.SetPower(1);
    EXPECT_EQ(h.frame(t0 + 16, 50.0f).panel[cab::panel::ammeter], 10);

    // Braking replaces the held value with 70 times -0.3. Power 4 covers nothing above 60 km/h, so
    // -21 stays after the brake is released, until exactly 60 km/h, the inclusive end of its band,
    // gives 0.
    h.plugin.SetPower(0);
    h.plugin.SetBrake(3);
    EXPECT_EQ(h.frame(t0 + 32, 70.0f).panel[cab::panel::ammeter], -21);
    h.plugin.SetBrake(0);
    h.plugin.SetPower(4);
    EXPECT_EQ(h.frame(t0 + 48, 70.0f).panel[cab::panel::ammeter], -21);
    EXPECT_EQ(h.frame(t0 + 64, 60.0f).panel[cab::panel::ammeter], 0);
}

// Key 8 switches the brake rule off and a second press switches it back on. In between, brake 3
// reads as if released: 0 without power, then 60 - 40 = 20 with power 4. Once it is back, braking
// wins over the power handle still at 4, giving -12.
TEST(Ammeter, SwitchCIgnoresTheBrakeHandle) {
    PluginHarness h;
    h.start();
    h.key(8);
    h.plugin.SetBrake(3);
    EXPECT_EQ(h.frame(t0, 40.0f).panel[cab::panel::ammeter], 0);
    h.plugin.SetPower(4);
    EXPECT_EQ(h.frame(t0 + 16, 40.0f).panel[cab::panel::ammeter], 20);
    h.key(8);
    EXPECT_EQ(h.frame(t0 + 32, 40.0f).panel[cab::panel::ammeter], -12);
}

// Notch 6 is the emergency notch of this train but gets the same factor as notch 6 in an
// eight-notch train: the factor goes by the handle's number, not by its role. 40 times -0.6 is
// -24.
TEST(Ammeter, FiveNotchTrainReadsItsEmergencyNotchWithFactor06) {
    PluginHarness h;
    h.start(5, 3);
    h.plugin.SetBrake(6);
    EXPECT_EQ(h.frame(t0, 40.0f).panel[cab::panel::ammeter], -24);
}

// Power 4 at 30 km/h reads 25 throughout, though the returned brake is forced to 9 and later the
// returned reverser to 0. Were the returned reverser used, the last reading would be 0, as in
// neutral.
TEST(Ammeter, ReadsTheDriversHandlesNotTheOutputs) {
    PluginHarness h;
    h.start();
    h.plugin.SetPower(4);
    h.frame(t0, 30.0f);
    h.beacon(0, 0);
    h.beacon(1);  // tripped: the emergency notch is returned
    Frame f = h.frame(t0 + 16, 30.0f);
    EXPECT_EQ(f.handles.brake, 9);
    EXPECT_EQ(f.panel[cab::panel::ammeter], 25);
    h.plugin.DoorOpen();
    f = h.frame(t0 + 32, 30.0f);
    EXPECT_EQ(f.handles.reverser, 0);
    EXPECT_EQ(f.panel[cab::panel::ammeter], 25);
}

// The first frame leaves -12. Power 5 has no band, so with the brake released nothing would
// overwrite it: the 0 on the next frame can only come from Initialize.
TEST(Ammeter, InitializeClearsTheReading) {
    PluginHarness h;
    h.start();
    h.plugin.SetPower(5);
    h.plugin.SetBrake(3);
    h.frame(t0, 40.0f);
    h.plugin.SetBrake(0);
    h.plugin.Initialize(0);
    EXPECT_EQ(h.timedCheck.ammeter, 0.0f);
    EXPECT_EQ(h.frame(t0 + 16, 40.0f).panel[cab::panel::ammeter],
              0);  // power 5 holds the cleared value
}

}  // namespace
}  // namespace ats::test
