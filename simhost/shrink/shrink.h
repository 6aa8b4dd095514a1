// simhost shrink: a failing file (a scenario, a recording, a validator's
// saved finding) cut down to the smallest file of the same kind that still
// fails the same way, each trial in a fresh plug-in as any run is, the
// trials side by side on the jobs given; its progress told as it goes, and a
// Ctrl-C keeping the smallest file found so far.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "simhost/shrink/reduce.h"
#include "simhost/transport/dll_port.h"

namespace simhost::shrink {

// What the command line asks.
struct Request {
    std::string file;     // the failing file
    std::string outPath;  // where the smallest file goes
    std::string plugin;   // the DLL each trial drives, as given; empty for the built-in ATS
    DllOptions dll;       // how it is driven (helpers, timeout); the arrays are the kind's
    std::string cab;      // a cab description given (--cab), or empty
    // A recording's: the plug-in it was recorded from (--reference), whose
    // results a smaller recording gets; empty for the one its header names.
    std::string reference;
    int jobs = 1;         // trials at once
    bool quiet = false;   // no progress lines
    std::string program;  // the program's name, for the command that reruns the result
    // Told after each round of trials besides the progress lines, when set
    // (a test's requestStop(), say).
    std::function<void(const Progress&)> progress;
    // A scenario's: readies a run of a scenario read on `plugin` (a DLL's
    // path, empty for the built-in ATS) as `simhost FILE` readies it: the
    // cab it speaks of chosen and used (useCab), `dll` set as that DLL is
    // driven (its helpers), and what such a run refuses thrown. Unset: the
    // scenario's own cab, else our ATS's, and `dll` as it was.
    std::function<void(Scenario& scenario, const std::string& plugin, DllOptions& dll)>
        readyScenario;
};

// The kind of a file to shrink, by its first line: a recording (a
// validator's saved finding is one) or a scenario.
enum class Kind { Recording, Scenario };
Kind kindOf(const std::string& path);

// A word of the command that reruns a shrunk file, as a shell reads it: as
// it is, or in single quotes when it holds a space or a character a shell
// reads otherwise (a quote in it written '\'').
std::string commandWord(const std::string& word);

// Shrinks the request's file by its kind. Progress lines go to out unless
// quiet, and the last says what was written. Exit status: 0 when the
// smallest file found is written, 1 when the file given does not fail (there
// is nothing to keep), 2 when a file or the plug-in cannot be used (an
// InputError or UsageError thrown), interruptedStatus when Ctrl-C stopped it
// (the smallest file found so far written).
int shrinkFile(const Request& request, std::ostream& out);

// Each kind's (recording_shrink.cpp, scenario_shrink.cpp), as shrinkFile.
int shrinkRecording(const Request& request, std::ostream& out);
int shrinkScenario(const Request& request, std::ostream& out);

}  // namespace simhost::shrink
