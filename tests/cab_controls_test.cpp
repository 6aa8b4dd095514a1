// Cab controls: selector, toggle switches, timed indicator and chimes.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "tests/plugin_harness.h"

namespace ats::test {
namespace {

// Plays the host for a whole plug-in: each test makes its own PluginHarness, calls start, presses
// keys between frames and reads the panel or sound entries that the next frame returns. No state
// passes from one test to another. Times are in milliseconds, and t0 is large enough for a test to
// set the clock back by 50000 and stay above zero. Two tests also read the stored deadline, as a
// frame shows only whether the indicator is on.
constexpr std::int32_t t0 = 100000;

TEST(Selector, WrapsBothWays) {
    PluginHarness h;
    h.start();
    h.key(6);
    EXPECT_EQ(h.frame(t0, 0.0f).panel[cab::panel::selector], 9);
    h.key(5);
    EXPECT_EQ(h.frame().panel[cab::panel::selector], 0);
    for (int i = 0; i < 3; ++i) h.key(5);
    EXPECT_EQ(h.frame().panel[cab::panel::selector], 3);
    // Ten presses are one whole turn of the positions 0 to 9; the four down that follow go 2, 1,
    // 0, 9.
    for (int i = 0; i < 10; ++i) h.key(5);
    EXPECT_EQ(h.frame().panel[cab::panel::selector], 3);
    for (int i = 0; i < 4; ++i) h.key(6);
    EXPECT_EQ(h.frame().panel[cab::panel::selector], 9);
}

struct Toggle {
    std::int32_t key;
    int panel;
    std::int32_t afterInitialize;  // -1: keeps the driver's setting
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Toggle's namespace;
// without it a failure would print the parameter's bytes.
void PrintTo(const Toggle& c, std::ostream* os) {
    *os << "key " << c.key;
}

class ToggleSwitch : public ::testing::TestWithParam<Toggle> {};

TEST_P(ToggleSwitch, EachPressFlipsItAndInitializeSetsOrKeepsIt) {
    const Toggle c = GetParam();
    PluginHarness h;
    h.start();
    // Read rather than assumed, as the switches need not start alike. The 1 - initial below relies
    // on the entry being 0 or 1.
    const std::int32_t initial = h.frame(t0, 0.0f).panel[c.panel];
    h.plugin.KeyDown(c.key);
    EXPECT_EQ(h.frame().panel[c.panel], 1 - initial);
    h.plugin.KeyUp(c.key);
    EXPECT_EQ(h.frame().panel[c.panel], 1 - initial);
    // Two KeyDowns without a KeyUp between them are two presses: a switch that started at 0 and
    // now shows 1 goes to 0 and back to 1.
    h.plugin.KeyDown(c.key);
    h.plugin.KeyDown(c.key);
    const std::int32_t before = h.frame().panel[c.panel];
    EXPECT_EQ(before, 1 - initial);
    h.plugin.Initialize(0);
    EXPECT_EQ(h.frame().panel[c.panel], c.afterInitialize < 0 ? before : c.afterInitialize);
}

INSTANTIATE_TEST_SUITE_P(Switches, ToggleSwitch,
                         ::testing::Values(Toggle{13, cab::panel::switchA, 0},
                                           Toggle{7, cab::panel::switchB, 1},
                                           Toggle{8, cab::panel::switchC, -1},
                                           Toggle{9, cab::panel::switchD, -1}));

TEST(Initialize, KeepsTheSelectorAndSwitchesCAndD) {
    PluginHarness h;
    h.start();
    h.key(5);
    h.key(8);
    h.key(9);
    h.key(13);
    h.key(7);
    h.key(12);
    h.frame(t0, 0.0f);
    h.plugin.Initialize(0);
    const Frame f = h.frame(t0 + 16, 0.0f);
    EXPECT_EQ(f.panel[cab::panel::selector], 1);
    EXPECT_EQ(f.panel[cab::panel::timedIndicator], 0);
    EXPECT_EQ(f.panel[cab::panel::switchA], 0);
    EXPECT_EQ(f.panel[cab::panel::switchB], 1);
    EXPECT_EQ(f.panel[cab::panel::switchC], 1);
    EXPECT_EQ(f.panel[cab::panel::switchD], 1);
}

TEST(TimedIndicator, ShowsForSixteenHundredMillisecondsFromTheLastFrame) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    h.key(12);
    // The press counts from the frame before it, so the deadline is t0 + 1600. Counted from this
    // frame it would be t0 + 1616, and the indicator would still be on at t0 + 1600.
    EXPECT_EQ(h.frame(t0 + 16, 0.0f).panel[cab::panel::timedIndicator], -1);
    EXPECT_EQ(h.frame(t0 + 1599, 0.0f).panel[cab::panel::timedIndicator], -1);
    EXPECT_EQ(h.frame(t0 + 1600, 0.0f).panel[cab::panel::timedIndicator], 0);
    EXPECT_EQ(h.frame(t0 + 1700, 0.0f).panel[cab::panel::timedIndicator], 0);
}

TEST(TimedIndicator, SecondPressCancelsAndAThirdStartsAFreshPeriod) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    h.key(12);
    h.frame(t0 + 500, 0.0f);
    h.key(12);
    // The first press alone would keep it on until t0 + 1600, so this 0 comes from the second. The
    // third counts from this frame: 516 + 1600 = 2116.
    EXPECT_EQ(h.frame(t0 + 516, 0.0f).panel[cab::panel::timedIndicator], 0);
    h.key(12);
    EXPECT_EQ(h.frame(t0 + 2115, 0.0f).panel[cab::panel::timedIndicator], -1);
    EXPECT_EQ(h.frame(t0 + 2116, 0.0f).panel[cab::panel::timedIndicator], 0);
}

// Initialize keeps the last frame's clock, so a press before the new run's first frame gets the
// deadline 100000 + 1600 = 101600. The new run's first clock, 1000, is before that.
TEST(TimedIndicator, PressBeforeTheFirstFrameOfARunCountsFromTheRunBefore) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    h.plugin.Initialize(0);
    h.key(12);
    EXPECT_EQ(h.timedCheck.timedIndicatorDeadline, t0 + 1600);
    EXPECT_EQ(h.frame(1000, 0.0f).panel[cab::panel::timedIndicator], -1);
}

TEST(TimedIndicator, ClockRunningBackwardsKeepsItOnUntilTheDeadline) {
    PluginHarness h;
    h.start();
    h.frame(t0, 0.0f);
    h.key(12);
    // Only the fixed deadline decides: a frame at 50000 is before t0 + 1600 and does not move it.
    EXPECT_EQ(h.frame(t0 - 50000, 0.0f).panel[cab::panel::timedIndicator], -1);
    EXPECT_EQ(h.frame(t0 + 1599, 0.0f).panel[cab::panel::timedIndicator], -1);
    EXPECT_EQ(h.frame(t0 + 1600, 0.0f).panel[cab::panel::timedIndicator], 0);
}

// The deadline is compared with the clock signed, as the timed check's is
// (frame_cycle_test's ClockWrap): a press within 1.6 s of the clock's wrap
// puts the deadline past the end, where it reads as the most negative times,
// and the next frame already reads as at or after it.
TEST(TimedIndicator, DeadlinePastTheEndOfTheClockIsComparedSignedAndEndsItAtOnce) {
    constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
    PluginHarness h;
    h.start();
    h.frame(int32Max - 100, 0.0f);
    h.key(12);
    // The deadline is int32Max - 100 + 1600, which is 1500 past int32Max; the first of those lands
    // on int32Min, leaving 1499. Written from int32Min, the expected value does not itself
    // overflow.
    EXPECT_EQ(h.timedCheck.timedIndicatorDeadline, int32Min + 1499);
    EXPECT_EQ(h.frame(int32Max - 84, 0.0f).panel[cab::panel::timedIndicator], 0);
}

class Chime : public ::testing::TestWithParam<std::pair<std::int32_t, int>> {};

TEST_P(Chime, EveryPressRingsOnceOnTheNextFrame) {
    const auto [key, slot] = GetParam();
    PluginHarness h;
    h.start();
    EXPECT_EQ(h.frame(t0, 0.0f).sound[slot], binding::SoundStop);
    h.key(key);
    EXPECT_EQ(h.frame(t0 + 16, 0.0f).sound[slot], binding::SoundPlayOnce);
    EXPECT_EQ(h.frame(t0 + 32, 0.0f).sound[slot], binding::SoundContinue);
    EXPECT_EQ(h.frame(t0 + 48, 0.0f).sound[slot], binding::SoundContinue);
    h.key(key);
    EXPECT_EQ(h.frame(t0 + 64, 0.0f).sound[slot], binding::SoundPlayOnce);
    h.key(key);  // pressed again on the very next frame: rings again
    EXPECT_EQ(h.frame(t0 + 80, 0.0f).sound[slot], binding::SoundPlayOnce);
    EXPECT_EQ(h.frame(t0 + 96, 0.0f).sound[slot], binding::SoundContinue);
    h.key(key);
    h.key(key);  // two presses between two frames: one ring
    EXPECT_EQ(h.frame(t0 + 112, 0.0f).sound[slot], binding::SoundPlayOnce);
    EXPECT_EQ(h.frame(t0 + 128, 0.0f).sound[slot], binding::SoundContinue);
}

// Covers both moments: a press still waiting for its frame is dropped, and a ring already sent is
// followed by Stop, not Continue, on this frame and the next.
TEST_P(Chime, InitializeStopsItUntilTheNextPress) {
    const auto [key, slot] = GetParam();
    PluginHarness h;
    h.start();
    h.key(key);
    h.plugin.Initialize(0);
    EXPECT_EQ(h.frame(t0, 0.0f).sound[slot], binding::SoundStop);
    h.key(key);
    h.frame(t0 + 16, 0.0f);
    h.plugin.Initialize(0);
    EXPECT_EQ(h.frame(t0 + 32, 0.0f).sound[slot], binding::SoundStop);
    EXPECT_EQ(h.frame(t0 + 48, 0.0f).sound[slot], binding::SoundStop);
}

TEST_P(Chime, LeavesTheOtherChimeAlone) {
    const auto [key, slot] = GetParam();
    // Picks the slot that the parameter does not name, so the two rows check both directions.
    const int other = slot == cab::sound::chimeA ? cab::sound::chimeB : cab::sound::chimeA;
    PluginHarness h;
    h.start();
    h.key(key);
    EXPECT_EQ(h.frame(t0, 0.0f).sound[other], binding::SoundStop);
}

INSTANTIATE_TEST_SUITE_P(KeysAndSlots, Chime,
                         ::testing::Values(std::pair{14, cab::sound::chimeA},
                                           std::pair{15, cab::sound::chimeB}));

}  // namespace
}  // namespace ats::test
