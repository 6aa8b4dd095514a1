// simhost shrink for a recording (shrink.h): its calls read, the failure its
// replay into the plug-in shows found, and the calls cut down while a trial
// (recording_trial.h) still shows that failure; the smallest written as a
// recording whose results are the reference plug-in's.
//
// The passes, each on what the one before kept:
//   1. everything after the failing call goes;
//   2. the ends: the longest run of calls from the front, then from the back,
//      that can go (Shrinker::cutEnds);
//   3. single calls and runs of them (Shrinker::removeParts);
//   4. the clock: every step from one Elapse to the next cut to the
//      shortest that keeps the failure (Shrinker::lowest).
// The calls a recording needs stay in every trial and are no part to
// remove: Load, the first SetVehicleSpec and the first Initialize before the
// first Elapse, and a call that raised, which stays the last.
#include <algorithm>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <variant>

#include "recording/reader.h"
#include "simhost/outputs/output_file.h"
#include "simhost/recordings/reader.h"
#include "simhost/recordings/recording.h"
#include "simhost/run/run.h"
#include "simhost/shrink/finding_trial.h"
#include "simhost/shrink/recording_trial.h"
#include "simhost/shrink/reduce.h"
#include "simhost/shrink/shrink.h"
#include "simhost/text/input_error.h"
#include "simhost/text/utf8.h"

namespace simhost::shrink {

namespace {

TrialCall trialCall(const RecordedCall& r) {
    TrialCall c;
    c.call = r.call;
    c.value = r.value;
    c.spec = r.spec;
    c.beacon = r.beacon;
    c.state = r.state;
    c.in = r.in;
    return c;
}

// The call that raised, read from its line completed as one that returned:
// the whole recording read again with that line's end made plain.
TrialCall raisedCall(const std::string& path, const RaisedCall& raised) {
    std::ifstream in(filePath(path), std::ios::binary);
    std::string text;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (n == raised.line) {
            const std::size_t at = line.find(std::string(ats::recording::token::raised) + "0x");
            line.resize(at == std::string::npos ? line.size() : at);
            if (raised.call == Call::Elapse) line += " ->";
            if (raised.call == Call::GetPluginVersion) line += " -> 0";
        }
        text += line + '\n';
    }
    std::istringstream whole(text);
    std::optional<RecordedCall> last;
    try {
        ats::recording::Reader reader(whole);
        while (std::optional<RecordedCall> c = reader.next()) last = std::move(c);
    } catch (const ats::recording::FormatError& e) {
        failInput(path, raised.line, std::string("cannot read the call that raised: ") + e.what());
    }
    if (!last || last->line != raised.line)
        failInput(path, raised.line, "cannot read the call that raised");
    return trialCall(*last);
}

// What a recording's shrink works on: its calls, which of them every trial
// keeps, and the rest, the parts to remove.
struct Calls {
    std::vector<TrialCall> all;
    std::vector<std::size_t> needed;  // indices into all, ascending
    std::vector<std::size_t> parts;   // the others, ascending
    bool lastNeeded = false;          // the last of all is needed (a call that raised)

    // The calls needed and those of the parts kept, in order.
    TrialCalls trial(const Kept& kept) const {
        TrialCalls out;
        out.reserve(needed.size() + kept.size());
        std::size_t n = 0;
        for (const std::size_t k : kept) {
            const std::size_t at = parts[k];
            while (n < needed.size() && needed[n] < at) out.push_back(&all[needed[n++]]);
            out.push_back(&all[at]);
        }
        while (n < needed.size()) out.push_back(&all[needed[n++]]);
        return out;
    }
};

Calls readCalls(const std::string& path, const RecordingSummary& summary) {
    Calls c;
    RecordingReader reader(path);
    c.all.reserve(static_cast<std::size_t>(summary.calls) + 1);
    while (std::optional<RecordedCall> r = reader.next()) c.all.push_back(trialCall(*r));
    if (summary.raised.line != 0) {
        c.all.push_back(raisedCall(path, summary.raised));
        c.lastNeeded = true;
    }
    return c;
}

// Which calls every trial keeps, up to `end` (one past the last).
void divide(Calls& c, std::size_t end) {
    c.needed.clear();
    c.parts.clear();
    bool spec = false;
    bool initialized = false;
    bool framed = false;
    for (std::size_t i = 0; i < end; ++i) {
        const Call call = c.all[i].call;
        bool need = i == 0 || (c.lastNeeded && i + 1 == c.all.size());
        if (!framed && call == Call::SetVehicleSpec && !spec) need = spec = true;
        if (!framed && call == Call::Initialize && !initialized) need = initialized = true;
        if (call == Call::Elapse) framed = true;
        (need ? c.needed : c.parts).push_back(i);
    }
}

// A port that passes every call on, until told to raise: then the next call
// fails as one that raised, without being made.
class RaisingPort final : public PluginPort {
  public:
    explicit RaisingPort(PluginPort& inner) : inner_(inner) {}
    std::optional<FailedCall> raise;

  private:
    template <Call call, class Make, class Args>
    auto answer(Make make, const Args&) {
        if (raise)
            throw PluginFailure(
                std::string(ats::binding::callName(call)) + " raised " + raise->raised,
                PluginFailure::Kind::Raised, *raise);
        return make(inner_);
    }

  public:
    ATS_PORT_OVERRIDES

  private:
    PluginPort& inner_;
};

// A recording's failure as its shrink keeps it: what the first trial found,
// and the judge of every trial after, the passes' one way to it.
struct KeptFailure {
    TrialFailure found;
    RecordingJudge fails;
};

// The failure the recording shows, by its kind: a call that raised, the
// recording's last, must raise again, the same code, and be the last made in
// every trial (the results before it are not compared: the plug-in that
// raised made them); else the first divergence or fault of the whole
// recording replayed, which each trial must show again. A reason in words
// when it shows none. Sets how the setup's trials end.
std::variant<KeptFailure, std::string> failureOf(const Calls& calls, TrialSetup& setup,
                                                 const RecordingSummary& summary) {
    Kept all(calls.parts.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    const bool raised = calls.lastNeeded;
    setup.answerLast = raised;
    const TrialFailure found = runTrial(calls.trial(all), setup, !raised);
    if (found.kind == TrialFailure::Kind::None)
        return std::string("every result is the reference plug-in's, and no call fails");
    if (raised && (found.at + 1 != calls.all.size() || found.call != summary.raised.call))
        return found.words + ", not the call that raised on line " +
               std::to_string(summary.raised.line);
    RecordingJudge fails = [&setup, found, raised](const TrialCalls& trial) {
        try {
            const TrialFailure f = runTrial(trial, setup, !raised);
            return sameFailure(f, found) && (!raised || f.at + 1 == trial.size());
        } catch (const PluginFailure&) {
            return false;  // a trial the plug-in could not be driven in shows nothing
        }
    };
    return KeptFailure{found, std::move(fails)};
}

// A rerun's finding in words without the drive it names first (a trial's
// file, "in \"the calls of NAME\": " or ", "): "\"CHECK\" failed: WORDS".
std::string findingWords(const validation::RerunFinding& f) {
    std::string words = f.finding;
    if (words.rfind("in \"", 0) == 0) {
        const std::size_t end = words.find('"', 4);
        if (end != std::string::npos && end + 2 < words.size() &&
            (words[end + 1] == ':' || words[end + 1] == ',') && words[end + 2] == ' ')
            words.erase(0, end + 3);
    }
    return "\"" + f.check + "\" failed: " + words;
}

// A saved finding's failure: the check it names standing against the same
// call when the calls are made again by the validator's rerun; a reason in
// words when the whole file's calls no longer show it.
std::variant<KeptFailure, std::string> findingOf(const Calls& calls, FindingTrials& trials) {
    Kept all(calls.parts.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    const std::optional<validation::RerunFinding> whole = trials.standing(calls.trial(all));
    if (!whole) return std::string("its calls made again no longer fail the check it names");
    TrialFailure found;
    found.kind = TrialFailure::Kind::Fault;
    found.at = calls.all.size() - 1;  // the finding's call is found by the passes
    found.words = findingWords(*whole);
    const std::string check = whole->check;
    const std::string call = whole->call;
    RecordingJudge fails = [&trials, check, call](const TrialCalls& trial) {
        try {
            const std::optional<validation::RerunFinding> f = trials.standing(trial);
            return f && f->check == check && f->call == call;
        } catch (const PluginFailure&) {
            return false;  // a trial the plug-in could not be driven in shows nothing
        }
    };
    return KeptFailure{found, std::move(fails)};
}

std::string plural(std::size_t n, const char* one) {
    return std::to_string(n) + ' ' + one + (n == 1 ? "" : "s");
}

// The smallest calls of a saved finding written under its header, with this
// shrink's lines and the command that reruns it, the calls made into a fresh
// load of the DLL, whose results the lines get; the finding as the smallest
// calls show it, said.
int writeFinding(const Request& request, const std::string& plugin, const RecordingSummary& summary,
                 FindingTrials& findings, const TrialCalls& smallest, std::size_t recordedCalls,
                 const TrialFailure& found, const Shrinker& shrinker, std::ostream& out) {
    std::string shows = found.words;
    try {
        if (const std::optional<validation::RerunFinding> f = findings.standing(smallest))
            shows = findingWords(*f);
    } catch (const PluginFailure&) {
        // Said as the whole file showed it.
    }
    const std::vector<std::string> header = shrunkHeader(
        findings.header(), shows + ", in " + plugin, request.file, recordedCalls, smallest.size(),
        request.program + " validate " + commandWord(plugin) + " --rerun " +
            commandWord(request.outPath));
    DllOptions options = request.dll;
    options.panelEntries = summary.replayPanelEntries();
    options.soundEntries = summary.replaySoundEntries();
    try {
        const std::unique_ptr<DllPort> dll = makeDllPlugin(plugin, options);
        writeCalls(request.outPath, smallest, header, summary, *dll);
    } catch (const PluginFailure& e) {
        throw std::runtime_error(plugin + ": " + e.what());
    }
    out << "simhost shrink: " << plural(smallest.size(), "call") << " of " << recordedCalls
        << " still show " << shows << " ("
        << plural(static_cast<std::size_t>(shrinker.trials()), "trial") << "); written to "
        << request.outPath << '\n';
    return shrinker.stopped() ? interruptedStatus : 0;
}

}  // namespace

int shrinkRecording(const Request& request, std::ostream& out) {
    const RecordingSummary summary = checkRecording(request.file);
    // A validator's saved finding names the DLL it was found in.
    const bool saved = validation::isSavedFinding(summary.header);
    std::string plugin = request.plugin;
    if (plugin.empty() && saved)
        plugin = ats::recording::headerValue(summary.header, validation::saved::dll).value_or("");
    if (plugin.empty())
        throw std::runtime_error(
            "shrinking a recording needs the plug-in to replay it into "
            "(--plugin DLL)");
    Calls calls = readCalls(request.file, summary);
    const std::size_t recordedCalls = calls.all.size();

    TrialSetup setup;
    setup.plugin = plugin;
    setup.dll = request.dll;
    setup.dll.panelEntries = summary.replayPanelEntries();
    setup.dll.soundEntries = summary.replaySoundEntries();
    setup.panelEntries = summary.panelEntries;
    setup.soundEntries = summary.soundEntries;
    // A saved finding's calls are judged by the validator's checks, with no
    // reference; a recording's results are made again by its reference.
    const std::string reference =
        saved ? std::string() : referenceDll(request.file, summary, request.reference, plugin);
    setup.reference = [&reference, &setup] { return referencePlugin(reference, setup.dll); };
    std::optional<FindingTrials> findings;
    if (saved) findings.emplace(summary, plugin, request.dll);

    divide(calls, calls.all.size());
    Kept all(calls.parts.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    const std::variant<KeptFailure, std::string> failure =
        saved ? findingOf(calls, *findings) : failureOf(calls, setup, summary);
    if (const std::string* why = std::get_if<std::string>(&failure)) {
        out << "simhost shrink: " << request.file
            << (saved ? " does not fail when rerun in " : " does not fail when replayed into ")
            << plugin << ": " << *why << '\n';
        return 1;
    }
    const TrialFailure& found = std::get<KeptFailure>(failure).found;
    const RecordingJudge& fails = std::get<KeptFailure>(failure).fails;

    // 1. Nothing after the failing call.
    {
        const TrialCalls whole = calls.trial(all);
        divide(calls, static_cast<std::size_t>(whole[found.at] - calls.all.data()) + 1);
    }
    Kept kept(calls.parts.size());
    std::iota(kept.begin(), kept.end(), std::size_t{0});

    std::size_t told = 0;
    std::int64_t trialsTold = -1;
    Options options;
    options.jobs = request.jobs;
    options.stop = [] { return stopRequested(); };
    options.progress = [&](const Progress& p) {
        const std::size_t now = calls.needed.size() + p.size;
        if (!request.quiet && now != told && p.trials != trialsTold) {
            out << "simhost shrink: " << plural(static_cast<std::size_t>(p.trials), "trial") << ", "
                << plural(now, "call") << " now, still " << found.words << '\n';
            out.flush();
        }
        told = now;
        trialsTold = p.trials;
        if (request.progress) request.progress(p);
    };
    Shrinker shrinker(options);
    const Judge judge = [&](const Kept& k) { return fails(calls.trial(k)); };
    kept = shrinker.cutEnds(std::move(kept), judge);
    if (!shrinker.stopped()) kept = shrinker.removeParts(std::move(kept), judge);

    // 4. The clock: every step from one frame to the next cut to the
    // shortest that all can be cut to with the failure kept.
    if (!shrinker.stopped()) {
        const TrialCalls trial = calls.trial(kept);
        std::vector<TrialCall> shortened;
        for (const TrialCall* c : trial) shortened.push_back(*c);
        const auto withSteps = [&](std::int64_t most) {
            std::vector<TrialCall> tried = shortened;
            std::optional<std::int32_t> was;  // the frame before's clock, as recorded
            std::int32_t now = 0;             // and as tried
            for (TrialCall& c : tried) {
                if (c.call != Call::Elapse) continue;
                const std::int32_t recorded = c.state.time;
                if (was) {
                    const std::int64_t step = ats::binding::wrappingSub(recorded, *was);
                    now = ats::binding::wrappingAdd(
                        now, static_cast<std::int32_t>(step > most ? most : step));
                    c.state.time = now;
                } else {
                    now = recorded;
                }
                was = recorded;
            }
            return tried;
        };
        std::int64_t longest = 0;
        std::optional<std::int32_t> was;
        for (const TrialCall& c : shortened) {
            if (c.call != Call::Elapse) continue;
            if (was)
                longest =
                    std::max<std::int64_t>(longest, ats::binding::wrappingSub(c.state.time, *was));
            was = c.state.time;
        }
        const auto failsWith = [&](std::int64_t most) {
            const std::vector<TrialCall> tried = withSteps(most);
            TrialCalls t;
            for (const TrialCall& c : tried) t.push_back(&c);
            return fails(t);
        };
        if (longest > 1) {
            const std::int64_t most = shrinker.lowest(1, longest, failsWith);
            if (most < longest) shortened = withSteps(most);
        }
        calls.all = std::move(shortened);
        divide(calls, calls.all.size());
        kept.resize(calls.parts.size());
        std::iota(kept.begin(), kept.end(), std::size_t{0});
    }
    const TrialCalls smallest = calls.trial(kept);

    if (saved)
        return writeFinding(request, plugin, summary, *findings, smallest, recordedCalls, found,
                            shrinker, out);

    const std::vector<std::string> header =
        shrunkHeader(summary.header, found.words + " when replayed into " + request.plugin,
                     request.file, recordedCalls, smallest.size(),
                     request.program + " replay " + commandWord(request.outPath) + " --plugin " +
                         commandWord(request.plugin));
    // The file: the smallest calls made into the reference through a
    // recording port, which writes its results; a call that raised is made
    // into a stand-in that raises as it did, so that its line ends so.
    {
        OutputFile file(request.outPath, "shrunk recording");
        std::unique_ptr<PluginPort> made = referencePlugin(reference, setup.dll);
        RaisingPort raising(*made);
        std::unique_ptr<PluginPort> recording =
            makeRecordingPort(raising, file.stream(), summary.panelEntries, summary.soundEntries,
                              ats::recording::latestVersion, Flushing::WhenFull, header);
        TrialHost host(*recording, setup.dll.panelEntries, setup.dll.soundEntries,
                       summary.panelEntries);
        for (std::size_t i = 0; i < smallest.size(); ++i) {
            if (calls.lastNeeded && i + 1 == smallest.size())
                raising.raise = FailedCall{static_cast<std::uint32_t>(smallest[i]->call), 0,
                                           summary.raised.code, summary.raised.what};
            try {
                host.make(*smallest[i]);
            } catch (const PluginFailure&) {
                if (!raising.raise) throw;
            }
        }
        recording.reset();
        file.done();
    }
    out << "simhost shrink: " << plural(smallest.size(), "call") << " of " << recordedCalls
        << " still show " << found.words << " ("
        << plural(static_cast<std::size_t>(shrinker.trials()), "trial") << "); written to "
        << request.outPath << '\n';
    return shrinker.stopped() ? interruptedStatus : 0;
}

}  // namespace simhost::shrink
