// simhost validate DLL: the checks of validation.h, shown a line each, with
// a report for the plug-in's developer (--log: those lines, and every
// finding after a check's first on a line of its own) and for CI (--junit:
// a test case a check, with its time, and the validation's time).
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
};

int runValidation(const ValidateOptions& v, std::ostream& out);

}  // namespace simhost
