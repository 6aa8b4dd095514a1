// simhost validate's checks: the table with a row per check, and what the
// checks share while a validation goes on (its Context). A new check is a
// row here and its judge, a function in the file of its family (loading.h,
// calls.h, answers.h, state.h, unloading.h, timing.h), called where what it
// judges is made (making.cpp; validate.cpp for the file and the stack).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>

#include "binding/interface/plugin_interface.h"
#include "simhost/transport/dll_port.h"
#include "simhost/validation/validation.h"

namespace simhost::validation {

using Outcome = CheckResult::Outcome;

// The checks, in the order they are shown.
enum Check {
    Loads,
    Runtimes,
    LoaderLock,
    StackBytes,
    Version,
    NoException,
    InTime,
    WithinArrays,
    WithinResult,
    KeepsProcess,
    KeepsState,
    KeepsShared,
    ShowsNoWindow,
    InRange,
    SameTwice,
    Reloads,
    Unloads,
    NoLeaks,
    NoFiles,
    InFrameTime,
    RealTime
};
// The drives a check is judged from, besides the file, the probe of the
// stack and the first load that the checks of loading read.
enum class Drives {
    None,      // none of them: the file, the probe or the first load
    Every,     // every drive's load, each frame and its end
    Twice,     // the drives made twice, after two fresh loads
    Again,     // the drive made again after Dispose and Load again
    Measured,  // the drive measured
};
// The kinds of plug-in failure that tell against a check, one bit a kind.
constexpr unsigned kinds(std::initializer_list<PluginFailure::Kind> of) {
    unsigned bits = 0;
    for (const PluginFailure::Kind k : of) bits |= 1u << static_cast<unsigned>(k);
    return bits;
}
// The kinds of the helper's notes that tell against a check, one bit a kind.
constexpr unsigned notes(std::initializer_list<HelperNote::Kind> of) {
    unsigned bits = 0;
    for (const HelperNote::Kind k : of) bits |= 1u << static_cast<unsigned>(k);
    return bits;
}
struct CheckInfo {
    Check check;
    int strictness;  // the least at which it is made
    const char* name;
    const char* one;   // what it counts as a finding, one of them
    const char* many;  // and more than one
    Drives drives;     // what it is judged from
    // Judged from what the drives it reads did to their end: nothing to judge
    // (skipped, not passed) when every such drive ended early.
    bool toTheEnd;
    unsigned against;  // the failures' kinds that tell against it
    unsigned noted;    // the helper's notes' kinds that tell against it
    // Where it is judged: the header of its family, in this folder, and its
    // judge, the function there that finds against it.
    const char* family;
    const char* judge;
};
using Kind = PluginFailure::Kind;
using Note = HelperNote::Kind;
// A failure of a kind in no row's against (one of the helper's garbled
// replies, say) tells against NoException (calls.h's checkOf). Loads reads no
// drive in Drives' sense: a load that fails ends the validation.
inline constexpr CheckInfo checks[] = {
    {Loads, 1, "loads, with the sixteen exports", "load that failed", "loads that failed",
     Drives::None, false, kinds({Kind::NotLoaded}), 0, "calls.h", "checkFailure"},
    {Runtimes, 1, "needs no runtime DLL that a plain Windows lacks, unless it is beside it",
     "runtime DLL that is not beside it", "runtime DLLs that are not beside it", Drives::None,
     false, 0, 0, "loading.h", "checkRuntimes"},
    {LoaderLock, 1, "starts no thread and loads no other plug-in while it loads (DllMain)",
     "finding", "findings", Drives::None, false, 0, 0, "loading.h", "checkLoading"},
    {StackBytes, 1, "removes its arguments from the stack as the interface says (32-bit stdcall)",
     "finding", "findings", Drives::None, false, 0, 0, "loading.h", "checkStackBytes"},
    {Version, 1, "GetPluginVersion gives the interface's version, ", "finding",
     "findings",  // nameOf() adds the version
     Drives::None, false, 0, 0, "loading.h", "checkVersion"},
    {NoException, 1, "raises no exception", "sequence that raised one", "sequences that raised one",
     Drives::Every, false, kinds({Kind::Raised, Kind::Garbled}), notes({Note::Thread}), "calls.h",
     "checkFailure"},
    {InTime, 1, "returns from every call within the timeout",
     "sequence with a call past the timeout", "sequences with a call past the timeout",
     Drives::Every, false, kinds({Kind::Timeout}), 0, "calls.h", "checkFailure"},
    {WithinArrays, 1, "writes nothing past the panel and sound arrays",
     "sequence that wrote outside an array", "sequences that wrote outside an array", Drives::Every,
     false, kinds({Kind::Overrun}), 0, "calls.h", "checkFailure"},
    {WithinResult, 1, "writes nothing past the 12 bytes of Elapse's handles result",
     "sequence that wrote past it", "sequences that wrote past it", Drives::Every, true, 0,
     notes({Note::Result}), "state.h", "checkNotes"},
    {KeepsProcess, 1, "never ends the simulator's process", "sequence that ended it",
     "sequences that ended it", Drives::Every, false, kinds({Kind::Ended}), 0, "calls.h",
     "checkFailure"},
    {KeepsState, 1,
     "leaves its caller's state as it found it (floating-point modes, registers, folders, "
     "priority, exception handlers, console)",
     "change left behind", "changes left behind", Drives::Every, true, 0, notes({Note::State}),
     "state.h", "checkNotes"},
    {KeepsShared, 1,
     "leaves what the process shares with the simulator as it found it (the C runtimes' "
     "locales and invalid-parameter handlers, the error mode, its thread's locale, the timer's "
     "resolution, the priority class and affinity, the console's code pages, the environment)",
     "change left behind", "changes left behind", Drives::Every, true, 0, notes({Note::Shared}),
     "state.h", "checkNotes"},
    {ShowsNoWindow, 1, "shows no message box, dialog or window, which would stop the drive",
     "window shown", "windows shown", Drives::Every, true, 0, notes({Note::Window}), "state.h",
     "checkNotes"},
    {InRange, 1, "hands back handles and sound commands in range",
     "sequence with a value out of range", "sequences with a value out of range", Drives::Every,
     true, 0, 0, "answers.h", "checkInRange"},
    {SameTwice, 3, "answers the same calls the same way after a fresh load",
     "sequence answered otherwise", "sequences answered otherwise", Drives::Twice, true, 0, 0,
     "answers.h", "checkSameTwice"},
    {Reloads, 1, "answers as before when loaded again in the same process after Dispose",
     "sequence answered otherwise after Load again",
     "sequences answered otherwise after Load again", Drives::Again, false, 0, 0, "unloading.h",
     "checkLoadAgain"},
    {Unloads, 1,
     "unloads cleanly: no thread, handler, timer, callback or hang left behind once FreeLibrary "
     "returns",
     "sequence that left something behind", "sequences that left something behind", Drives::Every,
     false, 0, 0, "unloading.h", "checkUnload"},
    {NoLeaks, 5, "keeps its memory and the process's objects from growing as the drive goes on",
     "growth", "growths", Drives::Measured, true, 0, notes({Note::Leak}), "state.h", "checkNotes"},
    {NoFiles, 1, "makes and writes no file in the simulator's current folder",
     "file made or written", "files made or written", Drives::Every, true, 0, notes({Note::File}),
     "state.h", "checkNotes"},
    {InFrameTime, 5, "takes less than a simulator's frame (16.7 ms) in every Elapse",
     "frame that took longer", "frames that took longer", Drives::Measured, true, 0, 0, "timing.h",
     "checkFrameTime"},
    {RealTime, 6, "keeps real time in Elapse: no allocation, file or console I/O, sleep or wait",
     "finding", "findings", Drives::Measured, true, 0, 0, "timing.h", "checkRealTime"},
};
// Each row in its Check's place.
constexpr bool inOrder() {
    for (std::size_t i = 0; i < std::size(checks); ++i) {
        if (checks[i].check != static_cast<Check>(i)) return false;
    }
    return true;
}
static_assert(inOrder(), "the checks' rows are in the order of Check");

// A version as the checks write it: "0x00020000".
inline std::string versionText(std::int32_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(version));
    return text;
}
// A check's name as it is shown; the version's names the interface's version.
inline std::string nameOf(const CheckInfo& c) {
    return c.check == Version ? c.name + versionText(ats::binding::interfaceVersion) : c.name;
}

// The time since it was made, in seconds.
class Stopwatch {
  public:
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// What the checks share while a validation goes on: its options and each
// check's result so far.
struct Context {
    const Options& options;
    std::array<CheckResult, std::size(checks)> results{};
    bool loadingSeen = false;  // the loading and the version are checked once
    // The drives each check was judged from: those read for what they did to
    // their end (their frames, their measures, what they left behind).
    std::array<int, std::size(checks)> judged{};
    int unloads = 0;        // drives that reached their unloading
    bool reloaded = false;  // a drive made again after Load again was judged
    // The frames of the drives made so far, and the time they took: Elapse's
    // round trip through the helper, with the calls that went with it.
    std::int64_t framesMade = 0;
    double framesSeconds = 0.0;
    // With keepCalls, the calls of the drive being made, as a recording
    // without its header, from its first plain load (the others make the
    // same calls): none until that load is made. validate() resets it before
    // each drive.
    bool keepCalls = false;
    std::optional<std::string> keptCalls{};
    // Whether the load they were kept from asked the DLL's version first,
    // before Load, as the first load of a validation does (checkVersion):
    // the helper's calls, and so each call's stack alignment, count it.
    bool keptAfterVersion = false;

    // A finding against a check: the first is shown, every one kept.
    void find(Check c, const std::string& what) {
        CheckResult& r = results[c];
        if (r.found.empty()) {
            r.outcome = Outcome::Failed;
            r.finding = what;
        }
        r.found.push_back(what);
    }
    // A check that could not be judged, and why; a finding still fails it.
    void skip(Check c, const std::string& why) {
        CheckResult& r = results[c];
        if (!r.found.empty()) return;
        r.outcome = Outcome::Skipped;
        r.finding = why;
    }
    bool failed(Check c) const { return results[c].outcome == Outcome::Failed; }
    // The time of work that these checks are judged from.
    void spent(std::initializer_list<Check> judged, double seconds) {
        for (const Check c : judged) results[c].seconds += seconds;
    }
    std::string entry(bool panel, int index) const { return entryText(options, panel, index); }
    // An entry by its index in an EntryChange.
    std::string changed(std::uint32_t index) const {
        const int panelEntries = options.dllOptions.panelEntries;
        const auto i = static_cast<int>(index);
        return i < panelEntries ? entry(true, i) : entry(false, i - panelEntries);
    }
};

// The checks that every process of a validation may find against, whatever
// it was made for: a load, a fault of the process, a call past the timeout or
// past an array.
inline constexpr std::initializer_list<Check> everyProcess = {Loads, InTime, WithinArrays,
                                                              KeepsProcess};

}  // namespace simhost::validation
