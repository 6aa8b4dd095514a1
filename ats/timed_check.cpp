// The beacon-pair timed speed check and its warning and braking states.
#include "ats/timed_check_ats.h"
#include "binding/interface/plugin_interface.h"
#include "ground/arithmetic.h"

namespace ats {

// Keeps pointers into inputs rather than copies, so inputs must outlive this object, and this must
// run before any method that reads the clock, speed or handles.
void TimedCheckAts::wire(const VehicleInputs& inputs) {
    time = &inputs.time;
    brakeNotch = &inputs.brakeNotch;
    powerNotch = &inputs.powerNotch;
    reverser = &inputs.reverser;
    speed = &inputs.speed;
}

// The warning latch, the selector and switches C and D keep their values across a reset.
void TimedCheckAts::reset() {
    emergencyLatch = false;
    state = Normal;
    brakeAlarm = binding::SoundStop;
    warningBell = binding::SoundStop;
    normalLamp = 1;
    warningLamp = 0;
    brakeOffLamp = 1;
    brakeLamp = 0;
    switchB = 1;
    chimeA = binding::SoundStop;
    chimeB = binding::SoundStop;
    timedIndicatorOn = 0;
    timedIndicator = 0;
    switchA = 0;
    ammeter = 0.0f;
    chimeAPending = false;
    chimeBPending = false;
}

void TimedCheckAts::enterWarning() {
    // Braking outranks a warning. From a timing state the warning goes through and ends the
    // timing, so a later check no longer matches.
    if (state == Braking) return;
    state = Warning;
    brakeAlarm = binding::SoundStop;
    warningBell = binding::SoundLoop;
    normalLamp = 0;
    warningLamp = 1;
}

void TimedCheckAts::enterBraking() {
    state = Braking;
    // Arming leaves the bell alone, so one from an earlier warning may still be looping here.
    warningBell = binding::SoundStop;
    brakeAlarm = binding::SoundLoop;
    brakeOffLamp = 0;
    brakeLamp = 1;
}

void TimedCheckAts::acknowledge() {
    if (state != Warning) return;
    state = Normal;
    warningBell = binding::SoundStop;
    normalLamp = 1;
    warningLamp = 0;
}

void TimedCheckAts::requestWarning() {
    // While the latch is set, each brake change enters Warning again, even after an
    // acknowledgement.
    warningLatch = true;
    onBrakeChanged();
}

void TimedCheckAts::releaseWarningLatch() {
    warningLatch = false;
}

void TimedCheckAts::onBrakeChanged() {
    if (warningLatch) enterWarning();
}

void TimedCheckAts::resetEmergency() {
    // Tests the latch rather than the state, because armFirst can move Braking to TimingA with the
    // latch still set.
    if (*brakeNotch != emergencyNotch || !emergencyLatch) return;
    emergencyLatch = false;
    state = Normal;
    brakeAlarm = binding::SoundStop;
    brakeOffLamp = 1;
    brakeLamp = 0;
}

void TimedCheckAts::cutOut() {
    emergencyLatch = false;
    state = Normal;
    brakeAlarm = binding::SoundStop;
    warningBell = binding::SoundStop;
    normalLamp = 0;
    warningLamp = 0;
    brakeOffLamp = 0;
    brakeLamp = 0;
}

void TimedCheckAts::armFirst(std::int32_t signal) {
    if (signal != 0) return;
    // Armed at 10000, the deadline is 10900: a check at 10899 brakes, one at 10900 warns.
    deadline = wrappingAdd(*time, 900);
    state = TimingA;
}

void TimedCheckAts::armSecond(std::int32_t signal) {
    switch (signal) {
        case 1:
            deadline = wrappingAdd(*time, 950);
            state = TimingB;
            break;
        case 2:
            deadline = wrappingAdd(*time, 1000);
            state = TimingC;
            break;
        case 3:
            deadline = wrappingAdd(*time, 1000);
            // Same window as signal 2, but a separate state, so only a check expecting TimingD
            // matches.
            state = TimingD;
            break;
        default:
            break;
    }
}

void TimedCheckAts::check(AtsState expected) {
    // Both outcomes leave the timing state, so a repeated check does nothing until armed again.
    if (state != expected) return;
    // Signed on purpose, not the wrapping difference: a deadline that wrapped
    // past the clock's end reads as before every time short of the wrap, so
    // the check warns rather than brakes there. Pinned by frame_cycle_test's
    // ClockWrap.DeadlinePastTheEndOfTheClockWrapsAndIsComparedSigned.
    if (*time < deadline) {
        emergencyLatch = true;
        enterBraking();
    } else {
        enterWarning();
    }
}

// The deadline is not polled here: an expired window changes nothing until a check arrives.
void TimedCheckAts::frameUpdate() {
    updateTimedIndicator();
    updateAmmeter();
    settleChimes();
}

}  // namespace ats
