// The closed loop: the train answers the plug-in's outputs, events arrive in
// the host's order, expectations are checked where they are due.
#include "simhost/run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/cab_layout.h"
#include "simhost/outputs/wording.h"
#include "simhost/run/train.h"
#include "simhost/scenario/action_kinds.h"
#include "simhost/text/format.h"

namespace simhost {
namespace {

Scenario base() {
    Scenario s;
    s.file = "t.toml";
    s.vehicle.serviceNotches = 8;
    s.vehicle.atsNotch = 4;
    s.vehicle.acceleration = {1.0, 2.0, 3.0, 4.0};
    s.vehicle.deceleration = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0};
    s.vehicle.emergencyDeceleration = 5.0;
    s.start.clock = 0;
    s.start.speed = 72.0;
    s.end.whens = {When::at(30000)};
    return s;
}

struct Recorder : RunListener {
    void onEvent(const FrameRecord& at, const Event& event) override {
        events.push_back(std::to_string(at.index) + " " + describeEvent(event));
    }
    void onFrame(const FrameRecord& f) override { frames.push_back(f); }
    std::vector<std::string> events;
    std::vector<FrameRecord> frames;
};

TEST(Train, BrakeStopsWithoutReversingAndHoldsOnAGrade) {
    Vehicle v = base().vehicle;
    v.gradient = 10.0;
    Train t(v, 0.0, 2.0);
    for (int i = 0; i < 200; ++i) t.move(HandleOutputs{9, 0, 1}, 16);
    EXPECT_EQ(t.speed(), 0.0);
    const double stoppedAt = t.position();
    for (int i = 0; i < 200; ++i) t.move(HandleOutputs{9, 0, 1}, 16);
    EXPECT_EQ(t.position(), stoppedAt);
    t.move(HandleOutputs{0, 0, 1}, 16);  // released on the grade: rolls back
    EXPECT_LT(t.speed(), 0.0);
}

TEST(Train, IntegratesSpeedAndPositionOverTime) {
    const Vehicle v = base().vehicle;
    struct Case {
        const char* what;
        double speed;  // at the start, km/h
        HandleOutputs h;
        double speedAfter;   // after 1 s
        double metresAfter;  // after 1 s
    };
    for (const Case c : {
             Case{"coasting at 72 km/h covers 20 m", 72.0, {0, 0, 1}, 72.0, 20.0},
             Case{"power 4 from rest: 4 km/h, 0.556 m", 0.0, {0, 4, 1}, 4.0, 2.0 / 3.6},
             Case{"service 8 from 36 km/h: 32 km/h, 9.444 m", 36.0, {8, 0, 1}, 32.0, 34.0 / 3.6},
             Case{"emergency backwards from -18 km/h: -13 km/h",
                  -18.0,
                  {9, 0, -1},
                  -13.0,
                  -15.5 / 3.6},
         }) {
        Train t(v, 0.0, c.speed);
        for (int i = 0; i < 50; ++i) t.move(c.h, 20);
        EXPECT_NEAR(t.speed(), c.speedAfter, 1e-9) << c.what;
        EXPECT_NEAR(t.position(), c.metresAfter, 1e-9) << c.what;
    }
}

TEST(Train, TractionNeedsTheReverserAndAReleasedBrake) {
    const Vehicle v = base().vehicle;
    struct Case {
        HandleOutputs h;
        double drive;
    };
    for (const Case c : {Case{{0, 4, 1}, 4.0}, Case{{0, 4, -1}, -4.0}, Case{{0, 4, 0}, 0.0},
                         Case{{1, 4, 1}, 0.0}, Case{{0, 9, 1}, 4.0}}) {
        EXPECT_EQ(Train(v, 0, 0).drive(c.h), c.drive);
    }
}

TEST(Run, AtsEmergencyBrakeReallyStopsTheTrain) {
    Scenario s = base();
    s.beacons = {Beacon{100.1, 0, 0, 0, "arm", 1}, Beacon{110.1, 1, 0, 0, "check", 2}};
    auto plugin = makeBuiltInPlugin();
    Recorder r;
    const RunResult result = runScenario(s, *plugin, r);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(r.frames.back().speed, 0.0);
    EXPECT_EQ(r.frames.back().handles.brake, 9);
    // 10 m at 20 m/s is 0.5 s: inside the window.
    EXPECT_LT(r.frames.back().position, 110.1 + 20.0 * 20.0 / (2 * 5.0 / 3.6) + 1.0);
}

TEST(Run, EventsPrecedeTheFrameInTheHostsOrder) {
    Scenario s = base();
    s.end.whens = {When::at(100)};
    s.beacons = {Beacon{0.5, 6, 0, 0, "", 1}};
    Action a;
    a.when = When::at(32);
    a.steps = {{&actionKind("brake"), 2}, {&actionKind("key"), 12}};
    s.actions = {a};
    auto plugin = makeBuiltInPlugin();
    Recorder r;
    runScenario(s, *plugin, r);
    ASSERT_EQ(r.events.size(), 2u);
    // The driver's actions first, then the beacons, then Elapse.
    EXPECT_EQ(r.events[0], "2 driver: brake 2, key 12 pressed");
    EXPECT_EQ(r.events[1], "2 beacon type 6, signal 0, optional 0 passed");
    EXPECT_EQ(r.frames[2].panel[ats::cab::panel::timedIndicator], -1);
    EXPECT_EQ(r.frames[2].handles.brake, 2);
    EXPECT_EQ(r.frames[1].panel[ats::cab::panel::normalLamp], 1);
    EXPECT_EQ(r.frames[2].panel[ats::cab::panel::normalLamp], 0);
}

// A timed and a placed action due on the same frame reach the plug-in in the
// file's order, whichever comes first there.
TEST(Run, ActionsDueOnOneFrameComeInFileOrder) {
    for (const bool placedFirst : {true, false}) {
        Scenario s = base();
        s.end.whens = {When::at(100)};
        Action timed;
        timed.when = When::at(32);  // frame 2
        timed.line = placedFirst ? 14 : 10;
        timed.steps = {{&actionKind("key"), 1}};
        Action placed;
        placed.when = When::atPosition(0.5);  // 20 m/s: frame 2 too
        placed.line = placedFirst ? 10 : 14;
        placed.steps = {{&actionKind("key"), 2}};
        s.actions =
            placedFirst ? std::vector<Action>{placed, timed} : std::vector<Action>{timed, placed};
        auto plugin = makeBuiltInPlugin();
        Recorder r;
        runScenario(s, *plugin, r);
        const std::vector<std::string> expected =
            placedFirst
                ? std::vector<std::string>{"2 driver: key 2 pressed", "2 driver: key 1 pressed"}
                : std::vector<std::string>{"2 driver: key 1 pressed", "2 driver: key 2 pressed"};
        EXPECT_EQ(r.events, expected) << (placedFirst ? "placed first" : "timed first");
    }
}

// A train that stands still with nothing timed left to come cannot end its
// run: after ten minutes the run stops, failed, and says what it waited for.
// With a time still to come it waits for it.
TEST(Run, ARunThatCannotEndStopsAfterTenMinutesStandingStill) {
    Scenario s = base();
    s.start.speed = 18.0;  // 5 m/s
    Action brake;
    brake.when = When::at(1000);
    brake.steps = {{&actionKind("brake"), 8}};
    brake.line = 7;
    Action never;
    never.when = When::atPosition(300.0);
    never.steps = {{&actionKind("key"), 2}};
    never.line = 11;
    s.actions = {brake, never};
    s.end.whens = {};
    s.end.stopped = true;
    auto plugin = makeBuiltInPlugin();
    Recorder r;
    const RunResult result = runScenario(s, *plugin, r);
    ASSERT_EQ(result.failures.size(), 1u);
    const Failure& f = result.failures[0];
    EXPECT_EQ(f.kind, Failure::Kind::CannotEnd);
    EXPECT_EQ(f.line, 11);
    EXPECT_EQ(f.waitingFor, "the action at 300.0 m (line 11)");
    EXPECT_EQ(describeFailure(f, "t.toml", atsCab()),
              "t.toml:11: " + formatWhere(f.time, f.position) +
                  ": the run cannot end: the train has stood still at " + formatMetres(f.position) +
                  " for 10 minutes with nothing timed left to come, waiting for the action at "
                  "300.0 m (line 11)");
    // Ten minutes after the train stopped, not 48 hours.
    const auto stopped = std::find_if(r.frames.begin(), r.frames.end(),
                                      [](const FrameRecord& fr) { return fr.speed == 0.0; });
    ASSERT_NE(stopped, r.frames.end());
    EXPECT_EQ(r.frames.back().time - stopped->time, standStillLimitMs);

    // An end time to come: the run waits for it, standing still.
    s.end.whens = {When::at(30 * 60 * 1000)};
    Recorder patient;
    const RunResult waited = runScenario(s, *makeBuiltInPlugin(), patient);
    EXPECT_TRUE(waited.failures.empty());
    EXPECT_EQ(waited.endTime, 30 * 60 * 1000);
}

TEST(Run, FailedAndUncheckedExpectationsAreReportedWithTheirLines) {
    Scenario s = base();
    s.end.whens = {When::at(1000)};
    Expectation wrong;
    wrong.when = When::at(500);
    wrong.line = 7;
    wrong.checks = {Check{Output::Brake, 0, 9}, Check{Output::Sound, 0, -10000}};
    Expectation late = wrong;
    late.when = When::at(5000);
    late.line = 9;
    s.expectations = {wrong, late};
    auto plugin = makeBuiltInPlugin();
    Recorder r;
    const RunResult result = runScenario(s, *plugin, r);
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].kind, Failure::Kind::Mismatch);
    EXPECT_EQ(result.failures[0].actual, 0);
    EXPECT_EQ(describeFailure(result.failures[0], s.file, s.cab),
              "t.toml:7: at 00:00:00.512, 10.2 m: brake is 0, expected 9");
    EXPECT_EQ(result.failures[1].kind, Failure::Kind::NeverChecked);
    EXPECT_EQ(describeFailure(result.failures[1], s.file, s.cab),
              "t.toml:9: never checked: the run ended before this expectation was due");
    EXPECT_EQ(result.expectationsChecked, 1);
}

TEST(Run, BeaconsPassedBackwardsAreReportedToo) {
    Scenario s = base();
    s.start.speed = 0.0;
    s.start.position = 10.0;
    s.vehicle.gradient = 40.0;
    s.start.reverser = -1;
    s.beacons = {Beacon{5.0, 8, 0, 100, "", 1}};
    auto plugin = makeBuiltInPlugin();
    Recorder r;
    runScenario(s, *plugin, r);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_NE(r.events[0].find("beacon type 8"), std::string::npos);
}

TEST(Run, StoppedEndWaitsForEveryAction) {
    Scenario s = base();
    s.start.speed = 0.0;
    s.end = End{};
    s.end.stopped = true;
    Action a;
    a.when = When::at(2000);
    a.steps = {{&actionKind("horn"), 1}};
    s.actions = {a};
    auto plugin = makeBuiltInPlugin();
    Recorder r;
    const RunResult result = runScenario(s, *plugin, r);
    EXPECT_EQ(result.endTime, 2000);
}

// A beacon exactly where the train's front lands on a frame is passed on that
// frame, going forwards; going backwards the front has passed it once it is
// behind the beacon, on the frame after.
TEST(Run, ABeaconWhereTheFrontLandsIsPassedOnThatFrame) {
    struct Case {
        const char* what;
        double speed;  // km/h at the start, from 10 m
        double gradient;
        std::int32_t reverser;
        std::int64_t passedOn;  // the frame after the one landed on, from it
    };
    for (const Case c : {Case{"forwards", 72.0, 0.0, 1, 0}, Case{"backwards", 0.0, 40.0, -1, 1}}) {
        Scenario s = base();
        s.start.position = 10.0;
        s.start.speed = c.speed;
        s.start.reverser = c.reverser;
        s.vehicle.gradient = c.gradient;
        s.end.whens = {When::at(2000)};
        Recorder free;
        runScenario(s, *makeBuiltInPlugin(), free);
        constexpr std::size_t landed = 40;
        ASSERT_GT(free.frames.size(), landed + 1) << c.what;
        ASSERT_NE(free.frames[landed].position, free.frames[landed + 1].position) << c.what;
        s.beacons = {Beacon{free.frames[landed].position, 3, 0, 0, "", 1}};
        Recorder r;
        runScenario(s, *makeBuiltInPlugin(), r);
        EXPECT_EQ(
            r.events,
            std::vector<std::string>{std::to_string(landed + static_cast<std::size_t>(c.passedOn)) +
                                     " beacon type 3, signal 0, optional 0 passed"})
            << c.what;
    }
}

// The ten minutes after which a standing train cannot end its run count from
// the last time it stopped: one that stood, moved on and stopped again waits
// its ten minutes anew.
TEST(Run, TheTenMinutesOfAStuckRunCountFromTheLastStop) {
    Scenario s = base();
    s.start.speed = 18.0;
    const auto action = [](std::int64_t ms, std::vector<ActionStep> steps) {
        Action a;
        a.when = When::at(ms);
        a.steps = std::move(steps);
        return a;
    };
    Action never;
    never.when = When::atPosition(5000.0);
    never.steps = {{&actionKind("key"), 2}};
    never.line = 11;
    // Stopped from 5.5 s, stands five minutes, drives off, stops again.
    s.actions = {
        action(1000, {{&actionKind("brake"), 8}}),
        action(5 * 60 * 1000, {{&actionKind("brake"), 0}, {&actionKind("power"), 4}}),
        action(5 * 60 * 1000 + 5000, {{&actionKind("power"), 0}, {&actionKind("brake"), 8}}),
        never};
    s.end.whens = {};
    s.end.stopped = true;
    Recorder r;
    const RunResult result = runScenario(s, *makeBuiltInPlugin(), r);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, Failure::Kind::CannotEnd);
    // The last frame that moved, and the first that stood after it.
    auto lastMoving = std::find_if(r.frames.rbegin(), r.frames.rend(),
                                   [](const FrameRecord& f) { return f.speed != 0.0; });
    ASSERT_NE(lastMoving, r.frames.rbegin());
    ASSERT_GT(lastMoving->time, 5 * 60 * 1000);
    const FrameRecord& stoppedAgain = *lastMoving.base();
    EXPECT_EQ(stoppedAgain.speed, 0.0);
    EXPECT_EQ(result.endTime - stoppedAgain.time, standStillLimitMs);
}

// A speed expectation is met within its tolerance either way: a train
// slower than expected fails it as a faster one does.
TEST(Run, ASpeedExpectationFailsASlowerTrainAsAFasterOne) {
    struct Case {
        double expected;  // km/h, within 0.5, of a train coasting at 72
        bool met;
    };
    for (const Case c : {Case{72.0, true}, Case{72.4, true}, Case{71.6, true}, Case{73.0, false},
                         Case{71.0, false}, Case{-72.0, false}}) {
        Scenario s = base();
        s.end.whens = {When::at(1000)};
        Expectation e;
        e.when = When::at(500);
        e.line = 4;
        Check speed;
        speed.output = Output::Speed;
        speed.speed = c.expected;
        speed.tolerance = 0.5;
        e.checks = {speed};
        s.expectations = {e};
        Recorder r;
        const RunResult result = runScenario(s, *makeBuiltInPlugin(), r);
        EXPECT_EQ(result.expectationsChecked, 1);
        EXPECT_EQ(result.failures.empty(), c.met) << "expected " << c.expected << " km/h";
        if (!c.met) {
            ASSERT_EQ(result.failures.size(), 1u);
            EXPECT_EQ(result.failures[0].actualSpeed, 72.0);
        }
    }
}

// An expectation at a speed is due on the first frame whose speed reaches it
// from the side the run started on: at or above it from below, at or below
// it from above, at once from the speed itself; and never when the speed
// does not get there.
TEST(Run, ASpeedIsReachedFromTheSideTheRunStartedOn) {
    struct Case {
        const char* what;
        double start;  // km/h
        std::int32_t power, brake;
        double reaches;
        bool due;
        std::int32_t frameMs;
    };
    for (const Case c : {
             Case{"speeding up to it", 0.0, 4, 0, 20.0, true, 16},
             Case{"slowing down to it", 72.0, 0, 8, 60.0, true, 16},
             // 4 km/h/s for 250 ms: exactly 1 km/h a frame, so a frame is at it.
             Case{"speeding up to exactly it", 0.0, 4, 0, 20.0, true, 250},
             Case{"slowing down to exactly it", 72.0, 0, 8, 60.0, true, 250},
             Case{"at it from the start", 50.0, 0, 0, 50.0, true, 16},
             Case{"slowing down to 0", 10.0, 0, 8, 0.0, true, 16},
             Case{"never that fast", 0.0, 1, 0, 100.0, false, 16},
             Case{"away from it", 72.0, 4, 0, 60.0, false, 16},
             Case{"backwards to it", 0.0, 4, 0, -5.0, false, 16},
         }) {
        Scenario s = base();
        s.start.speed = c.start;
        s.start.power = c.power;
        s.start.brake = c.brake;
        s.frameMs = c.frameMs;
        s.end.whens = {When::at(20000)};
        Expectation e;
        e.when = When::speedReaches(c.reaches);
        e.line = 5;
        e.checks = {Check{Output::Brake, 0, -1}};  // never met: the failure says when it was due
        s.expectations = {e};
        Recorder r;
        const RunResult result = runScenario(s, *makeBuiltInPlugin(), r);
        ASSERT_EQ(result.failures.size(), 1u) << c.what;
        const Failure& f = result.failures[0];
        if (!c.due) {
            EXPECT_EQ(f.kind, Failure::Kind::NeverChecked) << c.what;
            continue;
        }
        ASSERT_EQ(f.kind, Failure::Kind::Mismatch) << c.what;
        const auto first =
            std::find_if(r.frames.begin(), r.frames.end(), [&](const FrameRecord& fr) {
                return c.start < c.reaches ? fr.speed >= c.reaches : fr.speed <= c.reaches;
            });
        ASSERT_NE(first, r.frames.end()) << c.what;
        EXPECT_EQ(f.time, first->time) << c.what;
        if (c.start == c.reaches) {
            EXPECT_EQ(f.time, 0) << c.what;
        }
        if (first != r.frames.begin()) {
            const double before = std::prev(first)->speed;
            EXPECT_TRUE(c.start < c.reaches ? before < c.reaches : before > c.reaches) << c.what;
        }
    }
}

// An action at a speed is delivered on the frame the speed reaches it, once;
// a run that stands waiting for one says so.
TEST(Run, AnActionIsDeliveredWhenTheSpeedReachesIt) {
    Scenario s = base();
    s.start.speed = 0.0;
    s.start.power = 4;  // 4 km/h/s: 20 km/h after 5 s
    s.end.whens = {When::at(8000)};
    Action a;
    a.when = When::speedReaches(20.0);
    a.steps = {{&actionKind("power"), 0}, {&actionKind("brake"), 8}};
    s.actions = {a};
    Recorder r;
    runScenario(s, *makeBuiltInPlugin(), r);
    const auto reached = std::find_if(r.frames.begin(), r.frames.end(),
                                      [](const FrameRecord& f) { return f.speed >= 20.0; });
    ASSERT_NE(reached, r.frames.end());
    EXPECT_EQ(r.events, std::vector<std::string>{std::to_string(reached->index) +
                                                 " driver: power 0, brake 8"});
    EXPECT_EQ(reached->handles.brake, 8);
    EXPECT_LT(std::prev(reached)->speed, 20.0);

    // Standing still, it never comes.
    s.start.power = 0;
    s.end.whens = {};
    s.end.stopped = true;
    a.line = 9;
    s.actions = {a};
    Recorder stuck;
    const RunResult result = runScenario(s, *makeBuiltInPlugin(), stuck);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, Failure::Kind::CannotEnd);
    EXPECT_EQ(result.failures[0].line, 9);
    EXPECT_EQ(result.failures[0].waitingFor,
              "the action when the speed reaches 20.0 km/h (line 9)");
}

// An expectation over a window of the run's time.
Expectation over(std::int64_t from, std::int64_t until, Window::Holds holds,
                 std::vector<Check> checks, int line = 7) {
    Expectation e;
    e.window = Window{holds, from, until};
    e.line = line;
    e.checks = std::move(checks);
    return e;
}

// A window's checks hold on every frame from its first to its last, both
// ends included, or together on one of them: a brake applied on the frame
// at 1600 ms breaks "throughout" a window that ends there and not one that
// ends a frame before, and meets "sometime" one that begins there and not one
// that ends a frame before.
TEST(Run, AWindowHoldsOnEveryFrameOfItBothEndsIncluded) {
    const Window::Holds throughout = Window::Holds::Throughout;
    const Window::Holds sometime = Window::Holds::Sometime;
    const Check released{Output::Brake, 0, 0};
    const Check braked{Output::Brake, 0, 8};
    struct Case {
        const char* what;
        Expectation e;
        Failure::Kind failure;  // NeverChecked for none
        std::int64_t at = 0;    // the frame it fails on
    };
    for (const Case& c : {
             Case{"released until the brake", over(0, 1584, throughout, {released}),
                  Failure::Kind::NeverChecked},
             Case{"released until the brake's frame", over(0, 1600, throughout, {released}),
                  Failure::Kind::Mismatch, 1600},
             Case{"released in a window it opens", over(1600, 2000, throughout, {released}),
                  Failure::Kind::Mismatch, 1600},
             Case{"braked in a window that opens with it", over(1600, 2000, sometime, {braked}),
                  Failure::Kind::NeverChecked},
             Case{"braked once in a window that closes with it", over(0, 1600, sometime, {braked}),
                  Failure::Kind::NeverChecked},
             Case{"braked in a window that closes before", over(0, 1584, sometime, {braked}),
                  Failure::Kind::Unmet, 1584},
             Case{"braked throughout after", over(1600, 3000, throughout, {braked}),
                  Failure::Kind::NeverChecked},
             Case{"released sometime before", over(1000, 3000, sometime, {released}),
                  Failure::Kind::NeverChecked},
             // Sometime, every check on one frame: released with the brake applied, never.
             Case{"released and braked on one frame", over(0, 3000, sometime, {released, braked}),
                  Failure::Kind::Unmet, 2992},
             // Between two frames it still closes on the last frame in it.
             Case{"braked in a window between frames", over(1, 1599, sometime, {braked}),
                  Failure::Kind::Unmet, 1584},
         }) {
        Scenario s = base();
        s.end.whens = {When::at(4000)};
        Action brake;
        brake.when = When::at(1600);  // frame 100
        brake.steps = {{&actionKind("brake"), 8}};
        s.actions = {brake};
        s.expectations = {c.e};
        Recorder r;
        const RunResult result = runScenario(s, *makeBuiltInPlugin(), r);
        EXPECT_EQ(result.expectationsChecked, 1) << c.what;
        if (c.failure == Failure::Kind::NeverChecked) {
            EXPECT_TRUE(result.failures.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(result.failures.size(), 1u) << c.what;
        const Failure& f = result.failures[0];
        EXPECT_EQ(f.kind, c.failure) << c.what;
        EXPECT_EQ(f.time, c.at) << c.what;
        EXPECT_EQ(f.line, 7) << c.what;
        EXPECT_EQ(f.window, c.e.window) << c.what;
    }
}

// A failure over a window names the first frame that breaks it, with its
// value, or says that no frame met it.
TEST(Run, AWindowsFailureSaysWhereItBrokeOrThatNoFrameMetIt) {
    Scenario s = base();
    s.end.whens = {When::at(4000)};
    Action key;
    key.when = When::at(1600);
    key.steps = {{&actionKind("key"), 14}, {&actionKind("brake"), 8}};  // chime A, once
    s.actions = {key};
    const auto sound = [](std::int32_t command) { return Check{Output::Sound, 2, command}; };
    s.expectations = {
        over(1000, 3000, Window::Holds::Throughout, {Check{Output::Brake, 0, 0}}, 7),
        over(1000, 3000, Window::Holds::Sometime, {sound(ats::binding::SoundPlayOnce)}, 10),
        over(2000, 3000, Window::Holds::Sometime,
             {sound(ats::binding::SoundPlayOnce), Check{Output::Brake, 0, 8}}, 13),
        over(1000, 3000, Window::Holds::Throughout, {sound(ats::binding::SoundPlayOnce)}, 16),
    };
    Check speed;
    speed.output = Output::Speed;
    speed.speed = 80.0;
    speed.tolerance = 0.5;
    s.expectations.push_back(over(0, 32, Window::Holds::Throughout, {speed}, 19));
    // Met so far, but the run ends before the window closes.
    s.expectations.push_back(
        over(3500, 5000, Window::Holds::Throughout, {Check{Output::Brake, 0, 8}}, 22));
    Recorder r;
    const RunResult result = runScenario(s, *makeBuiltInPlugin(), r);
    EXPECT_EQ(result.expectationsChecked, 5);
    std::vector<std::string> said;
    for (const Failure& f : result.failures) said.push_back(describeFailure(f, s.file, s.cab));
    EXPECT_EQ(said, (std::vector<std::string>{
                        "t.toml:19: at 00:00:00.000, 0.0 m: speed is 72.0 km/h, expected 80.0 km/h "
                        "within 0.50 km/h throughout 00:00:00.000 to 00:00:00.032",
                        // The first frame from 1000 ms, at 1008 ms.
                        "t.toml:16: at 00:00:01.008, 20.2 m: sound 2 (chime A) is stop, expected "
                        "once throughout 00:00:01.000 to 00:00:03.000",
                        "t.toml:7: at 00:00:01.600, 32.0 m: brake is 8, expected 0 throughout "
                        "00:00:01.000 to 00:00:03.000",
                        "t.toml:13: no frame from 00:00:02.000 to 00:00:03.000 had sound 2 (chime "
                        "A) = once and brake = 8",
                        "t.toml:22: never checked: the run ended before this expectation was due",
                    }));
}

// The built-in plug-in, seen from outside: every record the run hands it.
class RecordsSeen final : public PluginPort {
  public:
    std::vector<VehicleSpec> specs;
    std::vector<VehicleState> states;

  private:
    template <Call call, class Make, class Args>
    auto answer(Make make, const Args& args) {
        if constexpr (call == Call::SetVehicleSpec) specs.push_back(std::get<0>(args));
        if constexpr (call == Call::Elapse) states.push_back(std::get<0>(args));
        return make(*inner_);
    }
    std::unique_ptr<PluginPort> inner_ = makeBuiltInPlugin();

  public:
    ATS_PORT_OVERRIDES
};

std::uint32_t wordAt(const VehicleState& s, std::size_t offset) {
    std::uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&s) + offset, 4);
    return word;
}

// A scenario that sets no word hands the records the host always handed:
// the notches, then on each frame the speed and the clock, all else 0.
TEST(Run, WithoutWordsTheRecordsHoldTheNotchesTheSpeedAndTheClock) {
    Scenario s = base();
    s.end.whens = {When::at(200)};
    RecordsSeen seen;
    Recorder r;
    runScenario(s, seen, r);
    ASSERT_EQ(seen.specs.size(), 1u);
    EXPECT_EQ(seen.specs[0], (VehicleSpec{8, 0, 4, 0, 0}));
    ASSERT_EQ(seen.states.size(), r.frames.size());
    for (std::size_t k = 0; k < r.frames.size(); ++k) {
        const FrameRecord& f = r.frames[k];
        VehicleState want{};
        want.speed = static_cast<float>(f.speed);
        want.time = f.clock;
        EXPECT_EQ(std::memcmp(&seen.states[k], &want, sizeof want), 0) << "frame " << k;
    }
}

// The words a scenario sets reach the plug-in on every frame: its values,
// and each source as the frame has it (the handles those of the frame
// before); the host's own words where the scenario sets none.
TEST(Run, ThePluginIsHandedEveryWordTheScenarioSets) {
    Scenario s = base();
    s.start.position = 12.5;
    s.start.brake = 3;
    s.start.reverser = -1;
    s.end.whens = {When::at(1000)};
    Action brake;
    brake.when = When::at(480);
    brake.steps = {{&actionKind("brake"), 9}};
    s.actions = {brake};
    const auto source = [](const char* name) { return wordSource(name); };
    s.specWords = {RecordWord::value(4, 5), RecordWord::value(8, 7),
                   RecordWord::value(16, floatBits(2.5f))};
    s.stateWords = {RecordWord::following(0, source("position")),
                    RecordWord::following(12, source("speed")),
                    RecordWord::value(16, floatBits(400.0f)),
                    RecordWord::following(20, source("position")),
                    RecordWord::following(24, source("brake")),
                    RecordWord::following(28, source("power")),
                    RecordWord::following(32, source("reverser")),
                    RecordWord::following(36, source("time"))};
    RecordsSeen seen;
    Recorder r;
    runScenario(s, seen, r);
    ASSERT_EQ(seen.specs.size(), 1u);
    EXPECT_EQ(seen.specs[0], (VehicleSpec{8, 5, 7, 0, static_cast<std::int32_t>(floatBits(2.5f))}));
    ASSERT_EQ(seen.states.size(), r.frames.size());
    HandleOutputs before{3, 0, -1};  // the start's handles
    bool braked = false;
    for (std::size_t k = 0; k < r.frames.size(); ++k) {
        const FrameRecord& f = r.frames[k];
        const VehicleState& st = seen.states[k];
        double position = 0.0;
        std::memcpy(&position, &st, 8);
        EXPECT_EQ(position, f.position) << "frame " << k;
        EXPECT_EQ(st.speed, static_cast<float>(f.speed)) << "frame " << k;
        EXPECT_EQ(wordAt(st, 12), floatBits(f.speed)) << "frame " << k;
        EXPECT_EQ(wordAt(st, 16), floatBits(400.0f)) << "frame " << k;
        EXPECT_EQ(wordAt(st, 20), floatBits(static_cast<float>(f.position))) << "frame " << k;
        EXPECT_EQ(static_cast<std::int32_t>(wordAt(st, 24)), before.brake) << "frame " << k;
        EXPECT_EQ(static_cast<std::int32_t>(wordAt(st, 28)), before.power) << "frame " << k;
        EXPECT_EQ(static_cast<std::int32_t>(wordAt(st, 32)), before.reverser) << "frame " << k;
        EXPECT_EQ(static_cast<std::int32_t>(wordAt(st, 36)), f.clock) << "frame " << k;
        if (::testing::Test::HasFailure()) return;
        braked = braked || before.brake == 9;
        before = f.handles;
    }
    EXPECT_TRUE(braked);  // the handles word followed the plug-in's outputs
    EXPECT_NE(r.frames.back().position, r.frames.front().position);
}

// A stepped run delivers the driver's actions on the next frame, after the
// scenario's own due there; the scenario with those actions at the frames'
// times, after its own, runs the same frames and events. It never ends by
// itself: past the scenario's end it goes on.
TEST(SteppedRun, RunsTheFramesOfTheScenarioWithTheDeliveredActionsAtTheirTimes) {
    Scenario s = base();
    s.beacons = {Beacon{100.1, 0, 0, 0, "arm", 1}, Beacon{110.1, 1, 0, 0, "check", 2}};
    Action own;
    own.when = When::at(320);  // frame 20
    own.steps = {{&actionKind("power"), 2}};
    s.actions = {own};
    s.end.whens = {When::at(1600)};
    // The driver's: frame 20 with the scenario's own, and later ones.
    struct Live {
        std::int64_t frame;
        const char* kind;
        std::int32_t value;
    };
    const Live live[] = {{20, "brake", 1},  {20, "key_down", 0}, {40, "key_up", 0},
                         {400, "brake", 9}, {401, "key", 3},     {402, "brake", 0}};
    std::vector<Action> actions;
    for (const Live& l : live) {
        Action a;
        a.when = When::at(s.start.clock + l.frame * s.frameMs);
        a.steps = {{&actionKind(l.kind), l.value}};
        actions.push_back(a);
    }
    const std::int64_t lastFrame = 450;  // past the scenario's end, at frame 100

    auto steppedPlugin = makeBuiltInPlugin();
    Recorder stepped;
    SteppedRun run(s, *steppedPlugin, stepped);
    run.start();
    for (std::int64_t k = 1; k <= lastFrame; ++k) {
        for (std::size_t i = 0; i < std::size(live); ++i) {
            if (live[i].frame == k) run.deliver(actions[i]);
        }
        run.step();
    }
    EXPECT_EQ(run.frame().index, lastFrame);
    const RunResult result = run.finish();
    EXPECT_EQ(result.frames, lastFrame + 1);

    Scenario saved = s;
    saved.actions.insert(saved.actions.end(), actions.begin(), actions.end());
    saved.end.whens = {When::at(s.start.clock + lastFrame * s.frameMs)};
    auto plugin = makeBuiltInPlugin();
    Recorder scripted;
    runScenario(saved, *plugin, scripted);
    EXPECT_EQ(stepped.events, scripted.events);
    ASSERT_EQ(stepped.frames.size(), scripted.frames.size());
    EXPECT_TRUE(stepped.frames == scripted.frames);
    // The ATS tripped on the way (about frame 365) and the driver reset it:
    // the frames are worth comparing.
    EXPECT_TRUE(std::any_of(scripted.frames.begin(), scripted.frames.end(), [](const auto& f) {
        return f.handles.brake == 9 && f.driver.brake == 1;
    }));
    EXPECT_EQ(scripted.frames.back().handles.brake, 0);
    EXPECT_EQ(stepped.events[1], "20 driver: brake 1");
}

}  // namespace
}  // namespace simhost
