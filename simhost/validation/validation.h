// simhost validate: what every plug-in of this interface must do, whatever
// else it does, proven with no scenario to write. The plug-in is driven
// through call sequences a simulator makes or may make (drives), each in a
// fresh process of its own, so that a crash is a finding. Most checks are a
// property of every frame of every drive (it loads, it answers in time, it
// raises nothing, it writes only its arrays, its outputs are in range, it
// answers the same twice, it keeps real time); after each drive's Dispose
// the DLL is unloaded, and what it left behind judged; one drive is made
// again after Dispose and Load again in the same process, and must answer as
// the first time; the others are read from the DLL's file (its imports),
// from a probe of each export (the stack) and from its first load (its
// DllMain, its version). Each fails with its first
// finding: the drive, the call, the frame and the values; the others are
// kept. The host's arrays are a simulator's unless told otherwise, and every
// write is judged against their sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "simhost/transport/dll_port.h"

namespace simhost::validation {

// What a finding calls an entry of the host's arrays besides its number (the
// panel's, or the sound array's): its name in the plug-in author's cab
// description, or an empty string for none.
using EntryNames = std::function<std::string(bool panel, int index)>;

// The DLL port's options with a simulator's arrays, the validator's unless
// told otherwise.
inline DllOptions withSimulatorArrays() {
    DllOptions o;
    o.panelEntries = ats::binding::simulatorEntries;
    o.soundEntries = ats::binding::simulatorEntries;
    return o;
}

struct Options {
    std::string dll;
    // The helpers, the timeout and the host's arrays handed to Elapse.
    DllOptions dllOptions = withSimulatorArrays();
    int strictness = 5;  // 1 (quick) to 10 (long, thorough)
    std::uint64_t seed = 1;
    EntryNames entryNames;  // none: the entries by number only
    // The cab description that entryNames reads, as given, for the command
    // that reruns a saved finding (saved.h); empty for none.
    std::string cabFile;
};

// An entry as every finding names it: "panel entry 20", "sound entry 9", with
// the name options.entryNames gives it, if any ("panel entry 20 (door lamp)");
// one before the start of its array ("panel entry -3") has none.
std::string entryText(const Options& options, bool panel, int index);

struct CheckResult {
    enum class Outcome { Passed, Failed, Skipped } outcome = Outcome::Passed;
    std::string name;                // "raises no exception"
    std::string finding;             // the first finding, in words; why it was skipped; or a note
    std::vector<std::string> found;  // every finding, in the order found
    // The findings after the first, counted in the check's words ("8 more
    // sequences that wrote outside an array"); empty when there are none.
    std::string more;
    // What the check saw and does not hold against the plug-in, but its
    // developer should know, in words; each a line of the report.
    std::vector<std::string> warnings;
    // The time of the work the check was judged from: its own, or the drives
    // it reads, which the checks of every frame share.
    double seconds = 0.0;

    bool operator==(const CheckResult&) const = default;
};

// How a drive's calls are made, and a finding's saved calls made again: once;
// twice, each after a fresh load (for SameTwice, at a strictness that has
// it); again after Dispose and a Load again in the same process (for
// Reloads); or measured from the drive's 100th frame on (drives.h).
enum class Making { Once, Twice, Again, Measured };

// A finding of a failed check and the drive it came from, with that drive's
// calls (what simhost validate --save-failures writes): none, and why, when
// no drive's calls make it (a check of the DLL's file, say).
struct SourcedFinding {
    std::size_t check = 0;  // its row in the checks' table (checks.h)
    std::string name;       // the check's name, as shown
    std::string finding;    // its words
    std::string drive;      // the drive's name, or empty
    Making making = Making::Once;
    // The drive's calls from its first load, a recording (recording/format.h)
    // of a first line and the calls, without a header; or empty.
    std::string calls;
    // Whether its process asked the DLL's version before the drive's Load,
    // as a validation's first load does.
    bool afterVersion = false;
    std::string why;  // when there are no calls
};

// Every check up to the strictness, in their order, once every drive is
// made; shown tells of each in turn. Throws PluginFailure when the DLL
// cannot be validated at all (no such file, not a DLL of either edition, a
// helper missing or, on Windows, the other program's edition, no process or
// channel for it, a helper that does not start with no plug-in loaded);
// helperFor() says the first three before anything begins, and
// prepareHelper() makes the helper ready before the plug-in's first load.
//
// It keeps to a budget of time: a load of a drive that could find nothing
// more, as every check it is read for has failed, is left out; the drives of
// random calls, the longest, are shortened for a slow plug-in so that each
// takes about a second a strictness (but keeps thousands of frames). notes,
// when given, receives a line for each such thing done, which the report
// shows: what was left out or shortened, and why.
//
// sourced, when given, receives every finding of the checks that failed, in
// their order, each with its drive and that drive's calls, which are then
// recorded as the drives go (and only then).
std::vector<CheckResult> validate(const Options& options,
                                  const std::function<void(const CheckResult&)>& shown,
                                  std::vector<std::string>* notes = nullptr,
                                  std::vector<SourcedFinding>* sourced = nullptr);

}  // namespace simhost::validation
