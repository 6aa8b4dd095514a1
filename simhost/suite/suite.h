// simhost test: every scenario and every recording under the paths given,
// run in parallel, one line a file in the order of their paths, a summary and,
// when asked, a JUnit report for a CI service. Each line, the summary and the
// report name the plug-in that ran.
//
// Exit status: 0 when every file passes, 1 when one fails (an expectation
// not met, a divergence, a recording cut short), 2 when one cannot be used
// (or no file is found), interruptedStatus after a Ctrl-C.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace simhost {

struct SuiteFile {
    std::string path;
    bool recording = false;  // else a scenario

    bool operator==(const SuiteFile&) const = default;
};

struct FileVerdict {
    // Skipped: not run, for a reason given (a validation's check).
    enum class Status { Passed, Failed, Unusable, Skipped } status = Status::Passed;
    // The first failure, or why the file cannot be used: every mistake of a
    // file that cannot be read, a line each.
    std::string message;
    int line = 0;  // of the failure in the file, when known
    double seconds = 0.0;
    std::vector<std::string> more;  // the failures after the first, worded as message is
    // The plug-in the file ran with: the DLL's path as given, or the built-in
    // one's name. None when the file could not be read far enough to say.
    std::string plugin;
    // The cab page written of the file's run (simhost test --pages), which
    // the JUnit report names for a failed file; none when none was written.
    std::string page;
};

// The word that a line of a suite or of a validation begins with: "passed  ",
// "FAILED  ", "UNUSABLE" or "skipped ", each as wide as the widest.
const char* verdictWord(FileVerdict::Status s);

// The start of their summaries: "--- P passed, F failed".
std::string verdictCounts(std::size_t passed, std::size_t failed);

// The files to run: each path that is a file as it is (a .toml file is a
// scenario, any other a recording); under each folder, every .toml file and
// every file that starts as a recording does, in the order of their paths
// (compared name by name, as UTF-8, the same on every system). Throws
// std::runtime_error for a path that does not exist, and naming the folders
// when they hold nothing to run.
std::vector<SuiteFile> findSuiteFiles(const std::vector<std::string>& paths);

// Shard K of N of a suite, for machines that share one: K from 1 to N.
struct Shard {
    int index = 1;
    int count = 1;

    bool operator==(const Shard&) const = default;
};

// "K/N", in decimal digits, with 1 <= K <= N; throws std::runtime_error
// saying what is wrong with the text otherwise.
Shard parseShard(const std::string& text);

// The files of a shard: those at positions i of the files found with
// i mod N == K - 1. The same file lands in the same shard wherever the same
// files are found. A shard may hold none, when there are more shards than
// files.
std::vector<SuiteFile> shardOf(const std::vector<SuiteFile>& found, Shard shard);

// A plug-in file that is not there fails the suite once, before any file
// runs, not each file that would drive it: `plugin` (--plugin's, which every
// file then drives) or, without one, one that scenarios name (a scenario that
// cannot be read is left for its own run to tell). Throws std::runtime_error
// naming the first missing DLL and the scenarios that name it. Returns how
// many of the files name no plug-in, and so test the built-in one: without
// `plugin`, every recording whose header names no DLL (origin.h) and every
// scenario read without a plugin key (0 with `plugin`). A recording's DLL
// that is not found is left for its replay to tell.
std::size_t checkSuitePlugins(const std::vector<SuiteFile>& files, const std::string& plugin);

// The name a file run with the built-in plug-in gives as its plug-in
// (FileVerdict::plugin).
constexpr const char* builtInPluginName = "built-in plug-in";

// Where simhost test --pages FOLDER writes a file's cab page: under the
// folder, at the file's path as given with ".html" added, its root left out
// and each ".." as "up" ("scenarios/a.toml" to "FOLDER/scenarios/a.toml.html"),
// always with "/" between the names.
std::string suitePagePath(const std::string& folder, const std::string& file);

struct SuiteOptions {
    int jobs = 1;           // files run at once
    std::string junitPath;  // the JUnit report; none when empty
    // The shard that the files are, and how many files were found in all:
    // the summary says so. A shard of no files passes; a suite of no files,
    // not a shard, cannot.
    std::optional<Shard> shard;
    std::size_t found = 0;
    // The files that name no plug-in of their own when no --plugin is given,
    // which test the built-in one: the start says so, before any file runs.
    std::size_t namingNone = 0;
    // -q: only the lines of the files that did not pass, and the summary.
    bool quiet = false;
};

// Runs every file with runOne on options.jobs threads; writes a line a file
// and the summary to out, and the JUnit report. Returns the exit status.
int runSuite(const std::vector<SuiteFile>& files, const SuiteOptions& options,
             const std::function<FileVerdict(const SuiteFile&)>& runOne, std::ostream& out);

// The JUnit XML report: one test case a file, in a test suite for each
// plug-in that ran; a failed file's case names its cab page, when one was
// written, on the failure's last line ("cab page: PATH") and as an
// attachment in its standard output ("[[ATTACHMENT|PATH]]", which Jenkins
// and GitLab link).
void writeJUnit(std::ostream& out, const std::vector<SuiteFile>& files,
                const std::vector<FileVerdict>& verdicts);

// One test case of a JUnit report, and the report of a suite of them.
struct JUnitCase {
    std::string classname;
    std::string name;
    std::string file;  // the file it is about, or none
    FileVerdict verdict;
};
// The suite's time is the cases' sum, unless given (when the cases' times
// overlap, as a validation's checks share their drives).
void writeJUnit(std::ostream& out, const std::string& suite, const std::vector<JUnitCase>& cases,
                std::optional<double> suiteSeconds = std::nullopt);

}  // namespace simhost
