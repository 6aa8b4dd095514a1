// simhost validate's saved findings: a finding of a drive written as a
// recording (recording/format.h) of that drive's calls, with a header that
// says what it is (simhost validate --save-failures DIR); and such a file's
// calls made again alone, in a fresh helper as a drive is made, judged by the
// same checks (simhost validate --rerun FILE, a suite's test of such a file,
// and any tool that must know whether a file's calls still fail its check).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "simhost/suite/suite.h"
#include "simhost/validation/drives.h"
#include "simhost/validation/validation.h"

namespace simhost::validation {

// The header of a saved finding: a first line of text, then a named line
// each ("# name: value"), in this order.
inline constexpr std::string_view savedTitle =
    "a finding of simhost validate, saved as the calls of the drive that found it";
namespace saved {
inline constexpr std::string_view check = "check";            // the check's name
inline constexpr std::string_view finding = "finding";        // the finding's words
inline constexpr std::string_view dll = "dll";                // the DLL validated, as given
inline constexpr std::string_view strictness = "strictness";  // the validation's
inline constexpr std::string_view drive = "drive";            // the drive's name
inline constexpr std::string_view made = "made";              // makingText(): how the calls go
// Only when the drive's process asked the DLL's version before its Load (a
// validation's first load): the rerun asks it too, before the calls.
inline constexpr std::string_view before = "before";
inline constexpr std::string_view rerun = "rerun";  // the command that reruns it
}  // namespace saved

// How a drive's calls are made, as a validation at this strictness makes
// them (Making).
Making makingOf(const Made& m, int strictness);
// A Making in the header's words: its first word ("once", "twice", "again",
// "measured"), then what it means.
std::string makingText(Making making);

// A check's name as a file's: its words in lower case, joined by '-',
// anything but a letter or a digit left out, cut to at most 40 characters
// at a word's end ("raises-no-exception").
std::string checkSlug(const std::string& name);

// The file names of the sourced findings that have calls, in their order
// (empty for those without): the check's slug and ".rec", or, for a check
// with more than one, "-1.rec", "-2.rec", ... in the order found.
std::vector<std::string> savedNames(const std::vector<SourcedFinding>& sourced);

// The command that reruns the file saved from a validation of these options:
// the DLL, the timeout when not the default, the cab description when given.
std::string rerunCommand(const Options& options, const std::string& file);

// A saved finding's file: the calls' first line, the header (savedTitle and
// the named lines, as the recording's writer writes them), the calls.
std::string savedText(const SourcedFinding& s, const Options& options, const std::string& file);

// Whether a recording's header is a saved finding's (it names a check).
bool isSavedFinding(const std::vector<std::string>& header);

// A finding of a rerun: its check's name, its words, and the call it names
// ("Elapse", "KeyDown"), or empty when it names none.
struct RerunFinding {
    std::string check;
    std::string finding;
    std::string call;
};

struct Rerun {
    // As the file's header says.
    std::string check;
    std::string finding;
    std::string drive;
    int strictness = 5;
    Making making = Making::Once;
    // Every finding of the calls made again, check by check in the checks'
    // order, each check's in the order found.
    std::vector<RerunFinding> findings;

    // The first finding against the saved check, or nullptr once it is gone.
    const RerunFinding* standing() const;
};

// The saved file's calls made again alone, as a validation at the file's
// strictness makes a drive (its Making: once, twice after fresh loads, again
// after Dispose, measured): in a fresh helper started in an empty folder of
// its own, with the DllPort's host behaviour, on arrays of the file's sizes,
// judged by every check of a drive; with the header's "before", the first
// load's checks (DllMain, the version) are made before the calls, as in a
// validation's first drive. A last call whose line ends with what it
// raised, or is cut short, is made too (one of the calls that wait for the
// next that answers, KeyDown say, goes with the first request of the checks
// that follow, and fails naming itself, as in the drive).
// The findings name the drive as "the calls of NAME", NAME the file's name;
// their call, frame and words are the drive's. options gives the DLL (not
// the header's), the helpers, the timeout and the entries' names; its
// strictness and arrays are the file's. Throws InputError "FILE:LINE: what"
// for a file that is no such recording, and PluginFailure when the DLL
// cannot be driven here (as validate() does).
Rerun rerunFindings(const std::string& file, const Options& options);

// A saved finding as a suite's test: passed once the finding is gone,
// failed with the finding's words (its check's name, then the finding)
// while it stands. Throws as rerunFindings() does.
FileVerdict rerunVerdict(const std::string& file, const Options& options);

}  // namespace simhost::validation
