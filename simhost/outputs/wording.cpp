// The words of a run, for every listener and message (wording.h).
#include "simhost/outputs/wording.h"

#include <cmath>
#include <cstdio>

#include "simhost/scenario/action_kinds.h"
#include "simhost/text/format.h"

namespace simhost {

namespace {

// Only a sound's value has words of its own; other outputs print the bare number. Both callers
// deal with Speed before they get here, since a speed is held in c.speed and not in the integer
// passed in.
std::string formatValue(const Check& c, std::int32_t value) {
    return c.output == Output::Sound ? soundName(value) : std::to_string(value);
}

// Two decimals keep a tolerance such as 0.05 readable, where one decimal would lose it; anything
// under 0.005 prints as 0.00. The unit is left to the callers, which add " km/h" themselves.
std::string formatTolerance(double kmh) {
    char tolerance[48];
    std::snprintf(tolerance, sizeof tolerance, "%.2f", kmh);
    return tolerance;
}

// "brake = 9", "sound 0 (brake alarm) = once", "speed = 60.0 km/h within 0.05 km/h".
std::string describeExpected(const Check& c, const CabDescription& cab) {
    if (c.output == Output::Speed) {
        return "speed = " + formatSpeed(c.speed) + " within " + formatTolerance(c.tolerance) +
               " km/h";
    }
    return describeOutput(c, cab) + " = " + formatValue(c, c.value);
}

// " throughout 08:00:10.000 to 08:00:12.000", for a check over a window.
std::string throughout(const Failure& f) {
    // The empty result lets callers append this without testing for a window first. The leading
    // space belongs to the phrase for the same reason.
    if (!f.window) return "";
    return " throughout " + formatClock(f.window->from) + " to " + formatClock(f.window->until);
}

}  // namespace

std::string describeBeacon(const Beacon& b) {
    std::string text = "beacon type " + std::to_string(b.type) + ", signal " +
                       std::to_string(b.signal) + ", optional " + std::to_string(b.optional) +
                       " passed";
    // An unnamed beacon ends at "passed", without empty brackets.
    if (!b.name.empty()) text += " (" + b.name + ")";
    return text;
}

std::string describeAction(const Action& action) {
    std::string text = "driver: ";
    // Empty for the first step and ", " from then on, so the comma stands only between steps:
    // power 4 then brake 0 gives "power 4, brake 0".
    const char* sep = "";
    for (const ActionStep& step : action.steps) {
        text += sep + step.kind->describe(step.value);
        sep = ", ";
    }
    if (!action.name.empty()) text += " (" + action.name + ")";
    return text;
}

std::string describeEvent(const Event& e) {
    // The beacon wins when it is set. An event without one must carry an action, which is
    // dereferenced here without a test.
    return e.beacon ? describeBeacon(*e.beacon) : describeAction(*e.action);
}

std::string describeOutput(const Check& c, const CabDescription& cab) {
    switch (c.output) {
        case Output::Brake:
            return "brake";
        case Output::Power:
            return "power";
        case Output::Reverser:
            return "reverser";
        case Output::Panel:
        case Output::Sound:
            // Panel and sound entries share this call; the flag tells entryName() which of the two
            // numberings c.index belongs to.
            return entryName(cab, c.output == Output::Panel, c.index);
        case Output::Speed:
            return "speed";
    }
    // Reached only by a value that no case above lists.
    return "?";
}

std::string describeFailure(const Failure& f, const CabDescription& cab) {
    switch (f.kind) {
        case Failure::Kind::Mismatch:
            // A speed is told from the floating-point actualSpeed with its tolerance; the other
            // outputs compare the integer f.actual and have no tolerance to show.
            if (f.check.output == Output::Speed) {
                return "speed is " + formatSpeed(f.actualSpeed) + ", expected " +
                       formatSpeed(f.check.speed) + " within " +
                       formatTolerance(f.check.tolerance) + " km/h" + throughout(f);
            }
            return describeOutput(f.check, cab) + " is " + formatValue(f.check, f.actual) +
                   ", expected " + formatValue(f.check, f.check.value) + throughout(f);
        case Failure::Kind::Unmet: {
            // A failure that carries no window is still put into words, with the times of a
            // default Window, instead of reading an empty optional.
            const Window w = f.window.value_or(Window{});
            std::string text =
                "no frame from " + formatClock(w.from) + " to " + formatClock(w.until) + " had ";
            for (std::size_t i = 0; i < f.unmet.size(); ++i) {
                // Three expectations read "A, B and C", two read "A and B". The test for i == 0
                // must come first: a lone expectation is also the last one and would otherwise
                // start with " and ".
                text += (i == 0                    ? ""
                         : i + 1 == f.unmet.size() ? " and "
                                                   : ", ") +
                        describeExpected(f.unmet[i], cab);
            }
            return text;
        }
        case Failure::Kind::NeverChecked:
            return "never checked: the run ended before this expectation was due";
        case Failure::Kind::RunLimit:
            // Integer division gives whole hours and drops the rest: a limit of 5400000 ms would
            // read as 1. The minutes in CannotEnd are reckoned the same way.
            return "the run did not end within " + std::to_string(runLimitMs / 3600000) +
                   " hours of simulated time";
        case Failure::Kind::Interrupted:
            return "interrupted: the run was asked to stop (Ctrl-C), and its outputs end here";
        case Failure::Kind::CannotEnd:
            return "the run cannot end: the train has stood still at " + formatMetres(f.position) +
                   " for " + std::to_string(standStillLimitMs / 60000) +
                   " minutes with nothing timed left to come, waiting for " +
                   (f.waitingFor.empty() ? "what it cannot reach" : f.waitingFor);
    }
    return "?";
}

// Puts the location in front of the words from the two-argument overload. What goes in front
// depends on the kind, so a new kind needs a case in both functions; without one here, only the
// file name comes back.
std::string describeFailure(const Failure& f, const std::string& file, const CabDescription& cab) {
    switch (f.kind) {
        case Failure::Kind::Mismatch:
            return file + ":" + std::to_string(f.line) + ": " + formatWhere(f.time, f.position) +
                   ": " + describeFailure(f, cab);
        case Failure::Kind::NeverChecked:
        // Neither kind gets a time and position in front: an Unmet failure already names its
        // window in its own words, and a NeverChecked one tells of a check that did not come due.
        case Failure::Kind::Unmet:
            return file + ":" + std::to_string(f.line) + ": " + describeFailure(f, cab);
        case Failure::Kind::RunLimit:
            return file + ": " + describeFailure(f, cab);
        case Failure::Kind::Interrupted:
            return file + ": " + formatWhere(f.time, f.position) + ": " + describeFailure(f, cab);
        case Failure::Kind::CannotEnd: {
            std::string where = file;
            if (f.line != 0) where.append(":").append(std::to_string(f.line));
            return where.append(": ")
                .append(formatWhere(f.time, f.position))
                .append(": ")
                .append(describeFailure(f, cab));
        }
    }
    return file;
}

// The speed is used only by the Rollback and Ceiling wordings; for the other causes it has no
// effect.
std::string describeBrakeCause(ats::BrakeCause cause, double speed) {
    char buf[96];
    switch (cause) {
        case ats::BrakeCause::None:
            return "none of its checks";
        case ats::BrakeCause::TimedCheck:
            return "timed check, the pair passed too fast";
        case ats::BrakeCause::Rollback:
            // The sign is dropped because "against the reverser" already gives the direction: -6.0
            // reads as 6.0 km/h.
            std::snprintf(buf, sizeof buf, "rollback, %.1f km/h against the reverser",
                          std::fabs(speed));
            // The array is copied into the returned string, so it does not matter that buf ends
            // with the call.
            return buf;
        case ats::BrakeCause::StopPoint:
            return "stop-point check, the braking curve reached the stop point";
        case ats::BrakeCause::SpeedPoint:
            return "speed-point check, 2000 km without a reset";
        case ats::BrakeCause::Ceiling:
            std::snprintf(buf, sizeof buf, "speed ceiling, %.1f km/h, over 370", std::fabs(speed));
            return buf;
        case ats::BrakeCause::SpeedPointOrCeiling:
            return "speed ceiling or speed-point check, before the first initialisation";
    }
    return "?";
}

}  // namespace simhost
