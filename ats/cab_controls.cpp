// Cab controls: the 0-9 selector, four toggle switches, the timed indicator and
// the two chimes.
#include "ats/timed_check_ats.h"
#include "binding/interface/plugin_interface.h"
#include "ground/arithmetic.h"

namespace ats {

namespace {

constexpr std::int32_t timedIndicatorPeriod = 1600;  // ms

void toggle(std::int32_t& flag) {
    flag = flag == 0 ? 1 : 0;
}

// A chime hands SoundPlayOnce to the host on the frame after the press and
// SoundContinue on the frames after that, so every press rings once (presses
// between the same two frames ring once together).
void settle(std::int32_t& chime, bool& pending) {
    if (pending) {
        pending = false;
    } else if (chime == binding::SoundPlayOnce) {
        chime = binding::SoundContinue;
    }
}

}  // namespace

void TimedCheckAts::selectorUp() {
    selector = selector == 9 ? 0 : selector + 1;
}

void TimedCheckAts::selectorDown() {
    selector = selector == 0 ? 9 : selector - 1;
}

void TimedCheckAts::toggleSwitchA() {
    toggle(switchA);
}
void TimedCheckAts::toggleSwitchB() {
    toggle(switchB);
}
void TimedCheckAts::toggleSwitchC() {
    toggle(switchC);
}
void TimedCheckAts::toggleSwitchD() {
    toggle(switchD);
}

void TimedCheckAts::toggleTimedIndicator() {
    if (timedIndicatorOn == 0) {
        timedIndicatorOn = 1;
        timedIndicator = -1;
        timedIndicatorDeadline = wrappingAdd(*time, timedIndicatorPeriod);
    } else {
        timedIndicatorOn = 0;
        timedIndicator = 0;
    }
}

void TimedCheckAts::ringChimeA() {
    chimeA = binding::SoundPlayOnce;
    chimeAPending = true;
}

void TimedCheckAts::ringChimeB() {
    chimeB = binding::SoundPlayOnce;
    chimeBPending = true;
}

void TimedCheckAts::updateTimedIndicator() {
    // Signed on purpose, as the timed check's deadline: a deadline that
    // wrapped past the clock's end is already reached on the next frame.
    // Pinned by cab_controls_test's TimedIndicator.
    // DeadlinePastTheEndOfTheClockIsComparedSignedAndEndsItAtOnce.
    if (timedIndicatorOn == 1 && *time >= timedIndicatorDeadline) {
        timedIndicator = 0;
        timedIndicatorOn = 0;
    }
}

void TimedCheckAts::settleChimes() {
    settle(chimeA, chimeAPending);
    settle(chimeB, chimeBPending);
}

}  // namespace ats
