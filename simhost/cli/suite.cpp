/*
 * Turns a list of paths into scenarios and recordings, has a pool of threads put each one through
 * the caller's runOne, and reports the verdicts as text lines and as JUnit XML. findSuiteFiles
 * fixes the order, and a file's index in that list ties it to its verdict from then on. In
 * runSuite the threads take indices from a shared Work and store verdicts under its mutex, while
 * the calling thread waits for them in index order and prints. The XML is written after the
 * threads have been joined, from the same verdicts.
 */
#include "simhost/cli/suite.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "recording/format.h"
#include "simhost/cli/cli.h"
#include "simhost/run/run.h"
#include "simhost/text/utf8.h"

// Threads start with the stack alignment Windows gives them; 32-bit code
// here is built to expect more (as the helper's entry points are).
#if defined(_WIN32) && defined(__i386__)
#define THREAD_ENTRY __attribute__((force_align_arg_pointer))
#else
#define THREAD_ENTRY
#endif

namespace simhost {

namespace fs = std::filesystem;

namespace {

// Reads just enough of the file to compare its start. One that cannot be opened yields no bytes,
// so it counts as no recording rather than as an error.
bool startsAsRecording(const fs::path& file) {
    const std::string magic = std::string(ats::recording::formatName) + " ";
    std::ifstream in(file, std::ios::binary);
    // The three extra bytes leave room for a UTF-8 mark in front of the whole magic.
    std::string head(magic.size() + 3, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer would otherwise keep the padding zeros in the comparison.
    head.resize(static_cast<std::size_t>(in.gcount()));
    // A UTF-8 mark before it, as an editor may leave.
    if (head.rfind("\xEF\xBB\xBF", 0) == 0) head.erase(0, 3);
    return head.rfind(magic, 0) == 0;
}

// The words are padded to eight characters, so that the paths after them line up.
const char* statusWord(FileVerdict::Status s) {
    switch (s) {
        case FileVerdict::Status::Passed:
            return "passed  ";
        case FileVerdict::Status::Failed:
            return "FAILED  ";
        case FileVerdict::Status::Unusable:
            return "UNUSABLE";
        case FileVerdict::Status::Skipped:
            return "skipped ";
    }
    return "";
}

// Serves attribute values and element text alike. Bytes of 0x80 and above pass unchanged, which
// keeps UTF-8 text whole.
void escaped(std::ostream& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out << "&amp;";
                break;
            case '<':
                out << "&lt;";
                break;
            case '>':
                out << "&gt;";
                break;
            case '"':
                out << "&quot;";
                break;
            case '\n':
                // A raw line break in an attribute is read back as a space by an XML parser; the
                // character reference survives.
                out << "&#10;";
                break;
            default:
                // XML 1.0 has no place for the other control characters.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                    out << '?';
                } else {
                    out << c;
                }
        }
    }
}

// "path:12: what", or "path: what" when the message does not name the file.
std::string located(const std::string& path, const FileVerdict& v) {
    // Such a message already carries its place, and a second prefix would double it.
    if (v.message.rfind(path + ":", 0) == 0) return v.message;
    std::string where = path;
    if (v.line > 0) where.append(":").append(std::to_string(v.line));
    return where.append(": ").append(v.message);
}

// The line a message names after the file ("path:12: ..."), or 0.
int lineIn(const std::string& path, const std::string& message) {
    // For path "a.toml" and message "a.toml:12: x", reading starts at index 7, takes 1 and 2,
    // stops at the colon and gives 12. With "a.toml: x" the space at index 7 stops it at once, and
    // the result is 0.
    if (message.rfind(path + ":", 0) != 0) return 0;
    int line = 0;
    std::size_t i = path.size() + 1;
    // The bound keeps line within an int: at most 99999999 is multiplied, giving no more than
    // 999999999. A longer number leaves a digit where the colon is expected, and so gives 0.
    for (; i < message.size() && message[i] >= '0' && message[i] <= '9' && line < 100000000; ++i)
        line = 10 * line + (message[i] - '0');
    return i < message.size() && message[i] == ':' ? line : 0;
}

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

}  // namespace

std::vector<SuiteFile> findSuiteFiles(const std::vector<std::string>& paths) {
    std::vector<SuiteFile> files;
    for (const std::string& path : paths) {
        const fs::path p = filePath(path);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            // In the order of their paths, folder by folder, and named with
            // the system's own separators.
            std::vector<std::pair<fs::path, bool>> found;
            for (auto it = fs::recursive_directory_iterator(p, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                // An entry whose type cannot be read is passed over; the increment sets ec afresh,
                // so the walk goes on.
                if (!it->is_regular_file(ec)) continue;
                const bool scenario = it->path().extension() == ".toml";
                if (scenario || startsAsRecording(it->path()))
                    found.emplace_back(fs::path(it->path()).make_preferred(), !scenario);
            }
            // A folder read only in part is an error, since a suite with files missing could still
            // pass.
            if (ec) throw std::runtime_error(path + ": cannot read the folder: " + ec.message());
            // Paths compare element by element, not as text: a/z.toml comes before a-b/c.toml,
            // although '-' sorts before '/'.
            std::sort(found.begin(), found.end());
            for (const auto& [file, recording] : found)
                files.push_back({utf8Path(file), recording});
        } else if (fs::exists(p, ec)) {
            // A file named outright is not looked into, so it is not silently left out as an
            // unrecognised one in a folder is.
            files.push_back({path, p.extension() != ".toml"});
        } else {
            throw std::runtime_error(path + ": no such file or folder");
        }
    }
    return files;
}

// verdicts must be in the order of files and at least as long, as the two are matched by index.
void writeJUnit(std::ostream& out, const std::vector<SuiteFile>& files,
                const std::vector<FileVerdict>& verdicts) {
    std::vector<JUnitCase> cases;
    for (std::size_t i = 0; i < files.size(); ++i) {
        cases.push_back({files[i].recording ? "replay" : "scenario", files[i].path, files[i].path,
                         verdicts[i]});
    }
    writeJUnit(out, "simhost", cases);
}

void writeJUnit(std::ostream& out, const std::string& suite, const std::vector<JUnitCase>& cases,
                std::optional<double> suiteSeconds) {
    std::size_t failures = 0, errors = 0, skipped = 0;
    double total = 0.0;
    for (const JUnitCase& c : cases) {
        failures += c.verdict.status == FileVerdict::Status::Failed;
        errors += c.verdict.status == FileVerdict::Status::Unusable;
        skipped += c.verdict.status == FileVerdict::Status::Skipped;
        total += c.verdict.seconds;
    }
    // The report holds a single suite, so the same counts serve both the outer and the inner
    // element.
    std::string counts = "tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
                         std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + '"';
    if (skipped > 0) counts.append(" skipped=\"").append(std::to_string(skipped)).append("\"");
    counts.append(" time=\"").append(seconds(suiteSeconds.value_or(total))).append("\"");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"";
    escaped(out, suite);
    out << "\" " << counts << ">\n  <testsuite name=\"";
    escaped(out, suite);
    out << "\" " << counts << ">\n";
    for (const JUnitCase& c : cases) {
        const FileVerdict& v = c.verdict;
        out << "    <testcase classname=\"";
        escaped(out, c.classname);
        out << "\" name=\"";
        escaped(out, c.name);
        out << '"';
        if (!c.file.empty()) {
            out << " file=\"";
            escaped(out, c.file);
            out << '"';
        }
        if (v.line > 0) out << " line=\"" << v.line << '"';
        out << " time=\"" << seconds(v.seconds) << '"';
        if (v.status == FileVerdict::Status::Passed) {
            out << "/>\n";
            continue;
        }
        if (v.status == FileVerdict::Status::Skipped) {
            out << ">\n      <skipped message=\"";
            escaped(out, v.message);
            out << "\"/>\n    </testcase>\n";
            continue;
        }
        const bool failed = v.status == FileVerdict::Status::Failed;
        out << ">\n      <" << (failed ? "failure" : "error") << " type=\""
            << (failed ? "failed" : "unusable") << "\" message=\"";
        escaped(out, v.message);
        out << "\">";
        // The body adds the file and line to the message, for readers that show only the text.
        escaped(out, c.file.empty() ? v.message : located(c.file, v));
        out << "</" << (failed ? "failure" : "error") << ">\n    </testcase>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
}

namespace {

// The work the threads share: the next file to take, and the verdicts.
struct Work {
    Work(const std::vector<SuiteFile>& f, const std::function<FileVerdict(const SuiteFile&)>& run)
        : files(f), runOne(run), verdicts(f.size()), done(f.size(), false) {}
    // Both references are borrowed: what they refer to must outlive the threads.
    const std::vector<SuiteFile>& files;
    const std::function<FileVerdict(const SuiteFile&)>& runOne;
    std::vector<FileVerdict> verdicts;
    // Packed bits: neighbouring elements share memory, so even writes to different indices need
    // the mutex.
    std::vector<bool> done;
    // Ends past the number of files, as each thread takes one index too many before it stops: 3
    // files and 2 threads leave it at 5.
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
};

THREAD_ENTRY void work(Work* w) {
    for (std::size_t i; (i = w->next.fetch_add(1)) < w->files.size();) {
        const auto start = std::chrono::steady_clock::now();
        FileVerdict v;
        try {
            // After a Ctrl-C, what is left is not run.
            if (stopRequested()) throw std::runtime_error("not run: the suite was interrupted");
            v = w->runOne(w->files[i]);
        } catch (const std::exception& e) {
            // The interruption thrown above lands here too, so a file not run still gets a verdict
            // and runSuite does not wait for it forever.
            v = {FileVerdict::Status::Unusable, e.what(), 0, 0.0};
        }
        // A line that runOne gave is kept; the message is searched only when there is none, and
        // before v is moved away.
        if (v.line == 0) v.line = lineIn(w->files[i].path, v.message);
        v.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Locked only now, so that the runs themselves overlap.
        const std::lock_guard lock(w->mutex);
        w->verdicts[i] = std::move(v);
        w->done[i] = true;
        w->finished.notify_all();
    }
}

}  // namespace

int runSuite(const std::vector<SuiteFile>& files, int jobs,
             const std::function<FileVerdict(const SuiteFile&)>& runOne, std::ostream& out,
             const std::string& junitPath) {
    // The report's file is opened first, so that a run is not lost to it.
    std::ofstream junit;
    if (!junitPath.empty()) {
        junit.open(filePath(junitPath), std::ios::binary | std::ios::trunc);
        if (!junit) throw std::runtime_error(junitPath + ": cannot write the JUnit report");
    }
    // Checks that throw belong before the threads start: destroying a std::thread that has not
    // been joined ends the program.
    if (files.empty()) throw std::runtime_error("no scenarios (*.toml) or recordings found");
    Work w(files, runOne);
    const auto n = static_cast<std::size_t>(std::max(1, jobs));
    std::vector<std::thread> threads;
    // No more threads than files: 8 jobs for 3 files start 3, and a jobs value of 0 or less still
    // starts one.
    for (std::size_t t = 0; t < std::min(n, files.size()); ++t) threads.emplace_back(work, &w);

    // Lines in the order of the files, each as soon as those before it are done.
    std::size_t passed = 0, failed = 0, unusable = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::unique_lock lock(w.mutex);
        // The condition is tested before waiting, so a verdict stored earlier is not missed, and a
        // wake-up for another file just waits again.
        w.finished.wait(lock, [&] { return w.done[i]; });
        const FileVerdict& v = w.verdicts[i];
        // Once done[i] is set, no thread writes verdicts[i] again and the vector does not grow, so
        // v stays valid unlocked and slow output holds up no thread.
        lock.unlock();
        passed += v.status == FileVerdict::Status::Passed;
        failed += v.status == FileVerdict::Status::Failed;
        unusable += v.status == FileVerdict::Status::Unusable;
        out << statusWord(v.status) << "  "
            << (v.status == FileVerdict::Status::Passed ? files[i].path : located(files[i].path, v))
            << '\n'
            << std::flush;
    }
    // A thread may still be leaving work after its last verdict; w must not go before it has.
    for (std::thread& t : threads) t.join();
    out << "--- " << passed << " passed, " << failed << " failed";
    if (unusable > 0) out << ", " << unusable << " could not be used";
    out << '\n';
    if (junit.is_open()) {
        writeJUnit(junit, files, w.verdicts);
        // Closing flushes what is buffered, so a failed last write shows in the test that follows.
        junit.close();
        if (!junit) throw std::runtime_error(junitPath + ": writing the JUnit report failed");
        out << "  JUnit report written to " << junitPath << '\n';
    }
    // Comes first because the files left after a Ctrl-C count as unusable and would otherwise make
    // the status 2.
    if (stopRequested()) return interruptedStatus;
    // Unusable outranks failed: one of each gives 2.
    return unusable > 0 ? 2 : failed > 0 ? 1 : 0;
}

}  // namespace simhost
