/*
 * Turns a command line into one run of a scenario against a plug-in, and the run into an exit
 * status. runCommandLine fills an Options and hands it to run, which loads the scenario, opens the
 * plug-in and registers the listeners that gather the log, trace, chart and page while frames go
 * by. Output files are opened before the run, so a path that cannot be written stops it early, and
 * are completed after it. Trouble travels up as exceptions and becomes status 2; a run that ends
 * with failures gives 1, one without gives 0.
 */
#include "simhost/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "simhost/cab_page.h"
#include "simhost/format.h"
#include "simhost/report.h"
#include "simhost/scenario_file.h"

namespace simhost {

namespace {

namespace fs = std::filesystem;

// What went wrong outside the scenario and the plug-in: exit status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An empty string stands for an option not given. The parser writes into these fields through
// references, so the object has to live as long as the CLI::App that refers to it.
struct Options {
    std::string scenario;
    std::string csv;
    std::string plot;
    std::string html;
    std::string plugin;
    std::string helper;
    int timeoutMs = 10000;
    bool quiet = false;
    bool verbose = false;
};

// Reads whatever errno holds, so a caller sets it to 0 before the operation it wants explained;
// otherwise a stale error from an earlier call would be named. With errno 0 it adds nothing to the
// message.
std::string reason() {
    return errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : "";
}

// An output file, opened for writing, whose every write is checked by done().
class OutputFile {
  public:
    // Opening truncates, so an existing file loses its contents here, before the run starts. The
    // pointer what is kept, not copied: pass a string literal.
    OutputFile(const std::string& path, const char* what) : path_(path), what_(what) {
        errno = 0;
        file_.open(path, std::ios::binary | std::ios::trunc);
        if (!file_) throw UsageError(path + ": cannot write the " + what_ + reason());
    }
    std::ostream& stream() { return file_; }
    // Small writes can sit in the stream's buffer, so a full disk may first show at the flush.
    // Call this after the last write.
    void done() {
        errno = 0;
        file_.flush();
        const bool flushed = static_cast<bool>(file_);
        // Taken before close, which may change errno and hide the reason the flush failed.
        const std::string why = reason();
        file_.close();
        if (!flushed || !file_)
            throw UsageError(path_ + ": writing the " + what_ + " failed" + why);
    }

  private:
    std::string path_;
    const char* what_;
    std::ofstream file_;
};

// The trace and the chart in one file would be neither.
// Two outputs in one file would be neither.
void checkDistinct(const Options& o) {
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--csv", &o.csv}, {"--plot", &o.plot}, {"--html", &o.html}};
    // Compares each pair once: 0 with 1, 0 with 2, then 1 with 2.
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            const std::string& a = *outputs[i].second;
            const std::string& b = *outputs[j].second;
            if (a.empty() || b.empty()) continue;
            std::error_code ec;
            // Comparing resolved paths needs neither file to exist; equivalent then catches two
            // existing names of one file, such as hard links, whose paths differ. The error_code
            // forms keep a failed lookup from throwing.
            const bool same = fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) ||
                              (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec));
            if (same) {
                throw UsageError(std::string(outputs[i].first) + " and " + outputs[j].first +
                                 " name the same file, " + a);
            }
        }
    }
}

std::unique_ptr<PluginPort> openPlugin(Options& o, const Scenario& scenario,
                                       const CliDefaults& defaults) {
    if (o.plugin.empty()) return makeBuiltInPlugin();
    // The helpers beside the DLL, else the build's; --helper names the one to use.
    auto helper = [&](const char* name, const std::string& fallback) {
        // One --helper answers for both editions, as this lambda is asked once for the 32-bit and
        // once for the 64-bit helper.
        if (!o.helper.empty()) return o.helper;
        const auto beside = fs::path(o.plugin).parent_path() / name;
        return fs::exists(beside) ? beside.string() : fallback;
    };
    DllOptions options;
    options.helper32 = helper("ats_pipe_host.exe", defaults.helper32);
    options.helper64 = helper("ats_pipe_host64.exe", defaults.helper64);
    options.timeoutMs = o.timeoutMs;
    options.panelEntries = scenario.hostPanelEntries;
    options.soundEntries = scenario.hostSoundEntries;
    return makeDllPlugin(o.plugin, options);
}

// A line on a terminal, rewritten about once a second: how far a long run has
// come. Nothing when standard error is not a terminal.
class Progress : public RunListener {
  public:
    // Returns to the start of the line and erases it, so that what is printed next starts on an
    // empty line.
    ~Progress() override {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }
    void onFrame(const FrameRecord& f) override {
        // 4095 is twelve one-bits, so the clock is read at frames 0, 4096, 8192 and so on, which
        // keeps the cost of a frame low.
        if ((f.index & 4095) != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::seconds(1)) return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\r\033[Ksimhost: %s, %lld frames, %.1f m",
                     formatClock(f.time).c_str(), static_cast<long long>(f.index), f.position);
        std::fflush(stderr);
    }

  private:
    // Starting from construction rather than zero means a run shorter than a second shows no line
    // at all.
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    bool shown_ = false;
};

int run(Options& o, const CliDefaults& defaults, std::ostream& out) {
    const Scenario scenario = loadScenario(o.scenario);
    checkDistinct(o);
    std::unique_ptr<PluginPort> plugin = openPlugin(o, scenario, defaults);
    const std::string pluginName = o.plugin.empty() ? "built-in plug-in" : o.plugin + " under Wine";

    Listeners listeners;
    EventLog log(out, scenario, o.verbose, o.quiet);
    listeners.add(log);
    std::unique_ptr<Progress> progress;
    if (isatty(STDERR_FILENO)) {
        progress = std::make_unique<Progress>();
        listeners.add(*progress);
    }
    // Each file is declared before the writer that uses its stream; locals go in reverse order, so
    // the writer is destroyed first.
    std::unique_ptr<OutputFile> csvFile, plotFile;
    std::unique_ptr<CsvTrace> csv;
    std::unique_ptr<SvgPlot> plot;
    std::unique_ptr<OutputFile> htmlFile;
    std::unique_ptr<CabPage> page;
    if (!o.csv.empty()) {
        csvFile = std::make_unique<OutputFile>(o.csv, "trace");
        // The trace gets its stream at once, while the chart and the page are given theirs after
        // the run, by write.
        csv = std::make_unique<CsvTrace>(csvFile->stream());
        listeners.add(*csv);
    }
    if (!o.plot.empty()) {
        plotFile = std::make_unique<OutputFile>(o.plot, "chart");
        plot = std::make_unique<SvgPlot>(scenario);
        listeners.add(*plot);
    }
    if (!o.html.empty()) {
        htmlFile = std::make_unique<OutputFile>(o.html, "cab page");
        page = std::make_unique<CabPage>(scenario);
        listeners.add(*page);
    }

    const RunResult result = runScenario(scenario, *plugin, listeners);
    // Destroying the listener erases its line, so this comes after the last frame and before the
    // summary.
    progress.reset();
    log.summary(result, pluginName);
    if (csvFile) {
        // done throws on a failed write, so the line saying the trace was written appears just
        // when it was.
        csvFile->done();
        out << "  trace written to " << o.csv << '\n';
    }
    if (plotFile) {
        plot->write(plotFile->stream());
        plotFile->done();
        out << "  chart written to " << o.plot << '\n';
    }
    if (htmlFile) {
        page->write(htmlFile->stream());
        htmlFile->done();
        out << "  cab page written to " << o.html << '\n';
    }
    out.flush();
    // Checked last: a log that could not be written gives status 2 even if the run itself met no
    // failure.
    if (!out) throw UsageError("standard output: writing the event log failed");
    return result.failures.empty() ? 0 : 1;
}

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   const CliDefaults& defaults) {
    CLI::App app{"Drive the ATS plug-in through a scenario, without the simulator."};
    app.name("simhost");
    Options o;
    // Set before the option is added, because capture_default_str copies the value of that moment
    // into the help text.
    o.scenario = defaults.scenario;
    app.add_option("scenario", o.scenario, "scenario file (TOML)")->capture_default_str();
    auto* csv = app.add_option("--csv", o.csv, "write a per-frame trace to this CSV file");
    auto* plot = app.add_option("--plot", o.plot, "write a timeline chart to this SVG file");
    auto* html = app.add_option("--html", o.html,
                                "write the cab on a page that replays the run to this HTML file");
    auto* plugin = app.add_option(
        "--plugin", o.plugin,
        "drive this plug-in DLL (32- or 64-bit) under Wine instead of the built-in plug-in");
    auto* helper = app.add_option("--helper", o.helper,
                                  "the Wine helper, ats_pipe_host.exe or ats_pipe_host64.exe "
                                  "(default: beside the DLL, then the build's)");
    app.add_option("--timeout", o.timeoutMs,
                   "milliseconds a plug-in call may take before the run ends (default 10000)")
        ->check(CLI::Range(100, 3600000));
    app.add_flag("-q,--quiet", o.quiet, "print only the summary");
    app.add_flag("-v,--verbose", o.verbose, "also log every change of the ammeter");
    try {
        app.parse(argc, argv);
        for (CLI::Option* option : {csv, plot, html, plugin, helper}) {
            // An empty name typed by the user would look the same as an option not given and the
            // output would be skipped silently; count tells the two apart.
            if (option->count() > 0 && option->as<std::string>().empty()) {
                throw UsageError(option->get_name() + " needs a file name, not an empty one");
            }
        }
        return run(o, defaults, out);
    } catch (const CLI::Success&) {
        // Success, thrown for --help, derives from ParseError, so its handler has to stand before
        // that one.
        out << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "simhost: " << e.what() << " (simhost --help lists the options)\n";
        return 2;
    } catch (const std::exception& e) {
        // UsageError lands here, as do the standard exceptions that loading, opening or running
        // throw.
        err << "simhost: " << e.what() << '\n';
        return 2;
    }
}

}  // namespace simhost
