// simhost validate DLL: the checks of validation.h, shown a line each, with
// a report for the plug-in's developer (--log: those lines, and every
// finding after a check's first on a line of its own) and for CI (--junit:
// a test case a check, with its time, and the validation's time).
//
// With --save-failures DIR, each finding that came from a drive is also
// written to DIR as a recording of that drive's calls, which --rerun makes
// again (runRerun, below).
//
// Exit status: 0 when every check passes, 1 when one fails; the caller makes
// 2 of a DLL that cannot be validated at all (validate() and helperFor()
// throw, the latter before anything is shown).
#pragma once

#include <ostream>
#include <string>

#include "simhost/validation/validation.h"

namespace simhost {

struct ValidateOptions {
    validation::Options options;
    std::string log;    // the whole report as text, or none
    std::string junit;  // the JUnit report, or none
    // --save-failures: the folder each finding of a drive is saved to, a
    // file a finding (saved.h), named after its check; the lines after the
    // summary name each, and each finding left out and why. None when empty.
    std::string saveFailures;
};

int runValidation(const ValidateOptions& v, std::ostream& out);

// simhost validate DLL --rerun FILE: the saved finding's calls made again
// (validation::rerunFindings), a first line that names the DLL and the
// file's drive, a line for the saved check (FAILED with its finding of this
// run while it stands, passed once it is gone), a FAILED line for each other
// check that this run finds against, and a last line that says whether the
// finding stands. Exit status: 1 while it stands, 0 once it is gone; a file
// that is no saved finding throws InputError (file:line), which the caller
// makes 2 of.
int runRerun(const validation::Options& options, const std::string& file, std::ostream& out);

}  // namespace simhost
