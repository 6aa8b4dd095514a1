// simhost shrink for a scenario (shrink.h): its actions, beacons and other
// expectations removed, its end brought forward and its handles' values
// lowered, each trial a run of the scenario as written back to a file, in a
// fresh plug-in.
//
// "The same way" is the first failure of the original's run, told apart by
// what it is, never by its line, which moves: the same expectation (its due
// time, window and checks) missed the same way (the same kind of miss, the
// same check or unmet checks), or the same fault (a PluginFailure of the same
// kind in the same call). A trial whose first failure is any other, or that
// passes, or whose text the reader refuses, is not kept.
#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "simhost/outputs/wording.h"
#include "simhost/port/builtin_plugin.h"
#include "simhost/run/run.h"
#include "simhost/scenario/action_kinds.h"
#include "simhost/scenario/scenario_file.h"
#include "simhost/shrink/reduce.h"
#include "simhost/shrink/shrink.h"
#include "simhost/text/input_error.h"
#include "simhost/text/utf8.h"

namespace simhost::shrink {

namespace {

// A plug-in's failure as a shrink keeps it: what failed, and in which call.
struct Fault {
    PluginFailure::Kind kind = PluginFailure::Kind::Unusable;
    std::optional<std::uint32_t> op;  // the call, when the failure names one
    std::string what;                 // its message, for the words

    bool sameAs(const Fault& other) const { return kind == other.kind && op == other.op; }
};

// How one run ended: passed, its first failure (and the expectation that
// failed, when one did, its line cleared), or a fault.
struct Outcome {
    std::optional<Failure> failure;
    std::optional<Expectation> expectation;
    std::optional<Fault> fault;
    std::int64_t endTime = 0;  // on the run's timeline, when it ran to its end

    bool passed() const { return !failure && !fault; }
    // The same failure as `kept`: the expectation by what it expects, the
    // kind of miss and the check missed; a fault by its kind and call.
    bool sameAs(const Outcome& kept) const {
        if (kept.fault) return fault && fault->sameAs(*kept.fault);
        if (!kept.failure || !failure || fault) return false;
        const Failure& a = *failure;
        const Failure& b = *kept.failure;
        if (a.kind != b.kind || expectation != kept.expectation) return false;
        switch (a.kind) {
            case Failure::Kind::Mismatch:
                return a.check == b.check;
            case Failure::Kind::Unmet:
                return a.unmet == b.unmet;
            case Failure::Kind::CannotEnd:
                return a.waitingFor == b.waitingFor;
            default:
                return true;
        }
    }
};

class Quiet : public RunListener {};

// The parts a shrink removes, as indices into one list: the actions, then the
// beacons, then the expectations but the failing one.
struct PartCounts {
    std::size_t actions = 0;
    std::size_t beacons = 0;
    std::size_t expectations = 0;
    std::size_t size() const { return actions + beacons + expectations; }
};

class ScenarioShrink {
  public:
    ScenarioShrink(const Request& request, std::ostream& out) : request_(request), out_(out) {}

    int shrink() {
        Scenario original = loadScenario(request_.file);
        plugin_ = request_.plugin.empty() ? original.plugin : request_.plugin;
        dll_ = request_.dll;
        ready(original);
        cab_ = original.cab;
        kept_ = runOn(original);
        if (kept_.passed()) {
            out_ << request_.file << ": its run passes on " << pluginWords()
                 << ": nothing to shrink\n";
            return 1;
        }
        if (stopRequested()) return interruptedStatus;
        words_ = failureWords(kept_);
        // The failing expectation stays: the others are parts.
        for (std::size_t i = 0; i < original.expectations.size(); ++i) {
            if (kept_.failure && original.expectations[i].line == kept_.failure->line &&
                kept_.expectation)
                target_ = i;
        }
        originalActions_ = original.actions.size();
        originalBeacons_ = original.beacons.size();
        current_ = original;
        Options options;
        options.jobs = request_.jobs;
        options.stop = [] { return stopRequested(); };
        options.progress = [this](const Progress& p) { told(p); };
        Shrinker shrinker(options);
        shrinker_ = &shrinker;
        if (!trial(current_)) {
            if (stopRequested()) {
                write();
                return interruptedStatus;
            }
            failInput(request_.file, 0,
                      "written back as a file, the scenario does not fail the same way (" + words_ +
                          "): a plug-in that fails differently from run to run cannot be shrunk");
        }

        shortenEnd(shrinker);
        removeParts(shrinker);
        lowerValues(shrinker);
        shortenEnd(shrinker);

        write();
        if (stopRequested()) return interruptedStatus;
        return 0;
    }

  private:
    // As `simhost FILE` readies the scenario for its run.
    void ready(Scenario& s) {
        if (request_.readyScenario) {
            request_.readyScenario(s, plugin_, dll_);
        } else {
            useCab(s, s.ownCab ? *s.ownCab : atsCab());
        }
    }

    std::string pluginWords() const { return plugin_.empty() ? "the built-in ATS" : plugin_; }

    // The scenario run once in a fresh plug-in.
    Outcome runOn(const Scenario& s) const {
        Outcome o;
        Quiet quiet;
        RunResult result;
        try {
            if (plugin_.empty()) {
                BuiltInPlugin builtIn;
                result = runScenario(s, builtIn, quiet);
            } else {
                DllOptions dll = dll_;
                dll.panelEntries = s.hostPanelEntries;
                dll.soundEntries = s.hostSoundEntries;
                result = makeDllPlugin(plugin_, dll)->runWhole(s, quiet);
            }
        } catch (const PluginFailure& e) {
            switch (e.kind()) {
                case PluginFailure::Kind::Unusable:
                case PluginFailure::Kind::NotLoaded:
                case PluginFailure::Kind::NotStarted:
                    // The plug-in cannot be used: no failure of its own.
                    if (!kept_.failure && !kept_.fault) throw;
                    return o;
                default:
                    break;
            }
            Fault fault{e.kind(), std::nullopt, e.what()};
            if (e.call()) fault.op = e.call()->op;
            o.fault = fault;
            return o;
        }
        o.endTime = result.endTime;
        if (!result.failures.empty()) {
            o.failure = result.failures.front();
            for (const Expectation& e : s.expectations) {
                if (o.failure->line != 0 && e.line == o.failure->line) {
                    o.expectation = e;
                    o.expectation->line = 0;
                }
            }
        }
        return o;
    }

    // Whether the scenario, written as the file would be and read back,
    // fails the same way: the file written is one a trial ran.
    bool trial(Scenario s) const {
        s.file = request_.outPath;
        Scenario read;
        try {
            read = parseScenario(writeScenario(s), request_.outPath);
            useCab(read, cab_);  // the cab the original's run was readied with
        } catch (const std::exception&) {
            return false;
        }
        return runOn(read).sameAs(kept_);
    }

    std::string failureWords(const Outcome& o) const {
        if (o.fault) {
            const std::string& what = o.fault->what;
            return what.substr(0, what.find('\n'));
        }
        return describeFailure(*o.failure, cab_);
    }

    PartCounts parts() const {
        return {current_.actions.size(), current_.beacons.size(),
                current_.expectations.size() - (target_ ? 1 : 0)};
    }

    // The current scenario with only the kept parts.
    Scenario with(const Kept& kept) const {
        const PartCounts p = parts();
        Scenario s = current_;
        s.actions.clear();
        s.beacons.clear();
        s.expectations.clear();
        for (const std::size_t k : kept) {
            if (k < p.actions) {
                s.actions.push_back(current_.actions[k]);
            } else if (k < p.actions + p.beacons) {
                s.beacons.push_back(current_.beacons[k - p.actions]);
            }
        }
        // The expectations in their order, the failing one among them.
        for (std::size_t i = 0, other = 0; i < current_.expectations.size(); ++i) {
            if (target_ && i == *target_) {
                s.expectations.push_back(current_.expectations[i]);
                continue;
            }
            if (std::binary_search(kept.begin(), kept.end(), p.actions + p.beacons + other))
                s.expectations.push_back(current_.expectations[i]);
            ++other;
        }
        return s;
    }

    // The failing expectation's place among the scenario's.
    static std::optional<std::size_t> targetIn(const Scenario& s, const Expectation& e) {
        for (std::size_t i = 0; i < s.expectations.size(); ++i) {
            if (s.expectations[i] == e) return i;
        }
        return std::nullopt;
    }

    void take(Scenario s) {
        const std::optional<Expectation> failing =
            target_ ? std::optional<Expectation>(current_.expectations[*target_]) : std::nullopt;
        current_ = std::move(s);
        if (failing) target_ = targetIn(current_, *failing);
    }

    // The actions, beacons and other expectations removed: the ends first,
    // then chunks and single parts.
    void removeParts(Shrinker& shrinker) {
        if (shrinker.stopped()) return;
        pass_ = removingPass;
        partsBefore_ = parts().size();
        const Judge fails = [this](const Kept& k) { return trial(with(k)); };
        Kept all(parts().size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        Kept kept = shrinker.cutEnds(all, fails);
        take(with(kept));
        if (shrinker.stopped()) return;
        all.assign(parts().size(), 0);
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        kept = shrinker.removeParts(all, fails);
        take(with(kept));
    }

    // The end brought forward to the earliest time at which the run still
    // fails the same way: an end at a time, in place of the scenario's.
    void shortenEnd(Shrinker& shrinker) {
        if (shrinker.stopped()) return;
        pass_ = "bringing the end forward";
        const Outcome now = runOn(current_);
        std::int64_t endTime = now.endTime;
        if (now.fault) return;  // a fault has no end of its run to bring forward
        const auto endingAt = [this](std::int64_t t) {
            Scenario s = current_;
            s.end = End{{When::at(t)}, false};
            return s;
        };
        if (!trial(endingAt(endTime))) return;
        const std::int64_t t = shrinker.lowest(current_.start.clock, endTime,
                                               [&](std::int64_t v) { return trial(endingAt(v)); });
        take(endingAt(t));
    }

    // Each handle's value an action sets (a power or brake notch, the
    // reverser) lowered toward 0 while the run still fails the same way.
    void lowerValues(Shrinker& shrinker) {
        pass_ = "lowering the handles' values";
        for (std::size_t a = 0; a < current_.actions.size(); ++a) {
            for (std::size_t k = 0; k < current_.actions[a].steps.size(); ++k) {
                if (shrinker.stopped()) return;
                const ActionStep step = current_.actions[a].steps[k];
                if (step.kind == nullptr || step.kind->handle == nullptr ||
                    !step.kind->words.empty())
                    continue;
                const std::int64_t low =
                    std::max<std::int64_t>(0, step.kind->min(current_.vehicle));
                if (step.value <= low) continue;
                const auto valued = [&](std::int64_t v) {
                    Scenario s = current_;
                    s.actions[a].steps[k].value = static_cast<std::int32_t>(v);
                    return s;
                };
                const std::int64_t v = shrinker.lowest(
                    low, step.value, [&](std::int64_t value) { return trial(valued(value)); });
                take(valued(v));
            }
        }
    }

    void told(const Progress& p) {
        if (request_.quiet) return;
        std::lock_guard<std::mutex> lock(outMutex_);
        out_ << "shrink: " << p.trials << " trials; " << pass_ << ": ";
        if (pass_ == removingPass) {
            out_ << p.size << " of " << partsBefore_ << " parts left";
        } else {
            out_ << count(current_.actions.size(), "action", "actions") << ", "
                 << count(current_.beacons.size(), "beacon", "beacons");
        }
        out_ << "; keeping: " << words_ << '\n';
        out_.flush();
    }

    static std::string count(std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + ' ' + (n == 1 ? one : many);
    }

    std::string rerun() const {
        std::string command =
            (request_.program.empty() ? std::string("simhost") : request_.program) + ' ' +
            commandWord(request_.outPath);
        if (!request_.plugin.empty()) command += " --plugin " + commandWord(request_.plugin);
        if (!request_.cab.empty()) command += " --cab " + commandWord(request_.cab);
        return command;
    }

    void write() {
        Scenario s = current_;
        s.file = request_.outPath;
        // What the file shows: its own run's words (a value lowered shows in them).
        std::string shows = words_;
        {
            Scenario read = parseScenario(writeScenario(s), request_.outPath);
            useCab(read, cab_);
            const Outcome now = runOn(read);
            if (now.sameAs(kept_)) shows = failureWords(now);
        }
        std::ostringstream text;
        text << "# Shows, on " << pluginWords() << ": " << shows << '\n'
             << "# (as " << request_.file << " did: " << words_ << ")\n"
             << "# Shrunk by simhost shrink from " << request_.file << ": "
             << count(originalActions_, "action", "actions") << " and "
             << count(originalBeacons_, "beacon", "beacons") << " then, "
             << count(s.actions.size(), "action", "actions") << " and "
             << count(s.beacons.size(), "beacon", "beacons") << " now"
             << (stopRequested() ? " (stopped by Ctrl-C: the smallest found so far)" : "") << ".\n"
             << "# Rerun it: " << rerun() << "\n\n"
             << writeScenario(s);
        {
            std::ofstream file(filePath(request_.outPath), std::ios::binary | std::ios::trunc);
            file << text.str();
            file.flush();
            if (!file) failInput(request_.outPath, 0, "cannot write the shrunk scenario");
        }
        out_ << "shrink: wrote " << request_.outPath << ": "
             << count(s.actions.size(), "action", "actions") << " of " << originalActions_ << ", "
             << count(s.beacons.size(), "beacon", "beacons") << " of " << originalBeacons_
             << ", after " << shrinker_->trials() << " trials; it fails as " << request_.file
             << " did: " << words_ << '\n';
    }

    const Request& request_;
    std::ostream& out_;
    std::mutex outMutex_;
    std::string plugin_;  // the DLL each trial drives; empty for the built-in ATS
    CabDescription cab_;
    DllOptions dll_;                     // how the DLL is driven, as readied for the original's run
    Outcome kept_;                       // the original's failure, which every trial must keep
    std::string words_;                  // its words
    Scenario current_;                   // the smallest found so far that fails so
    std::optional<std::size_t> target_;  // the failing expectation in current_
    std::size_t originalActions_ = 0;
    std::size_t originalBeacons_ = 0;
    Shrinker* shrinker_ = nullptr;
    static constexpr const char* removingPass = "removing actions, beacons and expectations";
    std::string pass_;             // the pass under way, for the progress lines
    std::size_t partsBefore_ = 0;  // the parts when the removing began
};

}  // namespace

int shrinkScenario(const Request& request, std::ostream& out) {
    return ScenarioShrink(request, out).shrink();
}

}  // namespace simhost::shrink
