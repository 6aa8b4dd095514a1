// The event log: what changed, in words, frame by frame; and the summary.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "ground/sound_command.h"
#include "host/cab_layout.h"
#include "simhost/outputs/report.h"
#include "simhost/outputs/wording.h"
#include "simhost/text/format.h"

namespace simhost {

using ats::cab::panelByIndex;
using ats::cab::Shows;
using ats::cab::soundByIndex;

EventLog::EventLog(std::ostream& out, const Scenario& scenario, bool verbose, bool quiet)
    : out_(out), scenario_(scenario), verbose_(verbose), quiet_(quiet) {
    out_ << "=== " << scenario.title << " (" << scenario.file << ")\n";
}

void EventLog::line(const FrameRecord& at, const std::string& what) {
    if (quiet_) return;
    char head[64];
    std::snprintf(head, sizeof head, "%s %9.1f m %6.1f km/h  ", formatClock(at.time).c_str(),
                  at.position, at.speed);
    out_ << head << what << '\n';
}

void EventLog::onEvent(const FrameRecord& at, const Event& event) {
    ++events_;
    line(at, describeEvent(event));
}

void EventLog::onFailure(const FrameRecord& at, const Failure& failure) {
    line(at, "FAILED: " + describeFailure(failure));
}

void EventLog::onFrame(const FrameRecord& f) {
    const std::int32_t emergency = scenario_.vehicle.emergencyNotch();
    const std::int32_t service = scenario_.vehicle.serviceNotches;
    const bool atsEmergency = f.handles.brake == emergency && f.driver.brake != emergency;
    const bool atsService = f.handles.brake == service && f.driver.brake != service;
    maxSpeed_ = std::max(maxSpeed_, std::fabs(f.speed));
    emergencyFrames_ += atsEmergency;
    serviceFrames_ += atsService;

    if (first_) {
        first_ = false;
        std::ostringstream s;
        s << "start: brake " << f.handles.brake << ", power " << f.handles.power << ", reverser "
          << reverserWord(f.handles.reverser) << "; lamps lit:";
        bool any = false;
        for (const ats::cab::SlotInfo* slot : panelByIndex) {
            if (slot->shows == Shows::Lamp && f.panel[static_cast<std::size_t>(slot->index)] == 1) {
                s << (any ? ", " : " ") << slot->name;
                any = true;
            }
        }
        if (!any) s << " none";
        line(f, s.str());
        previous_ = f;
        if (atsEmergency) ++emergencyApplications_;
        if (atsService) ++serviceApplications_;
        return;
    }
    const FrameRecord& p = previous_;
    if (f.handles.brake != p.handles.brake) {
        const bool wasAts = (p.handles.brake == emergency && p.driver.brake != emergency) ||
                            (p.handles.brake == service && p.driver.brake != service);
        if (atsEmergency) {
            ++emergencyApplications_;
            line(f, "brake: EMERGENCY, applied by the ATS: " + atsEmergencyCause(f) + " (notch " +
                        std::to_string(emergency) + ")");
        } else if (atsService) {
            ++serviceApplications_;
            line(f, "brake: FULL SERVICE, applied by the ATS: " + atsServiceCause(f) + " (notch " +
                        std::to_string(service) + ")");
        } else if (wasAts) {
            line(f, "brake: ATS brake released, driver's notch " + std::to_string(f.handles.brake));
        } else {
            line(f, "brake: notch " + std::to_string(f.handles.brake) + " (driver)");
        }
    }
    if (f.handles.power != p.handles.power) {
        line(f, "power: notch " + std::to_string(f.handles.power));
    }
    if (f.handles.reverser != p.handles.reverser) {
        line(f, "reverser: " + reverserWord(f.handles.reverser));
    }
    for (const ats::cab::SlotInfo* slot : panelByIndex) {
        const auto i = static_cast<std::size_t>(slot->index);
        if (f.panel[i] == p.panel[i] || (slot->shows == Shows::Ammeter && !verbose_)) continue;
        line(f, std::string(slot->name) + " " + panelWords(slot->shows, f.panel[i]));
    }
    for (const ats::cab::SlotInfo* slot : soundByIndex) {
        if (slot == nullptr) continue;
        const auto i = static_cast<std::size_t>(slot->index);
        if (f.sound[i] == p.sound[i] || f.sound[i] == ats::SoundContinue) continue;
        line(f, std::string(slot->name) + " " + soundChange(f.sound[i]));
    }
    previous_ = f;
}

void EventLog::summary(const RunResult& r, const std::string& pluginName) {
    const double seconds = static_cast<double>(r.endTime - scenario_.start.clock) / 1000.0;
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
                  "  ATS emergency brake: %d application(s), %.1f s; ATS full service: %d "
                  "application(s), %.1f s; %d host events\n",
                  emergencyApplications_, static_cast<double>(emergencyFrames_) * ms,
                  serviceApplications_, static_cast<double>(serviceFrames_) * ms, events_);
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
            if (f.kind == Failure::Kind::Mismatch || f.kind == Failure::Kind::NeverChecked) {
                failed.insert(f.line);
            } else {
                runFailed = true;
            }
        }
        if (failed.empty()) {
            out_ << "all met; the run FAILED\n";
        } else {
            out_ << failed.size() << " FAILED" << (runFailed ? "; the run FAILED too" : "") << '\n';
        }
        for (const Failure& f : r.failures)
            out_ << "    " << describeFailure(f, scenario_.file) << '\n';
    }
}

}  // namespace simhost
