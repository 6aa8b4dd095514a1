// simhost test (suite.h): the files found, run in parallel, and reported.
#include "simhost/suite/suite.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "recording/format.h"
#include "simhost/recordings/origin.h"
#include "simhost/run/run.h"
#include "simhost/scenario/scenario_file.h"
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

bool startsAsRecording(const fs::path& file) {
    const std::string magic = std::string(ats::recording::formatName) + " ";
    std::ifstream in(file, std::ios::binary);
    std::string head(magic.size() + 3, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    // A UTF-8 mark before it, as an editor may leave.
    if (head.rfind("\xEF\xBB\xBF", 0) == 0) head.erase(0, 3);
    return head.rfind(magic, 0) == 0;
}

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
    if (v.message.rfind(path + ":", 0) == 0) return v.message;
    std::string where = path;
    if (v.line > 0) where.append(":").append(std::to_string(v.line));
    return where.append(": ").append(v.message);
}

// The line a message names after the file ("path:12: ..."), or 0.
int lineIn(const std::string& path, const std::string& message) {
    if (message.rfind(path + ":", 0) != 0) return 0;
    int line = 0;
    std::size_t i = path.size() + 1;
    for (; i < message.size() && message[i] >= '0' && message[i] <= '9' && line < 100000000; ++i)
        line = 10 * line + (message[i] - '0');
    return i < message.size() && message[i] == ':' ? line : 0;
}

// Path order name by name, each name compared as UTF-8 bytes: the same order
// on every system (Windows compares paths as UTF-16, whose order is not
// UTF-8's for letters beyond U+FFFF).
bool pathBefore(const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const fs::path& x, const fs::path& y) { return utf8Path(x) < utf8Path(y); });
}

// "a", "a and b", "a, b and c".
std::string inWords(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// "3 of the 5 files name no plug-in and test simhost's BUILT-IN ATS
// plug-in, not a DLL of yours": what a suite says of such files.
std::string builtInNote(std::size_t count, std::size_t of) {
    return std::to_string(count) + " of the " + std::to_string(of) +
           (of == 1 ? " file names" : " files name") +
           " no plug-in and test simhost's BUILT-IN ATS plug-in, not a DLL of yours";
}

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

}  // namespace

const char* verdictWord(FileVerdict::Status s) {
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

std::string verdictCounts(std::size_t passed, std::size_t failed) {
    return "--- " + std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
}

std::vector<SuiteFile> findSuiteFiles(const std::vector<std::string>& paths) {
    std::vector<SuiteFile> files;
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        const fs::path p = filePath(path);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            folders.push_back(path);
            // In the order of their paths, folder by folder, and named with
            // the system's own separators.
            std::vector<std::pair<fs::path, bool>> found;
            for (auto it = fs::recursive_directory_iterator(p, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (!it->is_regular_file(ec)) continue;
                const bool scenario = it->path().extension() == ".toml";
                if (scenario || startsAsRecording(it->path()))
                    found.emplace_back(fs::path(it->path()).make_preferred(), !scenario);
            }
            if (ec) throw std::runtime_error(path + ": cannot read the folder: " + ec.message());
            std::sort(found.begin(), found.end(),
                      [](const auto& a, const auto& b) { return pathBefore(a.first, b.first); });
            for (const auto& [file, recording] : found)
                files.push_back({utf8Path(file), recording});
        } else if (fs::exists(p, ec)) {
            files.push_back({path, p.extension() != ".toml"});
        } else {
            throw std::runtime_error(path + ": no such file or folder");
        }
    }
    // Only folders were given, or files would be found.
    if (files.empty() && !folders.empty()) {
        throw std::runtime_error(inWords(folders) + ": no scenarios (*.toml) or recordings in " +
                                 (folders.size() == 1 ? "this folder" : "these folders") +
                                 " or below");
    }
    return files;
}

Shard parseShard(const std::string& text) {
    const std::string given = "--shard " + text + ": ";
    const auto notAShard = [&] {
        return std::runtime_error(given +
                                  "not a shard; give K/N, shard K of N with 1 <= K <= N, as in "
                                  "--shard 2/3");
    };
    const auto number = [&](std::string_view digits) {
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos) {
            throw notAShard();
        }
        return std::stoi(std::string(digits));
    };
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) throw notAShard();
    const Shard shard{number(std::string_view(text).substr(0, slash)),
                      number(std::string_view(text).substr(slash + 1))};
    if (shard.count < 1)
        throw std::runtime_error(given + "N, the number of shards, must be 1 or more");
    if (shard.index < 1 || shard.index > shard.count) {
        throw std::runtime_error(given + "K must be from 1 to N, " + std::to_string(shard.count) +
                                 " here");
    }
    return shard;
}

std::string suitePagePath(const std::string& folder, const std::string& file) {
    std::string path = folder;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    for (const fs::path& name : filePath(file).relative_path()) {
        const std::string text = utf8Path(name);
        if (text.empty() || text == ".") continue;
        path.append("/").append(text == ".." ? "up" : text);
    }
    return path + ".html";
}

std::vector<SuiteFile> shardOf(const std::vector<SuiteFile>& found, Shard shard) {
    std::vector<SuiteFile> files;
    const auto count = static_cast<std::size_t>(shard.count);
    for (std::size_t i = static_cast<std::size_t>(shard.index - 1); i < found.size(); i += count)
        files.push_back(found[i]);
    return files;
}

namespace {

// A test suite of a report: its cases, and the plug-in they ran with (none
// when that is not known, or not the point).
struct JUnitSuite {
    std::string name;
    std::string plugin;
    std::vector<const JUnitCase*> cases;
    std::optional<double> seconds;  // the cases' sum unless given
};

// A suite's attributes of what its cases came to.
std::string counts(const std::vector<const JUnitCase*>& cases,
                   std::optional<double> time = std::nullopt) {
    std::size_t failures = 0, errors = 0, skipped = 0;
    double total = 0.0;
    for (const JUnitCase* c : cases) {
        const FileVerdict& v = c->verdict;
        failures += v.status == FileVerdict::Status::Failed;
        errors += v.status == FileVerdict::Status::Unusable;
        skipped += v.status == FileVerdict::Status::Skipped;
        total += v.seconds;
    }
    std::string text = "tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
                       std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + '"';
    if (skipped > 0) text.append(" skipped=\"").append(std::to_string(skipped)).append("\"");
    return text.append(" time=\"").append(seconds(time.value_or(total))).append("\"");
}

void writeCase(std::ostream& out, const JUnitCase& c) {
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
        return;
    }
    if (v.status == FileVerdict::Status::Skipped) {
        out << ">\n      <skipped message=\"";
        escaped(out, v.message);
        out << "\"/>\n    </testcase>\n";
        return;
    }
    // Every failure of the case in one element: its message the first (and
    // how many more), its text each failure on a line of its own. One
    // element, not one a failure: the schema that CI services follow
    // (Jenkins, GitLab, Azure DevOps) gives a case at most one, and they
    // show only the first of several.
    const bool failed = v.status == FileVerdict::Status::Failed;
    out << ">\n      <" << (failed ? "failure" : "error") << " type=\""
        << (failed ? "failed" : "unusable") << "\" message=\"";
    escaped(out, v.message);
    if (!v.more.empty()) out << " (and " << v.more.size() << " more)";
    out << "\">";
    escaped(out, c.file.empty() ? v.message : located(c.file, v));
    for (const std::string& more : v.more) {
        escaped(out, "\n");
        escaped(out,
                c.file.empty() || more.rfind(c.file + ":", 0) == 0 ? more : c.file + ": " + more);
    }
    if (!v.page.empty()) {
        escaped(out, "\ncab page: ");
        escaped(out, v.page);
    }
    out << "</" << (failed ? "failure" : "error") << ">\n";
    if (!v.page.empty()) {
        out << "      <system-out>[[ATTACHMENT|";
        escaped(out, v.page);
        out << "]]</system-out>\n";
    }
    out << "    </testcase>\n";
}

void writeSuites(std::ostream& out, const std::string& name,
                 const std::vector<JUnitSuite>& suites) {
    std::vector<const JUnitCase*> all;
    for (const JUnitSuite& s : suites) all.insert(all.end(), s.cases.begin(), s.cases.end());
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"";
    escaped(out, name);
    out << "\" " << counts(all, suites.size() == 1 ? suites[0].seconds : std::nullopt) << ">\n";
    for (const JUnitSuite& s : suites) {
        out << "  <testsuite name=\"";
        escaped(out, s.name);
        out << "\" " << counts(s.cases, s.seconds) << ">\n";
        if (!s.plugin.empty()) {
            out << "    <properties>\n      <property name=\"plugin\" value=\"";
            escaped(out, s.plugin);
            out << "\"/>\n    </properties>\n";
        }
        for (const JUnitCase* c : s.cases) writeCase(out, *c);
        out << "  </testsuite>\n";
    }
    out << "</testsuites>\n";
}

}  // namespace

namespace {

// A message that starts with the file's path as given, with the path as the
// report writes it.
std::string slashedLead(const std::string& message, const std::string& path) {
    if (message.rfind(path, 0) != 0) return message;
    return slashedPath(path) + message.substr(path.size());
}

}  // namespace

void writeJUnit(std::ostream& out, const std::vector<SuiteFile>& files,
                const std::vector<FileVerdict>& verdicts) {
    // Every path in the report with "/", as a report read on another system
    // needs it.
    std::vector<JUnitCase> cases;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = slashedPath(files[i].path);
        FileVerdict v = verdicts[i];
        v.message = slashedLead(v.message, files[i].path);
        for (std::string& more : v.more) more = slashedLead(more, files[i].path);
        v.page = slashedPath(v.page);
        cases.push_back({files[i].recording ? "replay" : "scenario", path, path, v});
    }
    // A suite for each plug-in, in the order the files first name them; the
    // files read too little to name one, in a suite of their own. A report
    // of nothing still has its suite.
    std::vector<JUnitSuite> suites;
    for (const JUnitCase& c : cases) {
        const std::string& plugin = c.verdict.plugin;
        auto it = std::find_if(suites.begin(), suites.end(),
                               [&](const JUnitSuite& s) { return s.plugin == plugin; });
        if (it == suites.end()) {
            suites.push_back(
                {plugin.empty() ? "simhost" : "simhost (" + plugin + ")", plugin, {}, {}});
            it = suites.end() - 1;
        }
        it->cases.push_back(&c);
    }
    if (suites.empty()) suites.push_back({"simhost", "", {}, {}});
    writeSuites(out, "simhost", suites);
}

void writeJUnit(std::ostream& out, const std::string& suite, const std::vector<JUnitCase>& cases,
                std::optional<double> suiteSeconds) {
    JUnitSuite one{suite, "", {}, suiteSeconds};
    for (const JUnitCase& c : cases) one.cases.push_back(&c);
    writeSuites(out, suite, {one});
}

namespace {

// The work the threads share: the next file to take, and the verdicts.
struct Work {
    Work(const std::vector<SuiteFile>& f, const std::function<FileVerdict(const SuiteFile&)>& run)
        : files(f), runOne(run), verdicts(f.size()), done(f.size(), false) {}
    const std::vector<SuiteFile>& files;
    const std::function<FileVerdict(const SuiteFile&)>& runOne;
    std::vector<FileVerdict> verdicts;
    std::vector<bool> done;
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
            v = FileVerdict{};
            v.status = FileVerdict::Status::Unusable;
            v.message = e.what();
        }
        if (v.line == 0) v.line = lineIn(w->files[i].path, v.message);
        v.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::lock_guard lock(w->mutex);
        w->verdicts[i] = std::move(v);
        w->done[i] = true;
        w->finished.notify_all();
    }
}

}  // namespace

std::size_t checkSuitePlugins(const std::vector<SuiteFile>& files, const std::string& plugin) {
    const auto missing = [](const std::string& dll) {
        std::error_code ec;
        return fs::status(filePath(dll), ec).type() == fs::file_type::not_found;
    };
    if (!plugin.empty()) {
        if (missing(plugin)) {
            throw std::runtime_error(
                plugin + ": no such file; --plugin names it as the plug-in of every file");
        }
        return 0;
    }
    std::size_t namingNone = 0;
    // Each DLL that is not there, with the scenarios that name it.
    std::vector<std::pair<std::string, std::vector<std::string>>> absent;
    for (const SuiteFile& f : files) {
        if (f.recording) {
            try {
                namingNone += findRecordingOrigin(f.path, readRecordingHeader(f.path)).builtIn;
            } catch (const std::exception&) {
                ++namingNone;  // left for its replay to tell
            }
            continue;
        }
        std::string dll;
        try {
            dll = loadScenario(f.path).plugin;
        } catch (const std::exception&) {
            continue;
        }
        namingNone += dll.empty();
        if (dll.empty() || !missing(dll)) continue;
        auto it = std::find_if(absent.begin(), absent.end(),
                               [&](const auto& a) { return a.first == dll; });
        if (it == absent.end()) it = absent.insert(absent.end(), {dll, {}});
        it->second.push_back(f.path);
    }
    if (absent.empty()) return namingNone;
    const auto& [dll, namedBy] = absent.front();
    std::string why = dll + ": no such file; " + namedBy.front();
    const std::size_t others = namedBy.size() - 1;
    if (others > 0) {
        why += " and " + std::to_string(others) +
               (others == 1 ? " other scenario" : " other scenarios") + " name it as their plug-in";
    } else {
        why += " names it as its plug-in";
    }
    if (absent.size() > 1) {
        why += " (and " + std::to_string(absent.size() - 1) + " other plug-in" +
               (absent.size() == 2 ? " that scenarios name is" : "s that scenarios name are") +
               " missing too)";
    }
    throw std::runtime_error(why);
}

int runSuite(const std::vector<SuiteFile>& files, const SuiteOptions& options,
             const std::function<FileVerdict(const SuiteFile&)>& runOne, std::ostream& out) {
    // The report's file is opened first, so that a run is not lost to it.
    std::ofstream junit;
    if (!options.junitPath.empty()) {
        junit.open(filePath(options.junitPath), std::ios::binary | std::ios::trunc);
        if (!junit) throw std::runtime_error(options.junitPath + ": cannot write the JUnit report");
    }
    if (files.empty() && !options.shard)
        throw std::runtime_error("no scenarios (*.toml) or recordings to run");
    // Files that test the built-in plug-in, said before any file's line: a
    // suite of a plug-in's own that forgot --plugin tests ours instead.
    if (options.namingNone > 0) {
        out << "NOTE: " << builtInNote(options.namingNone, files.size())
            << "; give --plugin YOUR.dll (or plugin = \"...\" in a scenario) to test your own\n"
            << std::flush;
    }
    Work w(files, runOne);
    const auto n = static_cast<std::size_t>(std::max(1, options.jobs));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::min(n, files.size()); ++t) threads.emplace_back(work, &w);

    // Lines in the order of the files, each as soon as those before it are
    // done, each naming the plug-in it ran with.
    std::size_t passed = 0, failed = 0, unusable = 0, builtIn = 0;
    std::vector<std::string> plugins;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::unique_lock lock(w.mutex);
        w.finished.wait(lock, [&] { return w.done[i]; });
        const FileVerdict& v = w.verdicts[i];
        lock.unlock();
        passed += v.status == FileVerdict::Status::Passed;
        failed += v.status == FileVerdict::Status::Failed;
        unusable += v.status == FileVerdict::Status::Unusable;
        builtIn += v.plugin == builtInPluginName;
        if (!v.plugin.empty() &&
            std::find(plugins.begin(), plugins.end(), v.plugin) == plugins.end())
            plugins.push_back(v.plugin);
        if (options.quiet && v.status == FileVerdict::Status::Passed) continue;
        // A message of several lines (every mistake of a file): the first on
        // the file's line, the others under it, indented.
        const std::string text =
            v.status == FileVerdict::Status::Passed ? files[i].path : located(files[i].path, v);
        const std::size_t firstEnd = text.find('\n');
        out << verdictWord(v.status) << "  " << text.substr(0, firstEnd);
        if (!v.plugin.empty()) out << " (" << v.plugin << ')';
        out << '\n';
        for (std::size_t from = firstEnd; from != std::string::npos;) {
            const std::size_t to = text.find('\n', from + 1);
            out << "          " << text.substr(from + 1, to - from - 1) << '\n';
            from = to;
        }
        out << std::flush;
    }
    for (std::thread& t : threads) t.join();
    out << verdictCounts(passed, failed);
    if (unusable > 0) out << ", " << unusable << " could not be used";
    if (!plugins.empty()) out << " (" << inWords(plugins) << ')';
    out << '\n';
    if (options.shard) {
        // A shard of nothing passes: a CI matrix may have more shards than
        // the suite has files.
        const std::string found = " of the " + std::to_string(options.found) +
                                  (options.found == 1 ? " file found" : " files found");
        out << "  shard " << options.shard->index << " of " << options.shard->count << ": ";
        if (files.empty()) {
            out << "none" << found << " (more shards than files), which passes\n";
        } else {
            out << files.size() << found << '\n';
        }
    }
    if (junit.is_open()) {
        writeJUnit(junit, files, w.verdicts);
        junit.close();
        if (!junit)
            throw std::runtime_error(options.junitPath + ": writing the JUnit report failed");
        out << "  JUnit report written to " << options.junitPath << '\n';
    }
    // The last line, where the eye falls when the suite is done.
    if (builtIn > 0) out << "NOTE: " << builtInNote(builtIn, files.size()) << '\n';
    if (stopRequested()) return interruptedStatus;
    return unusable > 0 ? 2 : failed > 0 ? 1 : 0;
}

}  // namespace simhost
