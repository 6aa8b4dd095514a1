// simhost test: every scenario and every recording under the paths given,
// run in parallel, one line a file in the order of their paths, a summary and,
// when asked, a JUnit report for a CI service.
//
// Exit status: 0 when every file passes, 1 when one fails (an expectation
// not met, a divergence, a recording cut short), 2 when one cannot be used
// (or no file is found), interruptedStatus after a Ctrl-C.
#pragma once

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
    std::string message;  // the first failure, or why the file cannot be used
    int line = 0;         // of the failure in the file, when known
    double seconds = 0.0;
};

// The files to run: each path that is a file as it is (a .toml file is a
// scenario, any other a recording); under each folder, every .toml file and
// every file that starts as a recording does, in the order of their paths.
// Throws std::runtime_error for a path that does not exist.
std::vector<SuiteFile> findSuiteFiles(const std::vector<std::string>& paths);

// Runs every file with runOne on `jobs` threads; writes a line a file and the
// summary to out, and the JUnit report to junitPath unless it is empty.
// Returns the exit status.
int runSuite(const std::vector<SuiteFile>& files, int jobs,
             const std::function<FileVerdict(const SuiteFile&)>& runOne, std::ostream& out,
             const std::string& junitPath);

// The JUnit XML report: one test case a file.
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
