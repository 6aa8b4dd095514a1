// The shrink engine: parts removed down to those the failure needs, the same
// result for any number of jobs, the ends cut by search, a value lowered, a
// stop that keeps the smallest failing list found.
#include "simhost/shrink/reduce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <stdexcept>

#include "simhost/shrink/shrink.h"

namespace simhost::shrink {
namespace {

// Gives 0 to n - 1 in ascending order, the order `holds` relies on for its binary search.
Kept first(std::size_t n) {
    Kept k(n);
    std::iota(k.begin(), k.end(), std::size_t{0});
    return k;
}

// True when every needed part is in `kept`, which must be sorted. Adding parts to a list that
// passes can't make it fail, so a judge that is one such call has a single smallest failing list.
bool holds(const Kept& kept, std::initializer_list<std::size_t> needed) {
    return std::all_of(needed.begin(), needed.end(), [&](std::size_t n) {
        return std::binary_search(kept.begin(), kept.end(), n);
    });
}

class EveryJobCount : public ::testing::TestWithParam<int> {};

TEST_P(EveryJobCount, RemovesEveryPartTheFailureDoesNotNeed) {
    // Atomic because with more than one job the judge may be called from several threads at once.
    std::atomic<std::int64_t> judged{0};
    Shrinker s(Options{GetParam(), {}, {}});
    const Kept kept = s.removeParts(first(100), [&](const Kept& k) {
        ++judged;
        return holds(k, {3, 17, 42});
    });
    EXPECT_EQ(kept, (Kept{3, 17, 42}));
    EXPECT_EQ(s.trials(), judged.load());
    EXPECT_GT(s.trials(), 0);
}

// Both {10, 11} and {70} are failing lists that can't be reduced further, so taking whichever
// trial finished first could give a result that varies with timing.
TEST_P(EveryJobCount, TheResultIsTheSameForAnyNumberOfJobs) {
    // Two ways to fail: the first found in order wins, whatever the jobs.
    const Judge fails = [](const Kept& k) { return holds(k, {10, 11}) || holds(k, {70}); };
    Shrinker one(Options{1, {}, {}});
    Shrinker many(Options{GetParam(), {}, {}});
    EXPECT_EQ(many.removeParts(first(80), fails), one.removeParts(first(80), fails));
}

// Only the ends go: 401 to 611 stay though the judge doesn't need them, hence 612 - 400 + 1 = 213
// parts.
TEST_P(EveryJobCount, CutEndsKeepsTheRunBetweenTheFirstAndLastNeededPart) {
    Shrinker s(Options{GetParam(), {}, {}});
    const Kept kept = s.cutEnds(first(1000), [](const Kept& k) { return holds(k, {400, 612}); });
    EXPECT_EQ(kept.front(), 400u);
    EXPECT_EQ(kept.back(), 612u);
    EXPECT_EQ(kept.size(), 213u);
}

// Covers a threshold inside the range, a low bound that already fails, and a range where only the
// high bound, 9, fails, so both bounds count as candidates.
TEST_P(EveryJobCount, LowestFindsTheSmallestValueThatStillFails) {
    Shrinker s(Options{GetParam(), {}, {}});
    EXPECT_EQ(s.lowest(0, 100000, [](std::int64_t v) { return v >= 37; }), 37);
    EXPECT_EQ(s.lowest(5, 100, [](std::int64_t) { return true; }), 5);
    EXPECT_EQ(s.lowest(0, 9, [](std::int64_t v) { return v == 9; }), 9);
}

INSTANTIATE_TEST_SUITE_P(Jobs, EveryJobCount, ::testing::Values(1, 2, 4, 7),
                         [](const auto& info) { return std::to_string(info.param) + "jobs"; });

TEST(Shrinker, TellsItsProgressAfterEachRound) {
    std::vector<Progress> told;
    Shrinker s(Options{2, {}, [&](const Progress& p) { told.push_back(p); }});
    s.removeParts(first(64), [](const Kept& k) { return holds(k, {5}); });
    // Fatal, since `back()` on an empty vector is undefined.
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().size, 1u);
    EXPECT_EQ(told.back().trials, s.trials());
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_LE(told[i].size, told[i - 1].size);
        EXPECT_GE(told[i].trials, told[i - 1].trials);
    }
}

TEST(Shrinker, AStopKeepsTheSmallestFailingListFoundSoFar) {
    std::atomic<bool> stop{false};
    std::atomic<int> judged{0};
    // One job, so no other trial is running when the sixth asks for the stop; the exact count
    // below depends on it.
    Shrinker s(Options{1, [&] { return stop.load(); }, {}});
    const Judge fails = [&](const Kept& k) {
        // Set before the verdict is returned, so the sixth trial still finishes. Six must fall
        // after the first successful removal and before the last.
        if (++judged == 6) stop = true;
        return holds(k, {1, 50, 99});
    };
    const Kept kept = s.removeParts(first(100), fails);
    EXPECT_TRUE(holds(kept, {1, 50, 99}));
    EXPECT_GT(kept.size(), 3u) << "stopped before its end";
    EXPECT_LT(kept.size(), 100u) << "what it found before the stop is kept";
    EXPECT_EQ(judged.load(), 6) << "no trial begun after the stop";
}

TEST(Shrinker, AJudgesExceptionReachesTheCaller) {
    Shrinker s(Options{3, {}, {}});
    EXPECT_THROW(
        s.removeParts(first(10), [](const Kept&) -> bool { throw std::runtime_error("x"); }),
        std::runtime_error);
}

// The command a shrunk file's header gives is one a shell runs as it reads.
TEST(CommandWord, QuotesWhatAShellWouldReadOtherwise) {
    // Inside single quotes only a quote needs care: it is written '\'' (close, escaped quote,
    // reopen). An empty word needs '' or the shell would drop the argument.
    const std::pair<const char*, const char*> rows[] = {
        {"build/my_ats.dll", "build/my_ats.dll"},
        {"C:\\Trains\\ats.dll", "'C:\\Trains\\ats.dll'"},
        {"/tmp/fresh 1 \xc3\xbc/a.rec", "'/tmp/fresh 1 \xc3\xbc/a.rec'"},
        {"it's.rec", "'it'\\''s.rec'"},
        {"$HOME/a.rec", "'$HOME/a.rec'"},
        {"", "''"},
    };
    for (const auto& [word, written] : rows) EXPECT_EQ(commandWord(word), written) << word;
}

}  // namespace
}  // namespace simhost::shrink
