// How either end of the channel waits for the other (channel/backoff.h): a
// spin bounded by the clock, then sleeps that grow to the longest.
#include "simhost/transport/channel/backoff.h"

#include <gtest/gtest.h>

#include <chrono>

namespace simhost::channel {
namespace {

TEST(Backoff, SpinsUntilTheClockSaysItsTimeIsUpThenSleeps) {
    // The clock is first read on the 1024th turn: a spin of no time ends there.
    Backoff none(std::chrono::microseconds(0));
    for (int turn = 1; turn < 1024; ++turn) ASSERT_TRUE(none.spin()) << turn;
    EXPECT_FALSE(none.spin());
    EXPECT_FALSE(none.spin());  // and sleeps from then on
    // A spin of an hour goes on far longer than a test's turns.
    Backoff long_(std::chrono::hours(1));
    for (int turn = 1; turn <= 100000; ++turn) ASSERT_TRUE(long_.spin()) << turn;
}

TEST(Backoff, SleepsTwiceAsLongEachTimeUpToTheLongest) {
    Backoff b(Backoff::hostSpin);
    EXPECT_EQ(b.sleepUs(), Backoff::firstSleepUs);
    EXPECT_EQ(b.sleepUs(), 2 * Backoff::firstSleepUs);
    int last = 0;
    for (int k = 0; k < 20; ++k) last = b.sleepUs();
    EXPECT_EQ(last, Backoff::longestSleepUs);
}

}  // namespace
}  // namespace simhost::channel
