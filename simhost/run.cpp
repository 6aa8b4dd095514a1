/*
 * Runs a scenario against a plug-in in a closed loop: the handles returned by one Elapse move the
 * train before the next. runScenario() holds all the state of a run in local variables, and the
 * helpers above it only word messages, read an output or send an action's calls. Within a frame
 * the order is movement, driver actions, beacons, Elapse, expectations, end conditions. The
 * listener is told of events before Elapse and of the frame and its failures after it.
 */
#include "simhost/run.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "host/arithmetic.h"
#include "host/sound_command.h"
#include "simhost/train.h"

namespace simhost {

namespace {

// 48 hours come to 172,800,000 ms.
constexpr std::int64_t runLimitMs = 48LL * 3600 * 1000;

// The index is not checked here: a panel or sound check must name an entry within the record's
// arrays.
std::int32_t outputValue(const FrameRecord& f, const Check& c) {
    switch (c.output) {
        case Output::Brake:
            return f.handles.brake;
        case Output::Power:
            return f.handles.power;
        case Output::Reverser:
            return f.handles.reverser;
        case Output::Panel:
            return f.panel[static_cast<std::size_t>(c.index)];
        case Output::Sound:
            return f.sound[static_cast<std::size_t>(c.index)];
    }
    return 0;
}

// Sound values are worded, so a failure reads "is loop, expected stop" instead of giving numbers.
std::string formatValue(const Check& c, std::int32_t value) {
    if (c.output != Output::Sound) return std::to_string(value);
    return describeSound(value);
}

std::string where(const FrameRecord& f) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << "at " << formatClock(f.clock) << ", " << f.position << " m";
    return out.str();
}

// Lists the parts in the order apply() sends them. The separator is empty until the first item is
// written: power 3 with horn 0 gives "driver: power 3, horn 0".
std::string describeAction(const Action& a) {
    std::ostringstream out;
    const char* sep = "";
    auto item = [&](const std::string& s) {
        out << sep << s;
        sep = ", ";
    };
    if (a.power) item("power " + std::to_string(*a.power));
    if (a.brake) item("brake " + std::to_string(*a.brake));
    if (a.reverser) {
        item(std::string("reverser ") + (*a.reverser > 0   ? "forward"
                                         : *a.reverser < 0 ? "reverse"
                                                           : "neutral"));
    }
    if (a.keyDown) item("key " + std::to_string(*a.keyDown) + " down");
    if (a.keyUp) item("key " + std::to_string(*a.keyUp) + " up");
    if (a.key) item("key " + std::to_string(*a.key) + " pressed");
    if (a.doorsOpen) item(*a.doorsOpen ? "doors open" : "doors close");
    if (a.horn) item("horn " + std::to_string(*a.horn));
    std::string text = "driver: " + out.str();
    if (!a.name.empty()) text += " (" + a.name + ")";
    return text;
}

// The test is whether a field is set, not its value, so power 0 is still sent. Calls go out in
// this fixed order, whatever order the scenario gave them in.
void apply(const Action& a, PluginPort& plugin) {
    if (a.power) plugin.SetPower(*a.power);
    if (a.brake) plugin.SetBrake(*a.brake);
    if (a.reverser) plugin.SetReverser(*a.reverser);
    if (a.keyDown) plugin.KeyDown(*a.keyDown);
    if (a.keyUp) plugin.KeyUp(*a.keyUp);
    // A press is down and up within one frame, with no Elapse between the two.
    if (a.key) {
        plugin.KeyDown(*a.key);
        plugin.KeyUp(*a.key);
    }
    // The outer test asks whether the doors are mentioned at all, the inner one which way they go.
    if (a.doorsOpen) *a.doorsOpen ? plugin.DoorOpen() : plugin.DoorClose();
    if (a.horn) plugin.HornBlow(*a.horn);
}

std::string describeBeacon(const Beacon& b) {
    std::ostringstream out;
    out << "beacon type " << b.type << ", signal " << b.signal << ", optional " << b.optional
        << " passed";
    if (!b.name.empty()) out << " (" << b.name << ")";
    return out.str();
}

}  // namespace

std::string describeOutput(const Check& c) {
    switch (c.output) {
        case Output::Brake:
            return "brake";
        case Output::Power:
            return "power";
        case Output::Reverser:
            return "reverser";
        case Output::Panel:
            return "panel " + std::to_string(c.index);
        case Output::Sound:
            return "sound " + std::to_string(c.index);
    }
    return "?";
}

// Commands without a word of their own are shown as the number.
std::string describeSound(std::int32_t command) {
    switch (command) {
        case ats::SoundStop:
            return "stop";
        case ats::SoundLoop:
            return "loop";
        case ats::SoundLoopQuiet:
            return "quiet";
        case ats::SoundPlayOnce:
            return "once";
        case ats::SoundContinue:
            return "continue";
        default:
            return std::to_string(command);
    }
}

RunResult runScenario(const Scenario& sc, PluginPort& plugin, RunListener& listener) {
    const Start& start = sc.start;
    // The plug-in is loaded, told the vehicle and initialized, then given the starting handles and
    // doors, all before the first Elapse. None of these calls is reported to the listener.
    plugin.Load();
    plugin.SetVehicleSpec(sc.vehicle.serviceNotches, sc.vehicle.atsNotch);
    plugin.Initialize(0);
    plugin.SetReverser(start.reverser);
    plugin.SetPower(start.power);
    plugin.SetBrake(start.brake);
    start.doorsClosed ? plugin.DoorClose() : plugin.DoorOpen();

    Train train(sc.vehicle, start.position, start.speed);
    std::int32_t panel[hostPanelSize] = {};
    std::int32_t sound[hostSoundSize] = {};
    HandleOutputs last{start.brake, start.power, start.doorsClosed ? start.reverser : 0};
    std::int32_t driverBrake = start.brake;
    std::int32_t clock = start.clock;
    std::vector<bool> actionDone(sc.actions.size(), false);
    std::size_t actionsLeft = sc.actions.size();
    std::vector<bool> checked(sc.expectations.size(), false);
    // Index of the first beacon ahead of the train's front.
    std::size_t ahead = static_cast<std::size_t>(
        std::upper_bound(sc.beacons.begin(), sc.beacons.end(), start.position,
                         [](double p, const Beacon& b) { return p < b.position; }) -
        sc.beacons.begin());
    // Names of the actions and beacons delivered in the current frame, which expectations of the
    // After kind look up.
    std::vector<std::string> delivered;
    RunResult result;

    // The end is tested at the bottom, so even a scenario whose end is already reached gets one
    // frame.
    for (std::int64_t k = 0;; ++k) {
        const double before = train.position();
        // Frame 0 shows the starting state unmoved. From then on the train moves with the handles
        // the plug-in returned one frame earlier.
        if (k > 0) {
            clock = ats::wrappingAdd(clock, sc.frameMs);
            train.move(last, sc.frameMs);
        }
        // During the frame's events only the index, clock, position and speed are filled in;
        // handles, driverBrake and the arrays follow after Elapse.
        FrameRecord rec;
        rec.index = k;
        rec.clock = clock;
        rec.position = train.position();
        rec.speed = train.speed();
        delivered.clear();

        // Goes through the list in scenario order, so of two actions due in the same frame the
        // earlier listed is sent first. Each is sent once, even if the train comes back past its
        // position.
        for (std::size_t i = 0; i < sc.actions.size() && actionsLeft > 0; ++i) {
            const Action& a = sc.actions[i];
            if (actionDone[i]) continue;
            const bool due =
                a.trigger == Trigger::Time ? clock >= a.time : rec.position >= a.position;
            if (!due) continue;
            actionDone[i] = true;
            --actionsLeft;
            apply(a, plugin);
            if (a.brake) driverBrake = *a.brake;
            listener.onEvent(rec, describeAction(a));
            if (!a.name.empty()) delivered.push_back(a.name);
        }
        auto pass = [&](const Beacon& b) {
            plugin.SetBeaconData(b.type, b.signal, b.optional);
            listener.onEvent(rec, describeBeacon(b));
            if (!b.name.empty()) delivered.push_back(b.name);
        };
        while (ahead < sc.beacons.size() && sc.beacons[ahead].position <= rec.position) {
            pass(sc.beacons[ahead++]);
        }
        // Moving backwards passes beacons again: one at 200 m is passed when the front gets to
        // 199, but not at exactly 200. Stepping ahead back puts it in front of the train, so it is
        // delivered once more on the next way forward.
        while (ahead > 0 && rec.position < before &&
               sc.beacons[ahead - 1].position > rec.position) {
            pass(sc.beacons[--ahead]);
        }

        // The same two arrays go in every frame, so the plug-in finds its earlier values there;
        // the record gets a copy.
        last = plugin.Elapse(static_cast<float>(rec.speed), clock, panel, sound);
        rec.handles = last;
        rec.driverBrake = driverBrake;
        std::copy_n(panel, panelSlots, rec.panel.begin());
        std::copy_n(sound, soundSlots, rec.sound.begin());
        listener.onFrame(rec);

        // Comes after Elapse, so the checks judge the outputs of this very frame, including the
        // plug-in's answer to an event delivered in it.
        for (std::size_t i = 0; i < sc.expectations.size(); ++i) {
            const Expectation& e = sc.expectations[i];
            if (checked[i]) continue;
            bool due = false;
            switch (e.when) {
                case Expectation::When::Time:
                    due = clock >= e.time;
                    break;
                case Expectation::When::Position:
                    due = rec.position >= e.position;
                    break;
                case Expectation::When::After:
                    due = std::find(delivered.begin(), delivered.end(), e.after) != delivered.end();
                    break;
            }
            if (!due) continue;
            // Marked whether or not its checks hold: an expectation is judged on the first frame
            // it is due and not again.
            checked[i] = true;
            ++result.expectationsChecked;
            for (const Check& c : e.checks) {
                const std::int32_t actual = outputValue(rec, c);
                // A mismatch does not stop the others; an expectation with three wrong outputs
                // gives three failures.
                if (actual == c.value) continue;
                Failure f{e.line, sc.file + ":" + std::to_string(e.line) + ": " + where(rec) +
                                      ": " + describeOutput(c) + " is " + formatValue(c, actual) +
                                      ", expected " + formatValue(c, c.value)};
                listener.onFailure(rec, f);
                result.failures.push_back(f);
            }
        }

        result.frames = k + 1;
        result.endClock = clock;
        result.endPosition = rec.position;
        const End& end = sc.end;
        // The end conditions follow the expectations, so those due on the last frame are still
        // checked.
        if (end.time && clock >= *end.time) break;
        if (end.position && rec.position >= *end.position) break;
        // Frame 0 is left out because a train that starts at rest would end the run at once, and
        // actions still to come keep a standing train's run going.
        if (end.stopped && k > 0 && rec.speed == 0.0 && actionsLeft == 0) break;
        if (static_cast<std::int64_t>(clock) - start.clock > runLimitMs) {
            Failure f{0, sc.file + ": the run did not end within 48 hours of simulated time"};
            listener.onFailure(rec, f);
            result.failures.push_back(f);
            break;
        }
    }
    plugin.Dispose();

    // Expectations that never came due count as failures, but go into the result alone: the
    // listener is not called and expectationsChecked does not rise.
    for (std::size_t i = 0; i < sc.expectations.size(); ++i) {
        if (checked[i]) continue;
        const Expectation& e = sc.expectations[i];
        result.failures.push_back(
            Failure{e.line, sc.file + ":" + std::to_string(e.line) +
                                ": never checked: the run ended before this expectation was due"});
    }
    return result;
}

}  // namespace simhost
