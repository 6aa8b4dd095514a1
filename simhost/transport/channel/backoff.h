// How either end of the channel (channel.h) waits for the other: it spins
// while the wait is young, as the other's work for a frame mostly takes a
// few microseconds and a sleep would cost more than that; then it sleeps in
// steps that grow to a bound, so that a slow plug-in, a long run of the
// host's own work or a host that leaves the helper alone between frames
// costs no core. Neither end can block on the other: the host on Linux
// cannot wait on an event of the helper under Wine, nor the helper on the
// host's futex, so the sleeps are the blocking. What they add to a wait that
// outlasts the spin is at most the step it was sleeping and the system's
// timer slack: 0.2 ms and some 50 us for the host on Linux (a 5 ms Elapse is
// seen some 0.1 ms late on average), a millisecond for a Windows program
// (which asks for timers of that resolution while a helper runs).
#pragma once

#include <algorithm>
#include <chrono>

namespace simhost::channel {

class Backoff {
  public:
    // The host spins 0.2 ms; the helper 1 ms, longer than the host's longest
    // sleep, so that the host's next batch, after a reply it saw late, still
    // finds the helper spinning.
    static constexpr std::chrono::microseconds hostSpin{200};
    static constexpr std::chrono::microseconds helperSpin{1000};
    // The host's sleeps: the first this long, each twice the last, up to the
    // longest. (The helper's are a millisecond, a Windows sleep's least.)
    static constexpr int firstSleepUs = 50;
    static constexpr int longestSleepUs = 200;
    static_assert(std::chrono::microseconds(longestSleepUs) < helperSpin);

    explicit Backoff(std::chrono::microseconds spinFor) : spinFor_(spinFor) {}

    // A turn of the wait: true while it is to spin (the caller pauses and
    // looks again), false once it is to sleep (sleepUs()). The clock is read
    // once every 1024 turns, and not at all in the short waits of most calls:
    // for a Windows program under Wine each reading is a system call. The spin
    // is bounded by the clock, not by a count: on a busy machine a count of
    // turns can take seconds.
    bool spin() {
        if (!spinning_) return false;
        if (++turns_ % 1024 != 0) return true;
        const Clock::time_point now = Clock::now();
        if (turns_ == 1024) since_ = now;
        spinning_ = now - since_ < spinFor_;
        return spinning_;
    }
    // The length of the next sleep, in microseconds.
    int sleepUs() {
        const int us = sleepUs_;
        sleepUs_ = std::min(2 * sleepUs_, longestSleepUs);
        return us;
    }

  private:
    using Clock = std::chrono::steady_clock;
    std::chrono::microseconds spinFor_;
    unsigned turns_ = 0;
    bool spinning_ = true;
    Clock::time_point since_{};
    int sleepUs_ = firstSleepUs;
};

}  // namespace simhost::channel
