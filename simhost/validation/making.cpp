// simhost validate's making of a drive (making.h).
#include "simhost/validation/making.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>

#include "simhost/recordings/recording.h"
#include "simhost/text/utf8.h"
#include "simhost/validation/answers.h"
#include "simhost/validation/budget.h"
#include "simhost/validation/calls.h"
#include "simhost/validation/loading.h"
#include "simhost/validation/state.h"
#include "simhost/validation/timing.h"
#include "simhost/validation/unloading.h"

namespace simhost::validation {

namespace {

namespace fs = std::filesystem;

// How a drive is loaded: once, as a plain process leaves memory, or first
// of two, with uninitialised memory zeroed; second, filled otherwise; or
// again as the first, only to see whether the second's difference was the
// fill's, judged no further.
enum class Load { Plain, Filled, Unjudged };

// The folder's name begins so.
constexpr const char* folderPrefix = "simhost-validate-";

}  // namespace

EmptyFolder::EmptyFolder() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return;
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, "%s%08x%08x", folderPrefix, random(), random());
        if (fs::create_directory(temp / name, ec) && !ec) {
            path_ = temp / name;
            return;
        }
    }
}

EmptyFolder::~EmptyFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string EmptyFolder::path() const {
    return path_.empty() ? std::string() : utf8Path(path_);
}

void EmptyFolder::empty(const std::string& path) {
    std::error_code ec;
    const fs::path folder = filePath(path);
    if (path.empty() || utf8Path(folder.filename()).rfind(folderPrefix, 0) != 0) return;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        std::error_code each;
        fs::remove_all(e.path(), each);
    }
}

namespace {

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
    // The drive's calls kept, when asked, from its first plain load.
    const bool keeping = x.keepCalls && load == Load::Plain && !x.keptCalls;
    std::ostringstream kept;
    std::unique_ptr<DllPort> plugin;
    std::unique_ptr<PluginPort> recorder;
    try {
        plugin = makeDllPlugin(x.options.dll, options);
        if (keeping) x.keptAfterVersion = !x.loadingSeen;
        if (!x.loadingSeen) {
            x.loadingSeen = true;
            checkLoading(x, *plugin);
            checkVersion(x, *plugin);
            x.spent({LoaderLock, Version}, took.seconds());
        }
        if (keeping) {
            recorder = makeRecordingPort(*plugin, kept, x.options.dllOptions.panelEntries,
                                         x.options.dllOptions.soundEntries,
                                         ats::recording::latestVersion, Flushing::WhenFull);
        }
        Driver d(*plugin, x.options.dllOptions, notes, recorder.get());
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
    if (keeping) {
        recorder.reset();  // what it holds goes out
        x.keptCalls = kept.str();
    }
    plugin.reset();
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

}  // namespace

void makeMade(Context& x, const Made& m, int length, std::vector<std::string>& leftOut) {
    const bool again = m.twice && x.options.strictness >= checks[SameTwice].strictness;
    if (nothingMore(x, m, again)) {
        leftOut.push_back(m.name);
        return;
    }
    if (m.measured) return measureDrive(x, m);
    const std::optional<std::vector<Frame>> first = makeDrive(x, m, length, again);
    if (!again || !first) return;
    if (nothingMore(x, m, true)) {
        leftOut.push_back(m.name + " (its second load)");
        return;
    }
    const std::optional<std::vector<Frame>> second = makeDrive(x, m, length, true, Load::Filled);
    if (!second) return;
    checkSameTwice(x, m.name, *first, *second,
                   [&] { return makeDrive(x, m, length, true, Load::Unjudged); });
    ++x.judged[SameTwice];
}

}  // namespace simhost::validation
