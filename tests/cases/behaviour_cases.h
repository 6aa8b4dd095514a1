// Behaviour cases as data, run against both builds: the built-in core
// (tests/behaviour_cases_test.cpp) and the real DLL under Wine
// (tests/wine/behaviour_test.cpp). A new case is a new row of behaviourCases.
//
// A case is a list of host calls on a freshly loaded plug-in; a frame step
// carries the outputs expected from that Elapse. The runner needs a driver
// with the host's calls and a frame(clock, speed) returning a Frame with
// `handles`, `panel` and `sound`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "host/cab_layout.h"

namespace ats::cases {

// One output of a frame and the value it must have.
struct Expect {
    enum class Of { Brake, Power, Reverser, Panel, Sound } of;
    // Read for Panel and Sound alone; the helpers for the three handles set it to 0.
    int index;
    std::int32_t value;
};

inline Expect brake(std::int32_t v) {
    return {Expect::Of::Brake, 0, v};
}
inline Expect power(std::int32_t v) {
    return {Expect::Of::Power, 0, v};
}
inline Expect reverser(std::int32_t v) {
    return {Expect::Of::Reverser, 0, v};
}
inline Expect panel(int slot, std::int32_t v) {
    return {Expect::Of::Panel, slot, v};
}
inline Expect sound(int slot, std::int32_t v) {
    return {Expect::Of::Sound, slot, v};
}

// The fields change meaning with op. Frames takes the interval in a, the first clock in b, and
// also speed, count and expect. Beacon takes type, signal and optional in a, b and c. The handle
// setters and Key use a alone, and Start and the doors use none. The helpers below fill a Step by
// position, so a member added or moved here must be matched in their braced lists.
struct Step {
    enum class Op {
        Start,   // 8 service notches, ATS notch 4, doors closed, reverser forward, Initialize
        Frames,  // `count` frames `a` ms apart from clock `b`; expectations on the last
        SetPower,
        SetBrake,
        SetReverser,
        Key,  // pressed and released
        Beacon,
        DoorOpen,
        DoorClose,
    } op;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    float speed = 0.0f;
    int count = 1;
    // Read by run for Frames only: expectations put on another op would go unchecked, which is why
    // just frame and frames accept them.
    std::vector<Expect> expect;
};

inline Step call(Step::Op op, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0) {
    Step s{op, 0, 0, 0, 0.0f, 1, {}};
    s.a = a;
    s.b = b;
    s.c = c;
    return s;
}

inline Step start() {
    return call(Step::Op::Start);
}
inline Step frame(std::int32_t clock, float speed, std::vector<Expect> expect = {}) {
    return {Step::Op::Frames, 0, clock, 0, speed, 1, std::move(expect)};
}
// count frames every `every` ms, the first at `from`.
inline Step frames(std::int32_t from, std::int32_t every, int count, float speed,
                   std::vector<Expect> expect = {}) {
    // The interval goes into a and the start into b, the reverse of the parameter order. With from
    // t0 + 16, every 16 and count 243, the last frame is at t0 + 16 + 242 * 16 = t0 + 3888.
    return {Step::Op::Frames, every, from, 0, speed, count, std::move(expect)};
}
// Runs no frame, so the effect can be checked only at the next frame step. The notch holds until
// it is set again: in the ceiling case the driver's brake 2 reappears once the intervention ends.
inline Step setPower(std::int32_t n) {
    return call(Step::Op::SetPower, n);
}
inline Step setBrake(std::int32_t n) {
    return call(Step::Op::SetBrake, n);
}
inline Step setReverser(std::int32_t n) {
    return call(Step::Op::SetReverser, n);
}
inline Step key(std::int32_t k) {
    return call(Step::Op::Key, k);
}
inline Step beacon(std::int32_t type, std::int32_t signal = 0, std::int32_t optional = 0) {
    return call(Step::Op::Beacon, type, signal, optional);
}
inline Step doorOpen() {
    return call(Step::Op::DoorOpen);
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest's printing hook: a failure shows the case's name instead of the object's bytes.
inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::int32_t t0 = 100000;

// The table is built on the first call and lives until the program ends, so references to its
// cases stay valid while tests run. As the function is inline, the files of one program that
// include it share one table.
inline const std::vector<Case>& behaviourCases() {
    // Limits are pinned from both sides. In the ceiling case 370.5 leaves brake 2 and 371 gives 8;
    // that holds at 365 and ends at 364.9, so the release point lies below the trigger. Brake 9 is
    // the emergency notch, one past the 8 service notches. In the overspeed case key 3 does
    // nothing at notch 8 and resets at 9. The approach alarm is silent at t0 + 243 * 16 and loops
    // one frame later. The last ammeter value is written -2147483647 - 1 because 2147483648 does
    // not fit an int.
    static const std::vector<Case> cases = {
        {"OverspeedTripsAndKey3AtEmergencyResets",
         {start(), setPower(4), frame(t0, 80.0f), beacon(0, 0), frame(t0 + 899, 80.0f), beacon(1),
          frame(t0 + 915, 80.0f,
                {brake(9), power(4), sound(cab::sound::brakeAlarm, binding::SoundLoop),
                 panel(cab::panel::brakeLamp, 1), panel(cab::panel::brakeOffLamp, 0)}),
          setBrake(8), key(3), frame(t0 + 931, 0.0f, {brake(9)}), setBrake(9), key(3), setBrake(0),
          frame(t0 + 947, 0.0f,
                {brake(0), sound(cab::sound::brakeAlarm, binding::SoundStop),
                 panel(cab::panel::brakeOffLamp, 1), panel(cab::panel::brakeLamp, 0)})}},
        {"LateCheckRingsTheBellUntilAcknowledged",
         {start(), frame(t0, 30.0f), beacon(2, 1), frame(t0 + 950, 30.0f), beacon(3),
          frame(t0 + 966, 30.0f,
                {brake(0), sound(cab::sound::warningBell, binding::SoundLoop),
                 panel(cab::panel::warningLamp, 1), panel(cab::panel::normalLamp, 0)}),
          key(0),
          frame(t0 + 982, 30.0f,
                {sound(cab::sound::warningBell, binding::SoundStop),
                 panel(cab::panel::warningLamp, 0), panel(cab::panel::normalLamp, 1)})}},
        {"CeilingBrakesToFullServiceAndRollbackToEmergency",
         {start(), setBrake(2), frame(t0, 370.5f, {brake(2)}), frame(t0 + 16, 371.0f, {brake(8)}),
          frame(t0 + 32, 365.0f, {brake(8)}), frame(t0 + 48, 364.9f, {brake(2)}),
          frame(t0 + 64, -6.0f, {brake(2)}), frame(t0 + 80, -6.5f, {brake(9)}), beacon(6),
          frame(t0 + 96, 0.0f,
                {brake(2), panel(cab::panel::normalLamp, 0), panel(cab::panel::warningLamp, 0),
                 panel(cab::panel::brakeOffLamp, 0), panel(cab::panel::brakeLamp, 0)})}},
        {"StopApproachAlarmFiresQuietsAndStops",
         {start(), frame(t0, 60.0f), beacon(8, 0, 300),
          frames(t0 + 16, 16, 243, 60.0f, {sound(cab::sound::approachAlarm, binding::SoundStop)}),
          frame(t0 + 244 * 16, 60.0f, {sound(cab::sound::approachAlarm, binding::SoundLoop)}),
          setBrake(4),
          frame(t0 + 245 * 16, 60.0f, {sound(cab::sound::approachAlarm, binding::SoundLoopQuiet)}),
          doorOpen(),
          frame(t0 + 246 * 16, 0.0f,
                {sound(cab::sound::approachAlarm, binding::SoundStop), reverser(0)}),
          beacon(8, 0, -40),
          frame(t0 + 247 * 16, 0.0f, {sound(cab::sound::approachChime, binding::SoundPlayOnce)}),
          frame(t0 + 248 * 16, 0.0f, {sound(cab::sound::approachChime, binding::SoundContinue)})}},
        {"AmmeterFollowsTheHandlesInSinglePrecision",
         {start(), setPower(4), frame(t0, 50.0f, {panel(cab::panel::ammeter, 10)}), setPower(0),
          setBrake(3),
          // -15.000001 in float arithmetic, truncated toward zero.
          frame(t0 + 16, 50.0f, {panel(cab::panel::ammeter, -15)}), setBrake(7),
          frame(t0 + 32, 5.5f, {panel(cab::panel::ammeter, -3)}), setBrake(1),
          frame(t0 + 48, 4.0e12f, {panel(cab::panel::ammeter, -2147483647 - 1)})}},
        {"CabControlsSelectorSwitchesIndicatorAndChimes",
         {start(), frame(t0, 0.0f), key(6), key(13), key(12), key(14),
          frame(t0 + 16, 0.0f,
                {panel(cab::panel::selector, 9), panel(cab::panel::timedIndicator, -1),
                 panel(cab::panel::switchA, 1), panel(cab::panel::switchB, 1),
                 sound(cab::sound::chimeA, binding::SoundPlayOnce)}),
          frame(t0 + 1599, 0.0f,
                {panel(cab::panel::timedIndicator, -1),
                 sound(cab::sound::chimeA, binding::SoundContinue)}),
          frame(t0 + 1600, 0.0f, {panel(cab::panel::timedIndicator, 0)}), key(15),
          frame(t0 + 1616, 0.0f, {sound(cab::sound::chimeB, binding::SoundPlayOnce)})}},
    };
    return cases;
}

// Runs one case on a freshly loaded plug-in through `d`.
template <class Driver>
void run(Driver& d, const Case& c) {
    // Counts from 1 and includes steps that check nothing, so the number in a failure is the
    // step's place in its row: in the overspeed case the frame at t0 + 915 is step 7.
    int stepNumber = 0;
    for (const Step& s : c.steps) {
        ++stepNumber;
        switch (s.op) {
            case Step::Op::Start:
                d.start();
                break;
            // The braces give f a scope of its own; without them the later case labels would jump
            // past its initialization, which does not compile.
            case Step::Op::Frames: {
                // The first frame runs outside the loop, which lets auto take the driver's own
                // Frame type. It also means that a count of 0 still runs one frame.
                auto f = d.frame(s.b, s.speed);
                // Each frame replaces f, so the expectations see the last one only; the earlier
                // frames matter for the state they build up in the plug-in.
                for (int n = 1; n < s.count; ++n) f = d.frame(s.b + n * s.a, s.speed);
                for (const Expect& e : s.expect) {
                    // An Of value without a case below would leave 0 and an empty name here, so a
                    // new kind of output needs its own case as well as a helper.
                    std::int32_t actual = 0;
                    std::string what;
                    switch (e.of) {
                        case Expect::Of::Brake:
                            actual = f.handles.brake;
                            what = "brake";
                            break;
                        case Expect::Of::Power:
                            actual = f.handles.power;
                            what = "power";
                            break;
                        case Expect::Of::Reverser:
                            actual = f.handles.reverser;
                            what = "reverser";
                            break;
                        case Expect::Of::Panel:
                            // The index comes straight from the row and must be an entry the
                            // driver's panel has; the cast only matches the container's unsigned
                            // index.
                            actual = f.panel[static_cast<std::size_t>(e.index)];
                            what = "panel " + std::to_string(e.index);
                            break;
                        case Expect::Of::Sound:
                            actual = f.sound[static_cast<std::size_t>(e.index)];
                            what = "sound " + std::to_string(e.index);
                            break;
                    }
                    // EXPECT rather than ASSERT, so a mismatch does not end the case: the frame's
                    // other outputs and the later steps are still checked. A later failure may
                    // therefore follow from an earlier one.
                    EXPECT_EQ(actual, e.value) << what << " after step " << stepNumber;
                }
                break;
            }
            case Step::Op::SetPower:
                d.SetPower(s.a);
                break;
            case Step::Op::SetBrake:
                d.SetBrake(s.a);
                break;
            case Step::Op::SetReverser:
                d.SetReverser(s.a);
                break;
            case Step::Op::Key:
                // The driver's own key does both the press and the release, so one step is one
                // full stroke. A row cannot hold a key down across a frame.
                d.key(s.a);
                break;
            case Step::Op::Beacon:
                d.beacon(s.a, s.b, s.c);
                break;
            case Step::Op::DoorOpen:
                d.DoorOpen();
                break;
            case Step::Op::DoorClose:
                d.DoorClose();
                break;
        }
    }
}

}  // namespace ats::cases
