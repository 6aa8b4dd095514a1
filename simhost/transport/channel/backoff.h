// How either end of the channel (channel.h) waits for the other: it spins
// while the wait is young, as the other's work for a frame mostly takes a
// few microseconds and a sleep would cost more than that; then it sleeps in
// steps that grow to a bound, so that a slow plug-in, a long run of the
// host's own work or a host that leaves the helper alone between frames
// costs no core. Neither end can block on the other: the host on Linux
// cannot wait on an event of the helper under Wine, nor the helper on the
// host's futex, so the sleeps are the blocking. What they add to a wait that
// outlasts the spin is at most the step it was sleeping (Backoff says how
// long) and the system's timer slack.
#pragma once

#include <algorithm>
#include <chrono>

namespace simhost::channel {

class Backoff {
  public:
    // A wait spins this long, by the clock, before it sleeps.
    static constexpr std::chrono::microseconds spinFor{200};
    // The sleeps: the first this long, each twice the last, up to the longest.
    static constexpr int firstSleepUs = 50;
    static constexpr int longestSleepUs = 500;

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
        spinning_ = now - since_ < spinFor;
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
    unsigned turns_ = 0;
    bool spinning_ = true;
    Clock::time_point since_{};
    int sleepUs_ = firstSleepUs;
};

}  // namespace simhost::channel
