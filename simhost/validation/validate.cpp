// simhost validate (validation.h): validate(), a validation, each drive made in a fresh
// process and judged by the checks of its families.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include "simhost/text/utf8.h"
#include "simhost/validation/answers.h"
#include "simhost/validation/budget.h"
#include "simhost/validation/calls.h"
#include "simhost/validation/checks.h"
#include "simhost/validation/drives.h"
#include "simhost/validation/loading.h"
#include "simhost/validation/state.h"
#include "simhost/validation/timing.h"
#include "simhost/validation/unloading.h"
#include "simhost/validation/validation.h"

namespace simhost::validation {

namespace {

namespace fs = std::filesystem;

// How a drive is loaded: once, as a plain process leaves memory, or first
// of two, with uninitialised memory zeroed; second, filled otherwise; or
// again as the first, only to see whether the second's difference was the
// fill's, judged no further.
enum class Load { Plain, Filled, Unjudged };

// An empty folder of its own in the temporary folder while it lasts, then
// removed with whatever the plug-in left in it; the folder this process
// started in when no temporary folder can be made.
class EmptyFolder {
  public:
    EmptyFolder() {
        std::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        if (ec) return;
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            char name[48];
            std::snprintf(name, sizeof name, "%s%08x%08x", prefix, random(), random());
            if (fs::create_directory(temp / name, ec) && !ec) {
                path_ = temp / name;
                return;
            }
        }
    }
    ~EmptyFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    EmptyFolder(const EmptyFolder&) = delete;
    EmptyFolder& operator=(const EmptyFolder&) = delete;
    std::string path() const { return path_.empty() ? std::string() : utf8Path(path_); }
    // What a process left in the folder at path, removed, so that the next
    // process starts in an empty one too: only in such a folder of its own.
    static void empty(const std::string& path) {
        std::error_code ec;
        const fs::path folder = filePath(path);
        if (path.empty() || utf8Path(folder.filename()).rfind(prefix, 0) != 0) return;
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
            std::error_code each;
            fs::remove_all(e.path(), each);
        }
    }

  private:
    static constexpr const char* prefix = "simhost-validate-";
    fs::path path_;
};

// One drive in a fresh process, loaded so, and the checks of what it did: on
// the first load, what loading did and the version. Its frames, or none when
// the plug-in failed. Its time goes to the checks it is read for (SameTwice's
// when it is made twice, and alone when it is unjudged); a measured drive's
// measures go to timed, when given, unjudged.
std::optional<std::vector<Frame>> makeDrive(Context& x, const Made& m, int length,
                                            bool forSameTwice, Load load = Load::Plain,
                                            MannersReport* timed = nullptr) {
    const Stopwatch took;
    std::optional<std::vector<Frame>> frames;
    CallNotes notes;
    DllOptions options = x.options.dllOptions;
    EmptyFolder::empty(options.workingDirectory);
    // Zeros as well where a drive is made again in its process: what the
    // first made left on the stack is then not read as the second's answer
    // (uninitialised memory is SameTwice's to find).
    if (forSameTwice || m.reload) options.uninitialisedFill = firstLoadFill;
    if (load == Load::Filled) options.uninitialisedFill = secondLoadFill;
    // A write past Elapse's result is WithinResult's finding: the drive goes on.
    options.pastResultNoted = true;
    if (load == Load::Unjudged) {
        try {
            const std::unique_ptr<DllPort> plugin = makeDllPlugin(x.options.dll, options);
            Driver d(*plugin, options, notes);
            m.run(d, length);
            frames = d.frames();
        } catch (const PluginFailure& e) {
            throwIfUnusable(e);
        }
        x.spent({SameTwice}, took.seconds());
        return frames;
    }
    try {
        const std::unique_ptr<DllPort> plugin = makeDllPlugin(x.options.dll, options);
        if (!x.loadingSeen) {
            x.loadingSeen = true;
            checkLoading(x, *plugin);
            checkVersion(x, *plugin);
            x.spent({LoaderLock, Version}, took.seconds());
        }
        Driver d(*plugin, x.options.dllOptions, notes);
        const Stopwatch driving;
        m.run(d, length);
        x.framesSeconds += driving.seconds();
        x.framesMade += static_cast<std::int64_t>(d.frames().size());
        checkNotes(x, m.name, plugin->notes(), m.measured);
        checkInRange(x, m.name, d.frames());
        ++x.judged[InRange];
        if (m.measured) {
            const MannersReport r = plugin->manners();
            if (timed != nullptr) {
                *timed = r;
            } else {
                checkRealTime(x, r, m.name);
            }
        }
        frames = d.frames();
        const bool going = !m.reload || checkLoadAgain(x, m, *plugin, d.frames());
        if (going) checkUnload(x, m.name, *plugin);
    } catch (const PluginFailure& e) {
        throwIfUnusable(e);
        checkFailure(x, e, m.name, notes);
    }
    const double seconds = took.seconds();
    x.spent(everyProcess, seconds);
    x.spent({NoException, WithinResult, KeepsState, KeepsShared, ShowsNoWindow, InRange, Unloads,
             NoFiles},
            seconds);
    if (forSameTwice) x.spent({SameTwice}, seconds);
    if (m.reload) x.spent({Reloads}, seconds);
    if (m.measured) x.spent({NoLeaks, InFrameTime, RealTime}, seconds);
    return frames;
}

// A measured drive, for RealTime and InFrameTime: made again after a fresh
// load when some frame took longer than a simulator's, to tell the
// plug-in's work from the machine's.
void measureDrive(Context& x, const Made& m) {
    MannersReport first;
    const std::optional<std::vector<Frame>> frames = makeDrive(x, m, 0, false, Load::Plain, &first);
    if (!frames) return;
    checkRealTime(x, first, m.name);
    ++x.judged[RealTime];
    ++x.judged[InFrameTime];
    if (first.overBudget == 0) return checkFrameTime(x, m.name, *frames, first, nullptr);
    Made again = m;
    MannersReport second;
    Context scratch{x.options};  // what the drive finds again is found already
    scratch.loadingSeen = true;
    const bool made = makeDrive(scratch, again, 0, false, Load::Plain, &second).has_value();
    checkFrameTime(x, m.name, *frames, first, made ? &second : nullptr);
    // What the drive found only the second time, a crash that came then, is
    // a finding all the same.
    for (std::size_t c = 0; c < std::size(checks); ++c) {
        const CheckResult& r = scratch.results[c];
        for (const std::string& f : r.found) {
            const std::vector<std::string>& had = x.results[c].found;
            if (std::find(had.begin(), had.end(), f) == had.end()) x.find(Check(c), f);
        }
        x.results[c].seconds += r.seconds;
    }
}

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
                                  std::vector<std::string>* notes) {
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
    // Each drive in a fresh process, while the DLL loads; those made twice
    // again after a fresh load.
    const bool twice = o.strictness >= checks[SameTwice].strictness;
    std::vector<std::string> said;
    std::optional<int> randomEach;  // the frames of every drive of random calls
    std::vector<std::string> leftOut;
    for (const Made& m : drivesFor(o)) {
        if (x.failed(Loads)) break;
        const bool again = m.twice && twice;
        if (m.frames > 0 && !randomEach) randomEach = randomLength(x, m.frames, said);
        const int length = m.frames > 0 ? *randomEach : 0;
        if (nothingMore(x, m, again)) {
            leftOut.push_back(m.name);
            continue;
        }
        if (m.measured) {
            measureDrive(x, m);
            continue;
        }
        const std::optional<std::vector<Frame>> first = makeDrive(x, m, length, again);
        if (!again || !first) continue;
        if (nothingMore(x, m, true)) {
            leftOut.push_back(m.name + " (its second load)");
            continue;
        }
        const std::optional<std::vector<Frame>> second =
            makeDrive(x, m, length, true, Load::Filled);
        if (!second) continue;
        checkSameTwice(x, m.name, *first, *second,
                       [&] { return makeDrive(x, m, length, true, Load::Unjudged); });
        ++x.judged[SameTwice];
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
        shown(r);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace simhost::validation
