// The simhost command line (cli.h): the options of each command, parsed, and
// the command run.
#include "simhost/cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "host/cab_layout.h"
#include "loading/host_arrays.h"
#include "recording/format.h"
#include "recording/reader.h"
#include "simhost/cab/cab_file.h"
#include "simhost/live/drive.h"
#include "simhost/outputs/output_file.h"
#include "simhost/outputs/report.h"
#include "simhost/outputs/run_outputs.h"
#include "simhost/outputs/wording.h"
#include "simhost/port/builtin_plugin.h"
#include "simhost/recordings/origin.h"
#include "simhost/recordings/reader.h"
#include "simhost/recordings/recording.h"
#include "simhost/recordings/recording_file.h"
#include "simhost/scenario/scenario_file.h"
#include "simhost/shrink/shrink.h"
#include "simhost/suite/suite.h"
#include "simhost/text/format.h"
#include "simhost/text/utf8.h"
#include "simhost/transport/dll/pe_header.h"
#include "simhost/transport/dll_port.h"
#include "simhost/validation/report.h"
#include "simhost/validation/saved.h"

namespace simhost {

namespace {

namespace fs = std::filesystem;

// What went wrong outside the scenario and the plug-in: exit status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The options of a command: its input file, the outputs it writes and how it
// drives the plug-in.
struct Options {
    std::string scenario;      // the scenario a run drives
    std::string recording;     // the recording a replay plays
    std::string recordTo;      // --record: where a run writes its calls
    std::string saveScenario;  // --save-scenario: where a drive writes its scenario
    std::string csv;
    std::string plot;
    std::string html;
    // Empty stands for the built-in plug-in. When --plugin is not given, run() and drive() fill
    // this in from the scenario and replay() from the recording's header, so code that asks
    // pluginName() or opens the plug-in has to come after that.
    std::string plugin;
    std::string cab;  // --cab: the plug-in's cab description
    // When set, this one path is taken for the helpers of both editions, ahead of the search in
    // dllOptions().
    std::string helper;
    int timeoutMs = 10000;
    int stopGraceMs = -1;  // DllOptions::stopGraceMs: a drive gives a hanging call up at Ctrl-C
    bool quiet = false;
    bool verbose = false;
    bool progress = true;  // a progress line on a terminal
};

// How a run or a replay ended, for the suite: its first failure and line, the
// failures after it, and the plug-in it ran with, once that is known.
struct Verdict {
    // Stays empty when nothing failed. run() and replay() also fill in the plug-in before most of
    // what can throw, so that a verdict left half filled by an exception still names it.
    std::string problem;
    int line = 0;
    std::vector<std::string> more;
    std::string plugin;
};

// The outputs a run, a replay or a drive writes besides the log.
OutputPaths outputPaths(const Options& o) {
    OutputPaths paths;
    paths.csv = o.csv;
    paths.plot = o.plot;
    paths.html = o.html;
    paths.progress = o.progress;
    return paths;
}

// Two outputs in one file would be neither.
void checkDistinct(const Options& o) {
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--csv", &o.csv},
        {"--plot", &o.plot},
        {"--html", &o.html},
        {"--record", &o.recordTo},
        {"--save-scenario", &o.saveScenario}};
    // Each pair is compared once. This has to run before an output is opened, as opening the
    // second would already touch the first.
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            const std::string& nameA = *outputs[i].second;
            const std::string& nameB = *outputs[j].second;
            // An empty name is an option that was not given, and two of those are no clash.
            if (nameA.empty() || nameB.empty()) continue;
            const fs::path a = filePath(nameA);
            const fs::path b = filePath(nameB);
            std::error_code ec;
            // The first comparison works for files that do not exist yet: "out/a.csv" and
            // "out/../out/a.csv" come to the same path. The second is for files that both exist
            // under different names, such as two hard links, which no comparison of paths would
            // show.
            const bool same = fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) ||
                              (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec));
            if (same) {
                throw UsageError(std::string(outputs[i].first) + " and " + outputs[j].first +
                                 " name the same file, " + nameA);
            }
        }
    }
}

// How the DLL named by --plugin is driven.
DllOptions dllOptions(const Options& o, int panelEntries, int soundEntries,
                      const CliDefaults& defaults) {
    DllOptions options;
#ifdef _WIN32
    // The program itself, for the DLLs of its edition (main.cpp).
    options.helper32 = defaults.helper32;
    options.helper64 = defaults.helper64;
#else
    // The helpers beside the DLL, else the build's; --helper names the one to use.
    auto helper = [&](const char* name, const std::string& fallback) {
        // The order is --helper, then a helper of the expected name in the DLL's folder, then the
        // one in defaults. The DLL's folder comes from o.plugin, so that must be settled before
        // this is called.
        if (!o.helper.empty()) return o.helper;
        const fs::path beside = filePath(o.plugin).parent_path() / name;
        return fs::exists(beside) ? utf8Path(beside) : fallback;
    };
    options.helper32 = helper(helper32File, defaults.helper32);
    options.helper64 = helper(helper64File, defaults.helper64);
#endif
    options.timeoutMs = o.timeoutMs;
    // Copied as it stands now. drive() changes o.stopGraceMs before it opens the plug-in for this
    // reason.
    options.stopGraceMs = o.stopGraceMs;
    options.panelEntries = panelEntries;
    options.soundEntries = soundEntries;
    return options;
}

// The plug-in a command drives: the DLL that --plugin names, else our ATS
// built in, whose own word on its brake the log takes.
struct DrivenPlugin {
    std::unique_ptr<DllPort> dll;
    std::unique_ptr<BuiltInPlugin> builtIn;
    // Exactly one of the two pointers is set, by openPlugin(); a DrivenPlugin made without it
    // would dereference null here. The port belongs to this object, so the object must outlive
    // each recording and run that was handed the reference.
    PluginPort& port() { return dll ? static_cast<PluginPort&>(*dll) : *builtIn; }
};
DrivenPlugin openPlugin(Options& o, int panelEntries, int soundEntries,
                        const CliDefaults& defaults) {
    DrivenPlugin plugin;
    // The array sizes go to a DLL only. The built-in plug-in takes none here, which is why
    // checkBuiltInArrays() compares them beforehand.
    if (o.plugin.empty()) {
        plugin.builtIn = std::make_unique<BuiltInPlugin>();
    } else {
        plugin.dll = makeDllPlugin(o.plugin, dllOptions(o, panelEntries, soundEntries, defaults));
    }
    return plugin;
}

// The program's own file name, as its help and messages name it: argv[0]'s
// last part ("simhost", "simhost.exe", "simhost64.exe"), or "simhost".
std::string programName(const std::string& argv0) {
    // Both separators are looked for on every system. "bin/simhost" gives "simhost", and "bin/",
    // with nothing after the slash, falls back to the same name.
    const std::size_t slash = argv0.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
    return name.empty() ? "simhost" : name;
}

// A path written with '/' as this system writes it: with '\\' on Windows.
std::string ownSystemPath(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// Text joined by appending.
template <class... Parts>
std::string join(const Parts&... parts) {
    // Takes any mix of std::string and literals, since each part needs only to be something that
    // append() accepts. The comma fold appends them from left to right.
    std::string out;
    (out.append(parts), ...);
    return out;
}

std::string pluginName(const Options& o) {
    return o.plugin.empty() ? builtInPluginName : o.plugin;
}

// Our own plug-in, known by its version resource: the product's name, and
// the file it was built as.
bool isOurPlugin(const std::string& path) {
    // Goes by what the DLL says of itself and not by its name on disk, so a renamed copy still
    // counts. A file without version strings is not ours.
    const auto strings = dllVersionStrings(path);
    return strings && strings->productName == ATS_PRODUCT_NAME &&
           (strings->originalFilename == ATS_PLUGIN32_FILE ||
            strings->originalFilename == ATS_PLUGIN64_FILE);
}

// The edition of the plug-in driven, in the words of a recording's header.
std::string pluginEdition(const Options& o) {
    namespace header = ats::recording::header;
    if (o.plugin.empty()) return std::string(header::editionBuiltIn);
    // Only Win64 is told apart; each other answer of dllEdition() is written as the 32-bit
    // edition.
    return std::string(dllEdition(o.plugin) == DllEdition::Win64 ? header::edition64
                                                                 : header::edition32);
}

// The header of a run's recording: the plug-in driven, its edition, and the
// cab description's file, --cab's or the scenario's (when it was read from one).
std::vector<std::string> recordingHeader(const Options& o, const Scenario& scenario) {
    std::string cab = o.cab;
    std::error_code ec;
    // --cab goes first, as in chooseCab(). A cab that chooseCab() picks by default, ours or the
    // neutral one, is not named in the header, so a replay makes that choice again for itself.
    if (cab.empty() && scenario.ownCab &&
        fs::is_regular_file(filePath(scenario.ownCab->source), ec))
        cab = scenario.ownCab->source;
    return originHeader(pluginName(o), pluginEdition(o), cab);
}

// The cab a run speaks of: --cab, else the scenario's own, else our ATS's
// for the built-in plug-in and for our own DLLs, else none.
CabDescription chooseCab(const Options& o, const Scenario* scenario) {
    // The first that applies wins. A replay passes no scenario and so skips the second step. The
    // third looks at the plug-in, which means o.plugin must be final when this is called, or a
    // foreign DLL would be described with our names.
    if (!o.cab.empty()) return loadCab(o.cab);
    if (scenario != nullptr && scenario->ownCab) return *scenario->ownCab;
    if (o.plugin.empty() || isOurPlugin(o.plugin)) return atsCab();
    return neutralCab();
}

// The built-in plug-in writes the entries of our cab, which the host's
// arrays must hold.
void checkBuiltInArrays(const Options& o, const Scenario& scenario) {
    // A DLL is told its array sizes through DllOptions, so this is for the built-in plug-in alone.
    // Call it after useCab(), as the cab has a say in the size of the arrays.
    if (o.plugin.empty() && (scenario.hostPanelEntries < ats::cab::panelSize ||
                             scenario.hostSoundEntries < ats::cab::soundSize)) {
        throw UsageError(scenario.file + ": the built-in plug-in writes " +
                         std::to_string(ats::cab::panelSize) + " panel and " +
                         std::to_string(ats::cab::soundSize) +
                         " sound entries, and the host's arrays hold " +
                         std::to_string(scenario.hostPanelEntries) + " and " +
                         std::to_string(scenario.hostSoundEntries));
    }
}

int run(Options& o, const CliDefaults& defaults, std::ostream& out, Verdict& verdict) {
    Scenario scenario = loadScenario(o.scenario);
    // The scenario's own plug-in, unless --plugin names another.
    if (o.plugin.empty()) o.plugin = scenario.plugin;
    // Set at once after the choice, so that an exception from any step below leaves the verdict
    // with the plug-in's name for the suite.
    verdict.plugin = pluginName(o);
    // The order from here on is fixed: the cab settles the arrays and the names, the two checks
    // follow while nothing has been opened, and only then come the plug-in and the output files.
    useCab(scenario, chooseCab(o, &scenario));
    checkDistinct(o);
    checkBuiltInArrays(o, scenario);
    DrivenPlugin plugin =
        openPlugin(o, scenario.hostPanelEntries, scenario.hostSoundEntries, defaults);
    // A recorded run goes call by call, through the recording.
    RecordingFile recording(o.recordTo, plugin.port(), scenario, Flushing::WhenFull,
                            recordingHeader(o, scenario));

    // The log and the outputs listen to the run and are told of its events as it goes, so both
    // have to be in place before runScenario() or runWhole() begins.
    Listeners listeners;
    // The last argument is null when a DLL is driven.
    EventLog log(out, scenario, o.verbose, o.quiet, plugin.builtIn.get());
    listeners.add(log);
    RunOutputs outputs(outputPaths(o), scenario, listeners);
    // A DLL's run is made next to it, unless it is recorded.
    const RunResult result = recording.on() ? runScenario(scenario, recording.port(), listeners)
                             : plugin.dll   ? plugin.dll->runWhole(scenario, listeners)
                                            : runScenario(scenario, plugin.port(), listeners);
    // The progress line and the summary may share a terminal, so the first is ended before the
    // second is printed.
    outputs.endProgress();
    log.summary(result, pluginName(o));
    recording.done(out);
    outputs.finish(out);
    // The verdict is for the suite, which shows one failure as the headline and the rest after it.
    // Three failures give one problem with its line and two entries in more.
    if (!result.failures.empty()) {
        verdict.problem = describeFailure(result.failures.front(), scenario.file, scenario.cab);
        verdict.line = result.failures.front().line;
        for (std::size_t i = 1; i < result.failures.size(); ++i)
            verdict.more.push_back(
                describeFailure(result.failures[i], scenario.file, scenario.cab));
    }
    // An interruption is looked at first, so a run stopped by Ctrl-C gives its own status even
    // when an expectation had already failed.
    if (stopRequested()) return interruptedStatus;
    return result.failures.empty() ? 0 : 1;
}

// The plug-in as a drive's page names it: its file, edition and version.
live::DrivenPluginWords drivenPluginWords(const Options& o) {
    live::DrivenPluginWords w;
    // The built-in plug-in has no file of its own, so path stays empty and the version is
    // simhost's.
    if (o.plugin.empty()) {
        w.file = pluginName(o);
        w.edition = pluginEdition(o);
        w.version = SIMHOST_VERSION;
        return w;
    }
    w.path = o.plugin;
    w.file = utf8Path(filePath(o.plugin).filename());
    w.edition = pluginEdition(o);
    // A DLL without version strings leaves the version empty.
    if (const auto strings = dllVersionStrings(o.plugin)) w.version = strings->fileVersion;
    return w;
}

int drive(Options& o, int port, bool startAtOnce, const CliDefaults& defaults, std::ostream& out) {
    // Prepared inside a lambda so that the scenario is constant from here on. The lambda also
    // fills in o.plugin on the way, and the lines below depend on that.
    const Scenario scenario = [&] {
        Scenario s = loadScenario(o.scenario);
        if (o.plugin.empty()) o.plugin = s.plugin;
        useCab(s, chooseCab(o, &s));
        return s;
    }();
    checkDistinct(o);
    checkBuiltInArrays(o, scenario);
    live::DriveOptions options;
    options.port = port;
    options.startAtOnce = startAtOnce;
    options.sounds = live::soundFiles(scenario.cab);
    // One Ctrl-C ends a drive whose plug-in hangs in a call.
    o.stopGraceMs = live::stopGraceMs;
    DrivenPlugin plugin =
        openPlugin(o, scenario.hostPanelEntries, scenario.hostSoundEntries, defaults);
    options.plugin = drivenPluginWords(o);
    RecordingFile recording(o.recordTo, plugin.port(), scenario, Flushing::EachFrame,
                            recordingHeader(o, scenario));
    std::unique_ptr<OutputFile> scenarioFile;
    if (!o.saveScenario.empty())
        scenarioFile = std::make_unique<OutputFile>(o.saveScenario, "scenario");

    // What the log and the outputs tell: the drive, without the scenario's
    // expectations and end.
    Scenario driven = scenario;
    driven.expectations.clear();
    driven.end = End{};
    Listeners listeners;
    EventLog log(out, driven, o.verbose, o.quiet, plugin.builtIn.get());
    listeners.add(log);
    o.progress = false;
    RunOutputs outputs(outputPaths(o), driven, listeners);
    // Flushed line by line: when the output goes to a pipe it is buffered, and a script waiting
    // for a line would otherwise not see it while the drive goes on.
    options.say = [&](const std::string& line) {
        out << "simhost: " << line << '\n';
        out.flush();
    };
    // Unlike run(), this goes through recording.port() whether or not --record was given.
    const live::DriveRecord record = live::drive(scenario, recording.port(), listeners, options);
    // Said at once, above what is written after it.
    if (record.interrupted) {
        options.say("the drive was interrupted (Ctrl-C)" +
                    (record.last ? " on frame " + std::to_string(record.last->index) + " at " +
                                       formatClock(record.last->clock)
                                 : std::string()) +
                    "; the outputs are written up to there");
    }
    // A drive that ended in a fault gets no summary, but the recording, the scenario and the other
    // outputs are still written below.
    if (record.fault.empty()) log.summary(record.result, pluginName(o));
    recording.done(out);
    if (scenarioFile) {
        // Made from the original scenario and not from the stripped copy, together with what the
        // drive recorded.
        Scenario saved = live::scenarioOfDrive(scenario, record);
        saved.plugin = o.plugin;  // the plug-in driven, --plugin's or the scenario's
        // The cab driven with, --cab's or the scenario's.
        if (!o.cab.empty() || scenario.ownCab) saved.ownCab = scenario.cab;
        saved.file = o.saveScenario;  // where the plug-in's path is written from
        scenarioFile->stream() << writeScenario(saved);
        scenarioFile->done();
        out << "  scenario written to " << o.saveScenario << '\n';
    }
    outputs.finish(out);
    // Thrown only now, after every output is finished, so that a plug-in's failure costs none of
    // the files. parseAndRun() turns it into a message and status 2.
    if (!record.fault.empty()) throw UsageError(record.fault);
    return record.interrupted ? interruptedStatus : 0;
}

// The plug-in and cab of a replay without --plugin or --cab: those the
// recording's header names (origin.h), where found; a plug-in named and not
// found stops it, the verdict naming it. Returns the origin, for the log.
RecordingOrigin useRecordingOrigin(Options& o, const RecordingSummary& recorded, Verdict& verdict) {
    const RecordingOrigin origin = findRecordingOrigin(o.recording, recorded.header);
    // Three cases: --plugin was given and stands; the recording was made with the built-in
    // plug-in, and o.plugin stays empty to mean just that; or the header names a DLL, which must
    // have been found.
    if (o.plugin.empty() && !origin.builtIn) {
        if (origin.plugin.found.empty()) {
            // The name goes into the verdict before the throw, so that a suite can say which
            // plug-in its file was missing.
            verdict.plugin = origin.plugin.named;
            throw UsageError(pluginNotFound(o.recording, origin));
        }
        o.plugin = origin.plugin.found;
    }
    // A cab that was not found is no error, unlike a plug-in: o.cab stays empty, chooseCab() goes
    // on to its defaults, and tellOrigin() says so in the log.
    if (o.cab.empty()) o.cab = origin.cab.found;
    verdict.plugin = pluginName(o);
    return origin;
}

// The log's line of the plug-in a recording was made with: its file,
// edition and the version it gave; and of a cab it names that is not used.
void tellOrigin(std::ostream& out, const Options& o, const RecordingSummary& recorded,
                const RecordingOrigin& origin) {
    // A header that names no plug-in gets no line at all, not even one about a cab.
    if (origin.plugin.named.empty()) return;
    out << "  recorded from " << origin.plugin.named;
    if (!origin.edition.empty()) out << " (" << origin.edition << ")";
    out << ", "
        << (recorded.pluginVersion ? "version " + std::to_string(*recorded.pluginVersion)
                                   : std::string("its version not asked"))
        << '\n';
    // Two cases share the line: the cab was not found, or it was found but --cab put another in
    // its place. If the cab found is the one in use, nothing is said.
    if (!origin.cab.named.empty() && (origin.cab.found.empty() || o.cab != origin.cab.found))
        out << "  the cab it names, " << origin.cab.named
            << (origin.cab.found.empty() ? ", is not found" : ", is not used (--cab)") << '\n';
}

int replay(Options& o, const CliDefaults& defaults, std::ostream& out, Verdict& verdict) {
    verdict.plugin = pluginName(o);
    checkDistinct(o);
    // The recording is gone through once before the replay proper. That pass gives what has to be
    // known before the plug-in is opened: the header, the size of the arrays and the totals that
    // the log compares with.
    const RecordingSummary recorded = checkRecording(o.recording);
    const RecordingOrigin origin = useRecordingOrigin(o, recorded, verdict);
    // The sizes come from the recording and not from a cab, so that the plug-in gets arrays like
    // those it was recorded with.
    DrivenPlugin plugin =
        openPlugin(o, recorded.replayPanelEntries(), recorded.replaySoundEntries(), defaults);

    Scenario scenario = replayScenario(o.recording, recorded);
    // No scenario is passed, since the one made from the recording has no cab of its own to offer.
    // useCab() may change the array sizes, which is why they are set again after it.
    useCab(scenario, chooseCab(o, nullptr));
    // The arrays as the replay hands them over, whatever the cab says.
    scenario.hostPanelEntries = recorded.replayPanelEntries();
    scenario.hostSoundEntries = recorded.replaySoundEntries();
    Listeners listeners;
    EventLog log(out, scenario, o.verbose, o.quiet, plugin.builtIn.get());
    listeners.add(log);
    RunOutputs outputs(outputPaths(o), scenario, listeners);
    const ReplayResult result =
        replayRecording(o.recording, recorded, plugin.port(), listeners, out, scenario.cab);
    outputs.endProgress();
    const std::string firstDifference =
        result.differences.empty() ? std::string() : result.differences.front();
    if (result.diverged) {
        // Every difference of the frame, on the page.
        std::string all;
        // The differences of the frame are joined with "; ", so two of them, a and b, read
        // "diverged: a; b". The console's verdict further down takes only the first.
        for (const std::string& d : result.differences) all += (all.empty() ? "" : "; ") + d;
        // The mark has to be set before outputs.finish() writes the page.
        outputs.markDivergence(result.divergedFrame,
                               "diverged: " + (all.empty() ? std::string("a call") : all));
    }
    out << "--- replay (" << pluginName(o) << ")\n";
    tellOrigin(out, o, recorded, origin);
    out << "  " << result.calls << " of " << recorded.calls << " calls and " << result.frames
        << " of " << recorded.frames << " frames replayed: "
        << (result.diverged      ? "DIVERGED"
            : result.interrupted ? "INTERRUPTED (Ctrl-C) there"
                                 : "every result and entry as recorded")
        << '\n';
    // A replay that stopped early did not reach the end of the recording, so how the recording
    // ends is neither printed nor judged.
    const bool stopped = result.diverged || result.interrupted;
    const std::optional<RecordingEnd> end = stopped ? std::nullopt : recordingEnd(recorded);
    if (end) out << "  " << end->sentence << end->logRest << '\n';
    outputs.finish(out);
    // The verdict has one cause: the divergence when there is one, else a recording that itself
    // ends in a failure. In each case the line is the one in the recording.
    if (result.diverged) {
        verdict.line = result.divergedLine;
        verdict.problem = "diverged on line " + std::to_string(result.divergedLine) + ", frame " +
                          std::to_string(result.divergedFrame) + ", clock " +
                          formatClock(result.divergedClock) +
                          (firstDifference.empty() ? "" : ": " + firstDifference);
    } else if (end && end->fails) {
        verdict.line = end->line;
        verdict.problem = end->sentence;
    }
    if (result.interrupted) return interruptedStatus;
    // || binds tighter than ?:, so this reads (diverged or a failing end) ? 1 : 0. An interrupted
    // replay has already returned above.
    return result.diverged || (end && end->fails) ? 1 : 0;
}

// A finding that simhost validate saved, as a suite's test: its calls made
// again (validation/saved.h) on --plugin's DLL, else on the one it was saved
// from.
FileVerdict runSavedFinding(const SuiteFile& file, const Options& common,
                            const std::vector<std::string>& header, const CliDefaults& defaults) {
    // A copy, because the DLL's name may be filled in from the finding's header and must not carry
    // over to the suite's next file.
    Options o = common;
    if (o.plugin.empty())
        o.plugin = ats::recording::headerValue(header, validation::saved::dll).value_or("");
    validation::Options v;
    v.dll = o.plugin;
    // The simulator's usual sizes are only the starting point given here for the DLL.
    v.dllOptions =
        dllOptions(o, ats::binding::simulatorEntries, ats::binding::simulatorEntries, defaults);
    FileVerdict verdict;
    // An exception becomes this file's verdict instead of leaving the function, so that one
    // finding that cannot be used does not end the whole suite.
    try {
        verdict = validation::rerunVerdict(file.path, v);
    } catch (const std::exception& e) {
        verdict.status = FileVerdict::Status::Unusable;
        verdict.message = e.what();
    }
    verdict.plugin = pluginName(o);
    return verdict;
}

// One file of a suite, as `simhost FILE` or `simhost replay FILE` would run
// it, its log kept for nobody; a finding that simhost validate saved, as
// `simhost validate DLL --rerun FILE` would.
FileVerdict runSuiteFile(const SuiteFile& file, const Options& common, const std::string& pages,
                         const CliDefaults& defaults) {
    if (file.recording) {
        // Read separately from the replay, just to tell a saved finding from an ordinary
        // recording. If reading fails, header stays empty and the file goes on to replay(), whose
        // exception is then caught and reported below.
        std::optional<std::vector<std::string>> header;
        try {
            header = RecordingReader(file.path).header();
        } catch (const std::exception&) {
            // A recording that cannot be read: its replay tells why.
        }
        if (header && validation::isSavedFinding(*header))
            return runSavedFinding(file, common, *header, defaults);
    }
    // Each file gets its own copy. run() and replay() write the plug-in and the cab they chose
    // into it, and files of a suite run at the same time, so sharing one would mix up their
    // choices.
    Options o = common;
    (file.recording ? o.recording : o.scenario) = file.path;
    // With --pages, the file's cab page in the folder.
    if (!pages.empty()) {
        o.html = suitePagePath(pages, file.path);
        std::error_code ec;
        // The page keeps the file's path under the folder, so there may be several levels to make.
        // Folders that exist already are no error.
        fs::create_directories(filePath(o.html).parent_path(), ec);
    }
    // The log has to go somewhere, and with several files at once it cannot go to the suite's own
    // output. What matters of it comes back through verdict.
    std::ostringstream log;
    Verdict verdict;
    FileVerdict v;
    try {
        const int status =
            file.recording ? replay(o, defaults, log, verdict) : run(o, defaults, log, verdict);
        // A command's status 0 is a pass and any other returned status a failure. What would be
        // status 2 on the command line does not arrive here as a number but as an exception, and
        // becomes Unusable below.
        v.status = status == 0 ? FileVerdict::Status::Passed : FileVerdict::Status::Failed;
        v.page = o.html;
        v.message = verdict.problem;
        v.line = verdict.line;
        v.more = verdict.more;
    } catch (const std::exception& e) {
        v.status = FileVerdict::Status::Unusable;
        v.message = e.what();
    }
    // A scenario that cannot be read names no plug-in, unless --plugin does.
    v.plugin =
        !verdict.plugin.empty() || common.plugin.empty() ? verdict.plugin : pluginName(common);
    return v;
}

// How a DLL is driven: the Wine helper (on Linux) and the time a call may take.
void helperAndTimeout(CLI::App& app, Options& o, std::vector<CLI::Option*>& files,
                      const std::string& timeout) {
#ifndef _WIN32
    // Goes on the list of file options, so that parseAndRun() turns away an empty name.
    files.push_back(app.add_option("--helper", o.helper,
                                   std::string("the Wine helper, ") + helper32File + " or " +
                                       helper64File +
                                       " (default: beside the DLL, then the build's)"));
#else
    (void)files;
#endif
    // From a tenth of a second to one hour, in milliseconds.
    app.add_option("--timeout", o.timeoutMs, timeout + " (default 10000)")
        ->check(CLI::Range(100, 3600000));
}

// The options that a run, a replay and (without the outputs) a suite share.
void commonOptions(CLI::App& app, Options& o, std::vector<CLI::Option*>& files,
                   bool outputs = true) {
    // The same options everywhere: /x is a path, not an option, on Windows too.
    app.allow_windows_style_options(false);
    // The test and shrink commands pass false. They write no trace, chart or page through these
    // options and bring a -q of their own.
    if (outputs) {
        files.push_back(app.add_option("--csv", o.csv, "write a per-frame trace to this CSV file"));
        files.push_back(
            app.add_option("--plot", o.plot, "write a timeline chart to this SVG file"));
        files.push_back(app.add_option(
            "--html", o.html,
            "write the cab on a page that plays the drive to this HTML file (a replay's opens at "
            "its divergence)"));
    }
    // This option and --plugin stand outside the test above, so each command that calls this
    // function has them.
    files.push_back(app.add_option(
        "--cab", o.cab,
        "the plug-in's cab description (TOML): the host's arrays and what each entry means "
        "(default: the scenario's or recording's, else the ATS plug-in's own for the built-in "
        "plug-in and its DLLs, else every entry by number)"));
#ifdef _WIN32
    files.push_back(app.add_option("--plugin", o.plugin,
                                   sizeof(void*) == 4
                                       ? "drive this 32-bit plug-in DLL (simhost64.exe drives "
                                         "64-bit ones) instead of the built-in plug-in or the "
                                         "scenario's or recording's own"
                                       : "drive this 64-bit plug-in DLL (simhost.exe drives "
                                         "32-bit ones) instead of the built-in plug-in or the "
                                         "scenario's or recording's own"));
#else
    files.push_back(app.add_option(
        "--plugin", o.plugin,
        "drive this plug-in DLL (32- or 64-bit) under Wine instead of the built-in plug-in or the "
        "scenario's or recording's own"));
#endif
    helperAndTimeout(app, o, files, "milliseconds a plug-in call may take before the run ends");
    if (outputs) {
        // CLI11 throws when the same flag is added twice, so these must stay under the test: a
        // command that passes false adds its own -q,--quiet after the call.
        app.add_flag("-q,--quiet", o.quiet, "print only the summary");
        app.add_flag("-v,--verbose", o.verbose,
                     "also log the changes of the entries that the cab description leaves out or "
                     "marks quiet");
    }
}

int parseAndRun(CLI::App& app, const std::vector<CLI::Option*>& files, int argc,
                const char* const* argv, std::ostream& out, std::ostream& err,
                const std::function<int()>& body) {
    try {
        // The options write straight into the variables they were bound to, so those variables
        // must outlive this call, and body may read them only because it runs after it.
        app.parse(argc, argv);
        for (CLI::Option* option : files) {
            // An empty name would otherwise pass for "option not given", as the rest of the
            // program tests for empty: --csv "" would quietly write no trace. count() tells a name
            // given as empty from one left out.
            if (option->count() > 0 && option->as<std::string>().empty()) {
                throw UsageError(option->get_name() + " needs a file name, not an empty one");
            }
        }
        // Runs inside the try, so whatever a command throws ends in the last handler as a message
        // and status 2. Status 0, 1 and 130 come back as plain return values.
        return body();
    } catch (const CLI::Success&) {
        // CLI11 reports --help by an exception too. Success is derived from ParseError, so this
        // handler has to stand before the next one, or asking for help would be an error with
        // status 2.
        out << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "simhost: " << e.what() << " (" << app.get_name() << " --help lists the options)\n";
        return 2;
    } catch (const std::exception& e) {
        // Every mistake of a file on a line of its own, each marked as ours.
        const std::string what = e.what();
        // Splits at each newline: "a\nb" gives two lines with the prefix. On the last part to is
        // npos, and the length npos - from is cut down by substr() to what is left.
        for (std::size_t from = 0;;) {
            const std::size_t to = what.find('\n', from);
            err << "simhost: " << what.substr(from, to - from) << '\n';
            if (to == std::string::npos) break;
            from = to + 1;
        }
        return 2;
    }
}

// Each command takes its own arguments, the command's name not among them
// (argv[0] is the program's or the command's name), and returns the exit
// status.
using Command = int (*)(const std::string& program, int argc, const char* const* argv,
                        std::ostream& out, std::ostream& err, const CliDefaults& defaults);

// simhost validate DLL [options]
int validateCommand(const std::string& program, int argc, const char* const* argv,
                    std::ostream& out, std::ostream& err, const CliDefaults& defaults) {
    CLI::App app{
        "Validate a plug-in DLL of this interface: the checks every plug-in must pass, "
        "whatever it does, through the calls a simulator makes or may make."};
    app.name(program + " validate");
    // Set here because this command does not go through commonOptions(), which does it for the
    // others.
    app.allow_windows_style_options(false);
    Options o;
    ValidateOptions v;
    std::vector<CLI::Option*> files;
    files.push_back(app.add_option("dll", o.plugin, "the plug-in DLL")->required());
    app.add_option("--strictness", v.options.strictness,
                   "1 (a few seconds) to 10 (long and thorough); default 5")
        ->check(CLI::Range(1, 10));
    app.add_option("--seed", v.options.seed, "the seed of the random call sequences (default 1)");
    // The host's arrays: a simulator's unless told otherwise, at most what
    // the bench carries.
    int panelEntries = ats::binding::simulatorEntries;
    int soundEntries = ats::binding::simulatorEntries;
    const std::string most = std::to_string(ats::loading::maxHostEntries);
    const std::string usual = std::to_string(ats::binding::simulatorEntries);
    app.add_option("--panel-entries", panelEntries,
                   "the entries of the panel array handed to Elapse, 1 to " + most +
                       "; a write past them is a finding (default " + usual + ", a simulator's)")
        ->check(CLI::Range(1, ats::loading::maxHostEntries));
    app.add_option("--sound-entries", soundEntries,
                   "the entries of the sound array, 1 to " + most + " (default " + usual + ")")
        ->check(CLI::Range(1, ats::loading::maxHostEntries));
    files.push_back(app.add_option(
        "--cab", o.cab,
        "the plug-in's cab description (TOML): its arrays, unless --panel-entries and "
        "--sound-entries say, and its names for the entries in the findings"));
    files.push_back(app.add_option("--log", v.log,
                                   "write the whole report, for the plug-in's developer, every "
                                   "finding on a line of its own, to this file"));
    files.push_back(app.add_option(
        "--junit", v.junit, "write a JUnit XML report, one test case a check, with its time"));
    helperAndTimeout(app, o, files, "milliseconds a plug-in call may take");
    // A finding's drive saved, and made again.
    CLI::Option* save = app.add_option(
        "--save-failures", v.saveFailures,
        "write each finding that a drive made to this folder, as a recording of that drive's "
        "calls named after its check, which --rerun makes again");
    files.push_back(save);
    std::string rerun;
    files.push_back(app.add_option("--rerun", rerun,
                                   "make the calls of a finding that --save-failures wrote "
                                   "again, alone, and judge them by the same checks: exit 1 "
                                   "while the finding stands, 0 once it is gone")
                        ->excludes(save));
    app.footer(
        "Exit status: 0 when every check passes, 1 when one fails, 2 when the command line is "
        "wrong or the DLL cannot be validated here at all (it is no DLL, its helper is missing, "
        "or another program drives its edition).\n"
        "With --rerun: 1 while the saved finding stands, 0 once it is gone, 2 for a file that is "
        "no finding saved by --save-failures.");
    return parseAndRun(app, files, argc, argv, out, err, [&] {
        // The plug-in was parsed into o.plugin, which dllOptions() reads, and the validator has a
        // field of its own for it.
        v.options.dll = o.plugin;
        // The cab's arrays and names, unless the options give the arrays.
        CabDescription cab = neutralCab();
        if (!o.cab.empty()) {
            cab = loadCab(o.cab);
            // count() asks whether the option was given, not whether its value differs from the
            // default. A size typed on the command line therefore wins over the cab even when it
            // equals the usual one. Both sizes must be settled before dllOptions() below copies
            // them.
            if (app.count("--panel-entries") == 0) panelEntries = cab.panelEntries;
            if (app.count("--sound-entries") == 0) soundEntries = cab.soundEntries;
            v.options.cabFile = o.cab;
            // The function holds its own copy of the cab, so the slot it looks up does not depend
            // on the variable above. An entry that the cab does not describe gets an empty name.
            v.options.entryNames = [cab](bool panel, int index) {
                const CabSlot* slot = cab.slot(panel, index);
                return slot != nullptr ? slot->name : std::string();
            };
        }
        v.options.dllOptions = dllOptions(o, panelEntries, soundEntries, defaults);
        // With --rerun only the saved finding is made again; the full set of checks is not run.
        if (!rerun.empty()) return runRerun(v.options, rerun, out);
        return runValidation(v, out);
    });
}

// simhost test PATH... [options]
int testCommand(const std::string& program, int argc, const char* const* argv, std::ostream& out,
                std::ostream& err, const CliDefaults& defaults) {
    CLI::App app{
        "Run every scenario (*.toml) and replay every recording under the paths given, in "
        "parallel: a line a file and a summary."};
    app.name(program + " test");
    app.allow_windows_style_options(false);
    Options o;
    std::vector<CLI::Option*> files;
    std::vector<std::string> paths;
    app.add_option("paths", paths, "scenario files, recordings and folders of them")->required();
    // hardware_concurrency() may return 0 when the number is not known, and at least one job is
    // needed. The range below applies to a value given on the command line, not to this default.
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    app.add_option("-j,--jobs", jobs, "files run at once (default: the number of cores)")
        ->check(CLI::Range(1, 256));
    std::string junit;
    files.push_back(app.add_option("--junit", junit,
                                   "write a JUnit XML report, one test case a file, to "
                                   "this file"));
    std::string pages;
    files.push_back(app.add_option("--pages", pages,
                                   "write each file's cab page under this folder, at the file's "
                                   "path with .html added; the JUnit report names a failed "
                                   "file's page"));
    std::string shard;
    app.add_option("--shard", shard,
                   "run shard K of N of the files found, K/N as in 2/3: every N-th file from "
                   "the K-th, so that N machines share the suite")
        ->type_name("K/N");
    commonOptions(app, o, files, false);
    // The suite's own flag, apart from o.quiet. The latter is set below for each file's log,
    // whatever the user asked for here.
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet,
                 "print only the lines of the files that did not pass, and the summary");
    app.footer(
        "A scenario's own plugin = \"...\" key names the DLL it drives; --plugin overrides "
        "it for every file.\n"
        "Exit status: 0 when every file passes (and for a shard with no files), 1 when one "
        "fails (an expectation not met, a divergence, a recording cut short), 2 when one cannot "
        "be used or a plug-in file is missing, 130 when Ctrl-C stopped it (the files not yet "
        "begun are not run).");
    return parseAndRun(app, files, argc, argv, out, err, [&] {
        // These two are for the single files, whose logs are thrown away: no event lines, and no
        // progress line from several runs at once on one terminal.
        o.quiet = true;
        o.progress = false;
        SuiteOptions suite;
        suite.jobs = jobs;
        suite.junitPath = junit;
        suite.quiet = quiet;
        if (app.count("--shard") > 0) suite.shard = parseShard(shard);
        const std::vector<SuiteFile> found = findSuiteFiles(paths);
        // The number before the shard is taken, so that the suite can tell how many there were in
        // all. Shard 2/3 of seven files runs the second and the fifth.
        suite.found = found.size();
        const std::vector<SuiteFile> chosen = suite.shard ? shardOf(found, *suite.shard) : found;
        // Looks only at the files of this shard, before the first of them is run.
        suite.namingNone = checkSuitePlugins(chosen, o.plugin);
        // May be called from several jobs at once. What it shares, o, pages and defaults, is only
        // read, and runSuiteFile() works on a copy of the options.
        return runSuite(
            chosen, suite, [&](const SuiteFile& f) { return runSuiteFile(f, o, pages, defaults); },
            out);
    });
}

// simhost cab [FILE]
int cabCommand(const std::string& program, int argc, const char* const* argv, std::ostream& out,
               std::ostream& err, const CliDefaults&) {
    CLI::App app{
        "Write a cab description as simhost reads it: the file given, checked, or without one "
        "the ATS plug-in's own, a model for a plug-in's own."};
    app.name(program + " cab");
    app.allow_windows_style_options(false);
    std::string file;
    std::vector<CLI::Option*> files;
    files.push_back(app.add_option("file", file, "a cab description (TOML) to check"));
    return parseAndRun(app, files, argc, argv, out, err, [&] {
        // loadCab() throws when the file has a mistake, so nothing is written for a bad file. What
        // comes out is the description as it was understood, with the defaults that reading filled
        // in, such as groups and columns.
        out << writeCab(file.empty() ? atsCab() : loadCab(file));
        // The flush comes before the test because a buffered stream may not notice a full disk
        // until then, and the command would report success for a description that was cut off.
        out.flush();
        if (!out) throw UsageError("standard output: writing the cab description failed");
        return 0;
    });
}

// simhost replay RECORDING [options]
int replayCommand(const std::string& program, int argc, const char* const* argv, std::ostream& out,
                  std::ostream& err, const CliDefaults& defaults) {
    CLI::App app{"Replay a recording of a plug-in's calls and compare every result."};
    app.name(program + " replay");
    Options o;
    std::vector<CLI::Option*> files;
    app.add_option("recording", o.recording,
                   "the recording (written by the recorder DLL or "
                   "by simhost --record)")
        ->required();
    commonOptions(app, o, files);
    app.footer(
        "Without --plugin, the plug-in that the recording's header names: at its path from the "
        "recording's folder, else from the working folder, else by its file name beside the "
        "recording; a recording without one replays into the built-in plug-in.\n"
        "Exit status: 0 when every result and entry is as recorded, 1 at a divergence or when "
        "the recording is cut or ends with an exception, 2 when the recording, the plug-in or "
        "an output file cannot be used, 130 when Ctrl-C stopped it (the outputs are written "
        "up to there).");
    return parseAndRun(app, files, argc, argv, out, err, [&] {
        // Needed by replay() but not looked at here, as the log has already said the same on the
        // way.
        Verdict verdict;
        return replay(o, defaults, out, verdict);
    });
}

// simhost [SCENARIO] [options]
int runCommand(const std::string& program, int argc, const char* const* argv, std::ostream& out,
               std::ostream& err, const CliDefaults& defaults) {
    CLI::App app{
        "Drive a plug-in through a scenario, without the simulator: the built-in ATS plug-in, or "
        "a DLL of this interface with --plugin."};
    app.name(program);
    Options o;
    std::vector<CLI::Option*> files;
    // Set before parsing: the option is bound to this variable, so the bundled demo stays in place
    // when no scenario is given.
    o.scenario = defaults.scenario;
    app.add_option("scenario", o.scenario,
                   "scenario file (TOML); without one, the bundled demo (" +
                       ownSystemPath("scenarios/demo.toml") + ")");
    commonOptions(app, o, files);
    files.push_back(app.add_option("--record", o.recordTo,
                                   "write every plug-in call of the run to this recording"));
    app.footer(
        "Exit status: 0 when every expectation is met, 1 when one fails, 2 when the command "
        "line, the scenario, the plug-in or an output file cannot be used, 130 when Ctrl-C "
        "stopped it (the outputs are written up to there).\n"
        "Also: " +
        join(program, " replay RECORDING [options] (", program, " replay --help), ", program,
             " test PATH... [options] (", program, " test --help), ", program,
             " validate DLL [options] (", program, " validate --help), ", program, " cab [FILE] (",
             program, " cab --help), ", program, " drive [SCENARIO] [options] (", program,
             " drive --help) and ", program, " shrink FILE [options] (", program,
             " shrink --help)."));
    return parseAndRun(app, files, argc, argv, out, err, [&] {
        // Our demo expects the ATS plug-in's answers, and no other's.
        if (app.count("scenario") == 0 && !o.plugin.empty() && !isOurPlugin(o.plugin)) {
            // The test goes by whether a scenario was given, not by which file it is, so the demo
            // named explicitly does run against another DLL.
            throw UsageError(
                "a plug-in DLL other than the ATS plug-in needs a scenario of its "
                "own: the bundled demo expects the ATS plug-in's answers");
        }
        Verdict verdict;
        return run(o, defaults, out, verdict);
    });
}

// simhost drive [SCENARIO] [options]
int driveCommand(const std::string& program, int argc, const char* const* argv, std::ostream& out,
                 std::ostream& err, const CliDefaults& defaults) {
    CLI::App app{
        "Drive a plug-in live from a browser: the scenario's line, train and beacons in real "
        "time, the cab on a page served on this machine, the driver's keys and handles from the "
        "page."};
    app.name(program + " drive");
    Options o;
    std::vector<CLI::Option*> files;
    // Found beside the default scenario, in the same folder, so only one path has to be handed in
    // through defaults.
    o.scenario = utf8Path(filePath(defaults.scenario).parent_path() / "drive.toml");
    app.add_option("scenario", o.scenario,
                   "scenario file (TOML): the line, the train and the beacons, and its own "
                   "actions, if any (default: the bundled " +
                       ownSystemPath("scenarios/drive.toml") + ")");
    commonOptions(app, o, files);
    files.push_back(app.add_option("--record", o.recordTo,
                                   "write every plug-in call of the drive to this recording"));
    files.push_back(app.add_option(
        "--save-scenario", o.saveScenario,
        "write a scenario that repeats the drive, with the moments confirmed on the page as its "
        "expectations, to this file"));
    // 0 means that a free port is to be chosen. It can only come from leaving the option out,
    // since the range starts at 1.
    int port = 0;
    app.add_option("--port", port, "serve the page on this port of 127.0.0.1 (default: a free one)")
        ->check(CLI::Range(1, 65535));
    bool startAtOnce = false;
    app.add_flag("--start-at-once", startAtOnce,
                 "start the train at once, not when the first page connects (for scripts)");
    app.footer(
        "The drive waits, paused, for the first page to connect, unless --start-at-once.\n"
        "The address to open is printed when the page is served; it carries a token, and the "
        "page is served to this machine only.\n"
        "Exit status: 0 when the page ended the drive, 2 when the command line, the scenario, "
        "the plug-in or an output file cannot be used or the plug-in failed (the outputs are "
        "written up to there), 130 when Ctrl-C ended it (the outputs are written).");
    return parseAndRun(app, files, argc, argv, out, err,
                       [&] { return drive(o, port, startAtOnce, defaults, out); });
}

// simhost shrink FILE [options]
int shrinkCommand(const std::string& program, int argc, const char* const* argv, std::ostream& out,
                  std::ostream& err, const CliDefaults& defaults) {
    CLI::App app{
        "Cut a failing scenario, recording or saved validator finding down to the smallest file "
        "of its kind that still fails the same way."};
    app.name(program + " shrink");
    app.allow_windows_style_options(false);
    Options o;
    shrink::Request r;
    std::vector<CLI::Option*> files;
    files.push_back(app.add_option("file", r.file,
                                   "the failing file: a scenario (TOML), a recording, or a "
                                   "finding saved by validate --save-failures")
                        ->required());
    files.push_back(app.add_option("-o,--output", r.outPath,
                                   "write the smallest file found here (default: beside the "
                                   "file, with .shrunk before its extension)"));
    // At least 1, as hardware_concurrency() may return 0.
    r.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    app.add_option("-j,--jobs", r.jobs, "trials made at once (default: the number of cores)")
        ->check(CLI::Range(1, 256));
    files.push_back(app.add_option(
        "--reference", r.reference,
        "a recording's: the plug-in DLL it was recorded from, whose results a smaller recording "
        "gets (default: the one its header names, our ATS for a recording that names none)"));
    commonOptions(app, o, files, false);
    app.add_flag("-q,--quiet", r.quiet, "print only the last line, what was written");
    app.footer(
        "Exit status: 0 when the smallest file found is written, 1 when the file does not fail "
        "(nothing to shrink), 2 when the command line, the file or the plug-in cannot be used, "
        "130 when Ctrl-C stopped it (the smallest file found so far is written).");
    return parseAndRun(app, files, argc, argv, out, err, [&] {
        r.plugin = o.plugin;
        r.cab = o.cab;
        // Sizes to begin with, for when no scenario sets them. For a scenario, the function below
        // replaces these options with ones of the right size.
        r.dll =
            dllOptions(o, ats::loading::hostPanelEntries, ats::loading::hostSoundEntries, defaults);
        r.program = program;
        // Holds copies of the options and defaults, and works on a further copy in each call, so
        // that trials made at once do not see each other's plug-in. It prepares a scenario as
        // run() does, in the same order: plug-in, cab, check of the arrays, then the DLL's options
        // with the sizes that came of it.
        r.readyScenario = [o, defaults](Scenario& scenario, const std::string& plugin,
                                        DllOptions& dll) {
            Options run = o;
            run.plugin = plugin;
            useCab(scenario, chooseCab(run, &scenario));
            checkBuiltInArrays(run, scenario);
            dll = dllOptions(run, scenario.hostPanelEntries, scenario.hostSoundEntries, defaults);
        };
        if (r.outPath.empty()) {
            const fs::path given = filePath(r.file);
            // extension() keeps its dot, so "tests/a.toml" becomes "tests/a.shrunk.toml", and a
            // file without an extension just gets ".shrunk" at its end.
            r.outPath = utf8Path(given.parent_path() / (utf8Path(given.stem()) + ".shrunk" +
                                                        utf8Path(given.extension())));
        }
        return shrink::shrinkFile(r, out);
    });
}

// The commands named by the first argument; without one of these, a run.
struct NamedCommand {
    std::string_view name;
    Command command;
};
// A new command needs a function of the Command type and an entry here. Its name then also stops
// being usable as a bare scenario name in first place.
constexpr NamedCommand namedCommands[] = {{"validate", validateCommand}, {"test", testCommand},
                                          {"replay", replayCommand},     {"cab", cabCommand},
                                          {"drive", driveCommand},       {"shrink", shrinkCommand}};

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   const CliDefaults& defaults) {
    // argc may be 0, in which case argv[0] is not to be read as a name.
    const std::string program = programName(argc > 0 ? argv[0] : "");
    if (argc >= 2) {
        // Only the first argument is compared, and it must match in full. "simhost --quiet replay
        // x" is therefore a run, and a scenario file that is itself called "test" has to be given
        // as "./test".
        for (const NamedCommand& c : namedCommands) {
            if (argv[1] == c.name)
                return c.command(program, argc - 1, argv + 1, out, err, defaults);
        }
    }
    return runCommand(program, argc, argv, out, err, defaults);
}

}  // namespace simhost
