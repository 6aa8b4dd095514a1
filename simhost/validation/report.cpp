// simhost validate DLL (report.h): the checks run, shown and reported.
#include "simhost/validation/report.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "simhost/suite/suite.h"
#include "simhost/text/utf8.h"
#include "simhost/transport/dll/pe_header.h"
#include "simhost/validation/saved.h"
#include "simhost/validation/validation.h"

#ifndef SIMHOST_VERSION
#define SIMHOST_VERSION "0"
#endif

namespace simhost {

namespace {

namespace fs = std::filesystem;
using validation::CheckResult;

// The DLL as its developer will want it named: as given, with '/' between
// its names, and its size, checksum and edition.
std::string describeDll(const std::string& path) {
    std::ifstream in(filePath(path), std::ios::binary);
    std::uint32_t crc = 0xffffffffu;
    std::uintmax_t size = 0;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            crc ^= static_cast<unsigned char>(buf[i]);
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        size += static_cast<std::uintmax_t>(in.gcount());
        if (!in) break;
    }
    char text[96];
    std::snprintf(text, sizeof text, ", %s DLL of %llu bytes, CRC-32 %08X",
                  dllEdition(path) == DllEdition::Win32 ? "a 32-bit" : "a 64-bit",
                  static_cast<unsigned long long>(size), ~crc);
    return slashedPath(path) + text;
}

// A finding after a check's first, in the report: under the check's name.
constexpr const char* further = "          ";

}  // namespace

int runValidation(const ValidateOptions& v, std::ostream& out) {
    // A DLL that cannot be driven here is told in the one line a run gives it.
    helperFor(v.options.dll, v.options.dllOptions);
    // The report files are opened next, so that a validation is not lost to them.
    std::ofstream log;
    if (!v.log.empty()) {
        log.open(filePath(v.log), std::ios::binary | std::ios::trunc);
        if (!log) throw std::runtime_error(v.log + ": cannot write the report");
    }
    std::ofstream junit;
    if (!v.junit.empty()) {
        junit.open(filePath(v.junit), std::ios::binary | std::ios::trunc);
        if (!junit) throw std::runtime_error(v.junit + ": cannot write the JUnit report");
    }
    const DllOptions& d = v.options.dllOptions;
    std::ostringstream report;
    report << "simhost validate " << SIMHOST_VERSION << ": " << describeDll(v.options.dll)
           << "; strictness " << v.options.strictness << ", seed " << v.options.seed << ", timeout "
           << d.timeoutMs << " ms, arrays of " << d.panelEntries << " panel and " << d.soundEntries
           << " sound entries\n";
    out << report.str() << std::flush;
    std::size_t passed = 0, failed = 0, skipped = 0, warnings = 0;
    std::vector<JUnitCase> cases;
    const auto start = std::chrono::steady_clock::now();
    const auto show = [&](const CheckResult& r) {
        FileVerdict verdict;
        verdict.status = r.outcome == CheckResult::Outcome::Passed   ? FileVerdict::Status::Passed
                         : r.outcome == CheckResult::Outcome::Failed ? FileVerdict::Status::Failed
                                                                     : FileVerdict::Status::Skipped;
        verdict.message = r.finding;
        verdict.seconds = r.seconds;
        std::string line = std::string(verdictWord(verdict.status)) + "  " + r.name;
        if (!r.finding.empty()) line += ": " + r.finding;
        if (!r.more.empty()) line += " (and " + r.more + ")";
        out << line << '\n' << std::flush;
        report << line << '\n';
        // The report lists the others too, each on a line of its own under
        // the check's name.
        for (std::size_t i = 1; i < r.found.size(); ++i) report << further << r.found[i] << '\n';
        // A warning holds nothing against the plug-in: a line of its own.
        for (const std::string& w : r.warnings) {
            const std::string warning = "warning   " + r.name + ": " + w;
            out << warning << '\n' << std::flush;
            report << warning << '\n';
        }
        warnings += r.warnings.size();
        passed += r.outcome == CheckResult::Outcome::Passed;
        failed += r.outcome == CheckResult::Outcome::Failed;
        skipped += r.outcome == CheckResult::Outcome::Skipped;
        cases.push_back({"validate", r.name, "", verdict});
    };
    // The folder for the findings, made before the drives that find them.
    if (!v.saveFailures.empty()) {
        std::error_code ec;
        fs::create_directories(filePath(v.saveFailures), ec);
        if (ec || !fs::is_directory(filePath(v.saveFailures), ec))
            throw std::runtime_error(v.saveFailures + ": cannot make the folder for the findings");
    }
    std::vector<std::string> notes;
    std::vector<validation::SourcedFinding> sourced;
    validation::validate(v.options, show, &notes, v.saveFailures.empty() ? nullptr : &sourced);
    // What the validation's budget made it leave out or shorten: a line each.
    for (const std::string& n : notes) {
        out << "note      " << n << '\n';
        report << "note      " << n << '\n';
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string summary = verdictCounts(passed, failed);
    if (skipped > 0) summary += ", " + std::to_string(skipped) + " skipped";
    if (warnings > 0)
        summary += ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    out << summary << '\n';
    report << summary << '\n';
    // Each finding saved, or left out and why: a line each, in the report too.
    const std::vector<std::string> names = validation::savedNames(sourced);
    for (std::size_t i = 0; i < sourced.size(); ++i) {
        const validation::SourcedFinding& f = sourced[i];
        std::string line;
        if (names[i].empty()) {
            line = "  finding of \"" + f.name + "\" not saved: " + f.why;
        } else {
            const std::string path = utf8Path(filePath(v.saveFailures) / filePath(names[i]));
            std::ofstream file(filePath(path), std::ios::binary | std::ios::trunc);
            file << validation::savedText(f, v.options, path);
            file.close();
            if (!file) throw std::runtime_error(path + ": cannot write the finding");
            line =
                "  finding of \"" + f.name + "\" saved to " + path + " (from \"" + f.drive + "\")";
        }
        out << line << '\n';
        report << line << '\n';
    }
    if (log.is_open()) {
        log << report.str();
        log.close();
        if (!log) throw std::runtime_error(v.log + ": writing the report failed");
        out << "  report written to " << v.log << '\n';
    }
    if (junit.is_open()) {
        writeJUnit(junit, "simhost validate", cases, seconds);
        junit.close();
        if (!junit) throw std::runtime_error(v.junit + ": writing the JUnit report failed");
        out << "  JUnit report written to " << v.junit << '\n';
    }
    return failed > 0 || skipped > 0 ? 1 : 0;
}

int runRerun(const validation::Options& options, const std::string& file, std::ostream& out) {
    helperFor(options.dll, options.dllOptions);
    const validation::Rerun r = validation::rerunFindings(file, options);
    out << "simhost validate " << SIMHOST_VERSION << ": " << describeDll(options.dll)
        << "; the calls of " << file << ", saved from \"" << r.drive << "\" at strictness "
        << r.strictness << ", made " << validation::makingText(r.making) << '\n';
    const validation::RerunFinding* standing = r.standing();
    if (standing != nullptr) {
        out << verdictWord(FileVerdict::Status::Failed) << "  " << r.check << ": "
            << standing->finding << '\n';
    } else {
        out << verdictWord(FileVerdict::Status::Passed) << "  " << r.check << '\n';
    }
    // What else these calls find, each check's first.
    std::string shown;
    for (const validation::RerunFinding& f : r.findings) {
        if (f.check == r.check || f.check == shown) continue;
        shown = f.check;
        out << verdictWord(FileVerdict::Status::Failed) << "  " << f.check << ": " << f.finding
            << '\n';
    }
    out << "--- " << (standing != nullptr ? "the finding stands" : "the finding is gone") << ": "
        << r.finding << '\n';
    return standing != nullptr ? 1 : 0;
}

}  // namespace simhost
