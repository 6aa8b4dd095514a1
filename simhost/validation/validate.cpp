// simhost validate (validation.h): validate(), a validation, each drive made in a fresh
// process and judged by the checks of its families (making.h), and each finding's drive.
#include <array>
#include <optional>

#include "simhost/validation/budget.h"
#include "simhost/validation/checks.h"
#include "simhost/validation/drives.h"
#include "simhost/validation/loading.h"
#include "simhost/validation/making.h"
#include "simhost/validation/saved.h"
#include "simhost/validation/validation.h"

namespace simhost::validation {

namespace {

// The findings after the first, in the check's words.
std::string moreFindings(const CheckInfo& c, const CheckResult& r) {
    if (r.found.size() < 2) return "";
    const std::size_t more = r.found.size() - 1;
    return std::to_string(more) + " more " + (more == 1 ? c.one : c.many);
}

}  // namespace

std::string entryText(const Options& options, bool panel, int index) {
    std::string text = std::string(panel ? "panel" : "sound") + " entry " + std::to_string(index);
    if (options.entryNames && index >= 0) {
        const std::string name = options.entryNames(panel, index);
        if (!name.empty()) text += " (" + name + ")";
    }
    return text;
}

std::vector<CheckResult> validate(const Options& given,
                                  const std::function<void(const CheckResult&)>& shown,
                                  std::vector<std::string>* notes,
                                  std::vector<SourcedFinding>* sourced) {
    helperFor(given.dll, given.dllOptions);  // nothing can be validated without
    // Every process starts where a simulator's would: in a folder of no
    // plug-in's, here an empty one, so that a plug-in that finds its files
    // by the current directory, not by its own module's path, fails in every
    // drive, wherever its author stands.
    const EmptyFolder folder;
    Options o = given;
    o.dllOptions.workingDirectory = folder.path();
    // The helper's set-up (a new Wine prefix, the first time) is no plug-in's
    // time: it is done before the clock starts on the plug-in's first load.
    prepareHelper(o.dll, o.dllOptions);
    Context x{o};
    for (std::size_t i = 0; i < std::size(checks); ++i) x.results[i].name = nameOf(checks[i]);

    checkRuntimes(x);
    checkStackBytes(x);
    // With sourced, each finding's drive, by its check (an index in made, or
    // -1 for none), and the calls of each drive that found something.
    x.keepCalls = sourced != nullptr;
    const std::vector<Made> made = drivesFor(o);
    std::array<std::vector<int>, std::size(checks)> foundBy;
    std::vector<std::string> callsOf(made.size());
    std::vector<bool> afterVersion(made.size());
    const auto foundIn = [&](int drive) {
        for (std::size_t c = 0; c < std::size(checks); ++c) {
            const int by = checks[c].drives == Drives::None ? -1 : drive;
            foundBy[c].resize(x.results[c].found.size(), by);
        }
    };
    foundIn(-1);
    // Each drive in a fresh process, while the DLL loads; those made twice
    // again after a fresh load.
    std::vector<std::string> said;
    std::optional<int> randomEach;  // the frames of every drive of random calls
    std::vector<std::string> leftOut;
    for (std::size_t k = 0; k < made.size(); ++k) {
        const Made& m = made[k];
        if (x.failed(Loads)) break;
        if (m.frames > 0 && !randomEach) randomEach = randomLength(x, m.frames, said);
        x.keptCalls.reset();
        makeMade(x, m, m.frames > 0 ? *randomEach : 0, leftOut);
        if (!x.keepCalls) continue;
        bool found = false;
        for (std::size_t c = 0; c < std::size(checks); ++c)
            found = found || x.results[c].found.size() > foundBy[c].size();
        if (found) callsOf[k] = x.keptCalls.value_or("");
        afterVersion[k] = x.keptAfterVersion;
        foundIn(static_cast<int>(k));
    }

    // Judged only from drives that reached them.
    if (x.unloads == 0) x.skip(Unloads, "no sequence reached its end to be unloaded");
    if (!x.reloaded) {
        x.skip(Reloads,
               "the sequence to load again ended before its answers after Load again were known");
    }
    if (!leftOut.empty()) {
        std::string names;
        for (const std::string& n : leftOut) names += (names.empty() ? "\"" : ", \"") + n + "\"";
        said.push_back(std::to_string(leftOut.size()) +
                       (leftOut.size() == 1
                            ? " load of a drive was left out, as every check it is"
                            : " loads of drives were left out, as every check they are") +
                       " read for had failed already: " + names);
    }
    if (notes != nullptr) *notes = said;

    std::vector<CheckResult> out;
    const bool loaded = !x.failed(Loads);
    for (std::size_t i = 0; i < std::size(checks); ++i) {
        if (checks[i].strictness > o.strictness) continue;
        CheckResult r = x.results[i];
        if (!loaded && i != Loads) {
            r.outcome = Outcome::Skipped;
            r.finding = "the DLL does not load";
            r.found.clear();
            r.warnings.clear();
        } else if (r.outcome == Outcome::Passed && checks[i].toTheEnd && x.judged[i] == 0) {
            // Nothing to judge is no pass.
            r.outcome = Outcome::Skipped;
            r.finding =
                "no drive it is judged from came to its end; the failed checks tell what ended "
                "them";
        }
        r.more = moreFindings(checks[i], r);
        if (sourced != nullptr && r.outcome == Outcome::Failed) {
            for (std::size_t f = 0; f < r.found.size(); ++f) {
                const int by = f < foundBy[i].size() ? foundBy[i][f] : -1;
                const Made* m = by >= 0 ? &made[static_cast<std::size_t>(by)] : nullptr;
                SourcedFinding s;
                s.check = i;
                s.name = r.name;
                s.finding = r.found[f];
                if (m == nullptr) {
                    s.why =
                        "it is read from the DLL's file, the probe of its exports or its "
                        "first load, not from a drive's calls";
                } else {
                    s.drive = m->name;
                    s.making = makingOf(*m, o.strictness);
                    s.calls = callsOf[static_cast<std::size_t>(by)];
                    s.afterVersion = afterVersion[static_cast<std::size_t>(by)];
                    if (s.calls.empty()) s.why = "its drive made no call";
                }
                sourced->push_back(std::move(s));
            }
        }
        shown(r);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace simhost::validation
