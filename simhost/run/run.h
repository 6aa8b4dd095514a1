// The closed-loop run: the host's side of a scenario, frame after frame.
//
// Each frame advances the clock, moves the train with the handle outputs of
// the frame before, delivers the driver's due actions and the beacons the
// train's front has passed, calls Elapse, and checks the expectations due.
// What happens is reported to a RunListener as data; the listeners word it
// (outputs/wording.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simhost/port/plugin_port.h"
#include "simhost/scenario/scenario.h"

namespace simhost {

struct FrameRecord {
    std::int64_t index = 0;
    std::int64_t time = 0;   // ms on the run's timeline
    std::int32_t clock = 0;  // the same, wrapped to the host's 32-bit clock
    double position = 0.0;
    double speed = 0.0;
    DriverHandles driver;  // the driver's own handles, before the plug-in's arbitration
    HandleOutputs handles;
    // The host's arrays after Elapse, every entry (Scenario::hostPanelEntries
    // and hostSoundEntries).
    std::vector<std::int32_t> panel;
    std::vector<std::int32_t> sound;
    // Why the plug-in brakes, when its port can tell (PluginPort::brakeCause).
    std::optional<ats::BrakeCause> brakeCause;

    bool operator==(const FrameRecord&) const = default;
};

// A host event, delivered before the frame's Elapse: exactly one of the two.
struct Event {
    const Beacon* beacon = nullptr;  // passed by the train's front
    const Action* action = nullptr;  // done by the driver
};

struct Failure {
    enum class Kind {
        Mismatch,      // an output differs from the expectation's check
        NeverChecked,  // the run ended before the expectation was due
        RunLimit,      // the run did not end within the limit
        CannotEnd,     // the train stands still, waiting for what it cannot reach
        Interrupted,   // the user asked the run to stop (Ctrl-C)
        Unmet,         // no frame of a window met its checks together (holds = "sometime")
    } kind = Kind::Mismatch;
    // Of the expectation, or of the action waited for; 0 for the run limit, an
    // interruption, and a run that waits for its end.
    int line = 0;
    std::int64_t time = 0;
    double position = 0.0;
    Check check;  // for a mismatch: what was expected
    std::int32_t actual = 0;
    double actualSpeed = 0.0;  // for a check of the speed
    std::string waitingFor;    // for a run that cannot end: what it waits for, in words
    // For an expectation over a window: the window; and, when no frame of it
    // met them, the checks.
    std::optional<Window> window;
    std::vector<Check> unmet;

    bool operator==(const Failure&) const = default;
};

class RunListener {
  public:
    virtual ~RunListener() = default;
    virtual void onEvent(const FrameRecord& /*at*/, const Event& /*event*/) {}
    virtual void onFrame(const FrameRecord& /*frame*/) {}
    virtual void onFailure(const FrameRecord& /*at*/, const Failure& /*failure*/) {}
    // Something else the host did, in words (a replay's other calls).
    virtual void onNote(const FrameRecord& /*at*/, const std::string& /*what*/) {}
};

struct RunResult {
    std::int64_t frames = 0;
    std::int64_t endTime = 0;  // on the run's timeline
    double endPosition = 0.0;
    int expectationsChecked = 0;
    std::vector<Failure> failures;

    bool operator==(const RunResult&) const = default;
};

// A plug-in port that can run a whole scenario itself: the DLL's helper runs
// it next to the DLL and streams back what the plug-in answered, and the run
// here goes on those answers, so that the listeners see what a run here
// would have shown them.
class WholeRunPort {
  public:
    virtual ~WholeRunPort() = default;
    virtual RunResult runWhole(const Scenario& scenario, RunListener& listener) = 0;
};

// Runs the scenario, here or, for a WholeRunPort, where the port runs it.
RunResult runScenario(const Scenario& scenario, PluginPort& plugin, RunListener& listener);

// Asks every run and replay in the process to stop at the end of the frame
// it is in, as interrupted; safe in a signal handler. Runs begun after it
// stop at once.
void requestStop();
bool stopRequested();
// Runs the scenario here, whatever the port.
RunResult runScenarioHere(const Scenario& scenario, PluginPort& plugin, RunListener& listener);

class ScenarioRun;

// A run its caller steps, frame by frame: a live drive. Its frames are those
// runScenarioHere() makes of the same scenario, except that it never ends by
// itself (not at the scenario's end, nor at an interruption or a limit: the
// caller decides), and that the driver's further actions, delivered while it
// runs, are applied on the next frame after the scenario's own due ones, in
// the order they came. A scenario that has the same actions, each at the
// time of the frame it was delivered on and after the scenario's own in the
// file, runs the same frames.
class SteppedRun {
  public:
    // The scenario, the port and the listener must outlive the run.
    SteppedRun(const Scenario& scenario, PluginPort& plugin, RunListener& listener);
    ~SteppedRun();
    // Starts the plug-in as a run does and runs frame 0.
    void start();
    // Applies the action on the next frame; it must outlive the run.
    void deliver(const Action& action);
    // Runs the next frame.
    void step();
    // The last frame run.
    const FrameRecord& frame() const;
    // Disposes of the plug-in; what the run checked so far, the expectations
    // not yet due reported as never checked.
    RunResult finish();

  private:
    std::unique_ptr<ScenarioRun> run_;
};

}  // namespace simhost
