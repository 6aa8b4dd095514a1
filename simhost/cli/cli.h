// The simhost command line: a run, and the commands replay, test, validate,
// cab, drive and shrink, each with its options, its outputs and its exit
// status, apart from main() so that the tests can drive it whole.
//
// Exit status, for a run: 0 when every expectation is met, 1 when one fails, 2
// when the command line, the scenario, the plug-in or an output file cannot
// be used (a line on the error stream for each mistake, each starting
// "simhost: "), interruptedStatus when the user stopped it (requestStop(),
// which main() calls on Ctrl-C). Each command's help gives its own.
#pragma once

#include <ostream>
#include <string>

#include "simhost/run/run.h"

namespace simhost {

struct CliDefaults {
    std::string scenario;  // run when no scenario is named
    std::string helper32;  // the Wine helpers when none is beside the DLL; on Windows,
    std::string helper64;  // the program itself for its edition, none for the other
};

// argv[0] is the program's path: its help and its hints name it by the
// file name there ("simhost", "simhost.exe"), and show this system's paths.
int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   const CliDefaults& defaults);

}  // namespace simhost
