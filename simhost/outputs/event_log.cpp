// The event log: what changed, in words, frame by frame; and the summary.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "binding/interface/plugin_interface.h"
#include "simhost/outputs/report.h"
#include "simhost/outputs/wording.h"
#include "simhost/port/builtin_plugin.h"
#include "simhost/text/format.h"

namespace simhost {

// The title line is printed even when quiet. A null builtIn means the plug-in is not our own, so
// the log can say what it does but not why.
EventLog::EventLog(std::ostream& out, const Scenario& scenario, bool verbose, bool quiet,
                   const BuiltInPlugin* builtIn)
    : out_(out),
      scenario_(scenario),
      cab_(scenario.cab),
      verbose_(verbose),
      quiet_(quiet),
      builtIn_(builtIn) {
    out_ << "=== " << scenario.title << " (" << scenario.file << ")\n";
}

void EventLog::line(const FrameRecord& at, const std::string& what) {
    // This silences every line in one place. Callers that test quiet_ themselves do it to save
    // wording a line that would not be printed.
    if (quiet_) return;
    char head[64];
    std::snprintf(head, sizeof head, "%s %9.1f m %6.1f km/h  ", formatClock(at.time).c_str(),
                  at.position, at.speed);
    out_ << head << what << '\n';
}

void EventLog::onEvent(const FrameRecord& at, const Event& event) {
    // An event without a beacon counts as a driver's action. The counts are kept when quiet too,
    // since the summary prints them.
    ++(event.beacon != nullptr ? beacons_ : actions_);
    if (!quiet_) line(at, describeEvent(event));
}

void EventLog::onFailure(const FrameRecord& at, const Failure& failure) {
    // When quiet, nothing appears here, but the summary still lists the failures held in the run's
    // result.
    line(at, "FAILED: " + describeFailure(failure, cab_));
}

// The handles, and the lamps lit (with a description that has lamps) or the
// entries already set (without one).
void EventLog::startLine(const FrameRecord& f) {
    std::ostringstream s;
    s << "start: brake " << brakeNotchName(cab_, f.handles.brake) << ", power "
      << powerNotchName(cab_, f.handles.power) << ", reverser " << reverserWord(f.handles.reverser);
    // Without a description no entry is known to be a lamp, so every entry of both arrays that is
    // not 0 is listed. A description without lamps gets neither list, only the handles.
    if (cab_.neutral) {
        s << "; entries set:";
        bool any = false;
        for (const bool panel : {true, false}) {
            const std::vector<std::int32_t>& values = panel ? f.panel : f.sound;
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (values[i] == 0) continue;
                const int index = static_cast<int>(i);
                s << (any ? ", " : " ") << entryName(cab_, panel, index) << ' '
                  << valueWords(cab_, panel, index, values[i]);
                any = true;
            }
        }
        if (!any) s << " none";
    } else if (std::any_of(cab_.panel.begin(), cab_.panel.end(),
                           [](const CabSlot& slot) { return slot.kind == SlotKind::Lamp; })) {
        s << "; lamps lit:";
        bool any = false;
        for (const CabSlot& slot : cab_.panel) {
            const auto i = static_cast<std::size_t>(slot.index);
            // A slot may name an index beyond the host's array, so the bound is tested before the
            // value is read.
            if (slot.kind == SlotKind::Lamp && i < f.panel.size() && isOn(slot, f.panel[i])) {
                s << (any ? ", " : " ") << slot.name;
                any = true;
            }
        }
        if (!any) s << " none";
    }
    line(f, s.str());
}

// Called by onFrame only when the brake output differs from the frame before, and before remember
// replaces previous_. It counts applications as well as wording them, so it must run when quiet
// too.
void EventLog::brakeChange(const FrameRecord& f) {
    const FrameRecord& p = previous_;
    const std::int32_t emergency = scenario_.vehicle.emergencyNotch();
    const std::int32_t service = scenario_.vehicle.serviceNotches;
    // A brake is put down to the plug-in when the output stands at the notch and the driver's own
    // handle does not. If the driver's handle is there too, it is taken as the driver's.
    const bool atsEmergency = f.handles.brake == emergency && f.driver.brake != emergency;
    const bool atsService = f.handles.brake == service && f.driver.brake != service;
    const bool wasAts = (p.handles.brake == emergency && p.driver.brake != emergency) ||
                        (p.handles.brake == service && p.driver.brake != service);
    emergencyApplications_ += atsEmergency;
    // One change counts as one application at most, with emergency taking precedence over service.
    serviceApplications_ += !atsEmergency && atsService;
    if (quiet_) return;  // counted for the summary; no line to word
    const std::string notch = "(notch " + brakeNotchName(cab_, f.handles.brake) + ")";
    // Our own ATS tells why it braked; of any other plug-in the log says what it sees.
    const bool told = builtIn_ != nullptr;
    // Asks the built-in plug-in for its cause as it stands now, so this must run while the frame
    // is being handled. The trailing space parts the cause from the notch.
    const std::string cause = told ? describeBrakeCause(builtIn_->brakeCause(), f.speed) + " " : "";
    if (atsEmergency) {
        line(f, told ? "brake: EMERGENCY, applied by the ATS: " + cause + notch
                     : "brake: EMERGENCY from the plug-in " + notch);
    } else if (atsService) {
        line(f, told ? "brake: FULL SERVICE, applied by the ATS: " + cause + notch
                     : "brake: FULL SERVICE from the plug-in " + notch);
    } else if (f.handles.brake != f.driver.brake) {
        // With 8 service notches and the driver at 2, an output of 8 is worded above as full
        // service and an output of 5 lands here. When the output then goes from 8 back to 2, the
        // release line below is chosen, because the frame before had the plug-in's brake.
        line(f, "brake: notch " + brakeNotchName(cab_, f.handles.brake) + " from the " +
                    (builtIn_ ? "ATS" : "plug-in") + ", driver's notch " +
                    brakeNotchName(cab_, f.driver.brake));
    } else if (wasAts) {
        line(f, std::string(builtIn_ ? "brake: ATS brake released"
                                     : "brake: the plug-in's brake "
                                       "released") +
                    ", driver's notch " + brakeNotchName(cab_, f.handles.brake));
    } else {
        line(f, "brake: notch " + brakeNotchName(cab_, f.handles.brake) + " (driver)");
    }
}

// Each entry that changed: a described one by its name, unless it is quiet;
// one the description leaves out by its number, when nothing is described or
// with --verbose. A sound's "continue" is no change.
void EventLog::entryChanges(const FrameRecord& f, bool panel) {
    const std::vector<std::int32_t>& now = panel ? f.panel : f.sound;
    const std::vector<std::int32_t>& before = panel ? previous_.panel : previous_.sound;
    // Only entries present in both frames can be compared.
    const std::size_t count = std::min(now.size(), before.size());
    for (std::size_t i = 0; i < count; ++i) {
        // remember still stores the "continue" value, so a sound that goes from a start value to
        // continue and back to the same start value gets a line for the second start.
        if (now[i] == before[i] || (!panel && now[i] == ats::binding::SoundContinue)) continue;
        const int index = static_cast<int>(i);
        const CabSlot* slot = cab_.slot(panel, index);
        // The conditional covers two cases: a described entry is skipped if its slot is quiet, an
        // undescribed one if the cab has a description. Verbose lifts both. The slot's quiet is
        // separate from the log's own quiet_, which onFrame tests before calling.
        if (slot != nullptr ? slot->quiet && !verbose_ : !cab_.neutral && !verbose_) continue;
        const std::string name = slot != nullptr ? slot->name : entryName(cab_, panel, index);
        line(f, name + " " + valueWords(cab_, panel, index, now[i]));
    }
}

// Updates the totals, then compares the frame with the one before and words the differences, and
// stores the frame last. Frames must arrive in order, one call each.
void EventLog::onFrame(const FrameRecord& f) {
    const std::int32_t emergency = scenario_.vehicle.emergencyNotch();
    const std::int32_t service = scenario_.vehicle.serviceNotches;
    const bool atsEmergency = f.handles.brake == emergency && f.driver.brake != emergency;
    const bool atsService = f.handles.brake == service && f.driver.brake != service;
    // The absolute value lets running backwards count towards the top speed.
    maxSpeed_ = std::max(maxSpeed_, std::fabs(f.speed));
    // Adds one for each frame the brake is held, whereas applications are counted only when the
    // output changes. The summary turns these frames into seconds.
    emergencyFrames_ += atsEmergency;
    serviceFrames_ += atsService;

    // There is no earlier frame to compare with, so the start line gives the whole state. A brake
    // the plug-in already holds is counted as an application here, because brakeChange will see no
    // change for it.
    if (first_) {
        first_ = false;
        startLine(f);
        remember(f);
        if (atsEmergency) ++emergencyApplications_;
        if (atsService) ++serviceApplications_;
        return;
    }
    const FrameRecord& p = previous_;
    // Stands outside the quiet test below because of the counting in brakeChange.
    if (f.handles.brake != p.handles.brake) brakeChange(f);
    if (!quiet_) {
        if (f.handles.power != p.handles.power) {
            line(f, "power: notch " + powerNotchName(cab_, f.handles.power));
        }
        if (f.handles.reverser != p.handles.reverser) {
            line(f, "reverser: " + reverserWord(f.handles.reverser));
        }
        entryChanges(f, true);
        entryChanges(f, false);
    }
    // Must come after every comparison; stored earlier, the frame would be compared with itself
    // and no change would show.
    remember(f);
}

// Quiet, the summary needs only the brakes of the frame before; the arrays
// are compared only for lines that are printed.
void EventLog::remember(const FrameRecord& f) {
    // The full copy includes the panel and sound arrays. Quiet runs skip it, since they never
    // reach entryChanges.
    if (!quiet_) {
        previous_ = f;
        return;
    }
    previous_.handles = f.handles;
    previous_.driver = f.driver;
}

// Meant for after the last frame, as it prints the totals gathered by onEvent and onFrame. It is
// printed even when quiet.
void EventLog::summary(const RunResult& r, const std::string& pluginName) {
    const double seconds = static_cast<double>(r.endTime - scenario_.start.clock) / 1000.0;
    // The length of a frame in seconds, in spite of the name: a frameMs of 33 gives 0.033, so 300
    // braked frames print as 9.9 s.
    const double ms = scenario_.frameMs / 1000.0;
    char buf[512];
    out_ << "--- summary (" << pluginName << ")\n";
    std::snprintf(buf, sizeof buf,
                  "  ran %s to %s: %.1f s in %lld frames, %.1f m to %.1f m, top speed %.1f km/h\n",
                  formatClock(scenario_.start.clock).c_str(), formatClock(r.endTime).c_str(),
                  seconds, static_cast<long long>(r.frames), scenario_.start.position,
                  r.endPosition, maxSpeed_);
    out_ << buf;
    std::snprintf(buf, sizeof buf,
                  "  %s emergency brake: %d application(s), %.1f s; %s full service: %d "
                  "application(s), %.1f s\n",
                  builtIn_ ? "ATS" : "plug-in", emergencyApplications_,
                  static_cast<double>(emergencyFrames_) * ms, builtIn_ ? "ATS" : "plug-in",
                  serviceApplications_, static_cast<double>(serviceFrames_) * ms);
    out_ << buf;
    // What the host told the plug-in of besides the frames: the beacons the
    // train passed (SetBeaconData) and the driver's actions (a key, a handle
    // moved, the doors, the horn).
    std::snprintf(buf, sizeof buf,
                  "  told the plug-in of: %d beacon(s) passed, %d driver's action(s)\n", beacons_,
                  actions_);
    out_ << buf;
    out_ << "  expectations: " << r.expectationsChecked << " of " << scenario_.expectations.size()
         << " checked, ";
    if (r.failures.empty()) {
        out_ << "all met\n";
    } else {
        // Expectations, not the values they check; and the run's own failure.
        std::set<int> failed;
        bool runFailed = false;
        for (const Failure& f : r.failures) {
            if (f.kind == Failure::Kind::Mismatch || f.kind == Failure::Kind::NeverChecked ||
                f.kind == Failure::Kind::Unmet) {
                failed.insert(f.line);
            } else {
                runFailed = true;
            }
        }
        // There were failures but none from an expectation, so the run itself failed.
        if (failed.empty()) {
            out_ << "all met; the run FAILED\n";
        } else {
            out_ << failed.size() << " FAILED" << (runFailed ? "; the run FAILED too" : "") << '\n';
        }
        // Lists every failure, so an expectation with several wrong values has several lines here
        // though it counted once above.
        for (const Failure& f : r.failures)
            out_ << "    " << describeFailure(f, scenario_.file, cab_) << '\n';
    }
}

}  // namespace simhost
