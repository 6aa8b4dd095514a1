// The DLL port: a real plug-in DLL driven under Wine (on Windows, in a child
// process of this program) through the helper of its edition, over a file
// the two processes map (channel/channel.h). The transport's parts, each in
// a folder of its own, each using only those before it here, and this file,
// which names what they all share (the options, PluginFailure, the edition,
// and DllPort, what makeDllPlugin makes):
//   process/   the helper as a process: started, its text passed on, ended
//   channel/   the shared file and its two ends: the host's client, which
//              batches requests and checks every reply, and the helper's side
//   dll/       this port (dll_plugin.cpp), the whole run's stream (wire.h,
//              answer_port.h) and the PE header's edition (pe_header.h)
//   helper/    the Windows program that loads the DLL and makes the calls, in
//              parts that each use only those before them: reports/ the
//              faults that end it and the notes that end no call, thunk/
//              each call through the thunk of its edition, measures/ what it
//              watches the DLL do besides, calls/ the calls one by one and a
//              whole run
//
// Two protocols share the channel, and divide the work so:
// - call by call, for a replay, the validator and every call but a run's
//   frames: each of the sixteen calls is a request; the event calls go in a
//   batch with the next Elapse, whose reply brings the handles and the
//   entries the plug-in changed; Dispose, which no Elapse follows, is
//   answered on its own. The host's loop makes every call.
// - a whole run, for a scenario (runWhole): the scenario crosses once
//   (OpScenario, OpRun) and the helper runs it next to the DLL with the same
//   loop and train as this program (simhost/run), making every call itself;
//   it streams back through the channel's ring only what Elapse handed back,
//   when it changed and every wire::answerGap frames. This process runs the
//   same loop at once on an AnswerPort, whose Elapse hands those answers
//   back, so that the listeners (the log, the trace, the expectations) see
//   the run as it goes.
// The two loops are kept in step by being the same code on the same
// scenario: the plug-in reaches the run only through what Elapse hands back,
// so the same answers make the same frames. Each answer carries its frame
// number and the state that frame handed the plug-in; the AnswerPort checks
// both against its own loop's, and a run that differs, ends early or goes on
// past this one's end is a PluginFailure. The helper waits when the ring is
// full, the host when it is empty; a Ctrl-C reaches the helper's loop through
// SharedChannel::stop.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "loading/host_arrays.h"
#include "simhost/port/plugin_port.h"
#include "simhost/run/run.h"

namespace simhost {

// A Windows DLL's edition, as its PE header says (dll/pe_header.h reads it).
enum class DllEdition { Win32, Win64 };

// The helper's file for each edition.
inline constexpr const char* helper32File = "ats_dll_host.exe";
inline constexpr const char* helper64File = "ats_dll_host64.exe";
inline const char* helperFile(DllEdition edition) {
    return edition == DllEdition::Win32 ? helper32File : helper64File;
}

// How the replacement host drives a DLL.
struct DllOptions {
    std::string helper32;                               // ats_dll_host.exe, for 32-bit DLLs
    std::string helper64;                               // ats_dll_host64.exe, for 64-bit DLLs
    int timeoutMs = 10000;                              // a call that takes longer ends the run
    int panelEntries = ats::loading::hostPanelEntries;  // the host's arrays handed to Elapse
    int soundEntries = ats::loading::hostSoundEntries;
    // The folder the helper, and so the plug-in, starts in: empty for this
    // process's own.
    std::string workingDirectory;
    // The byte (0 to 255) that fills the memory the plug-in gets
    // uninitialised: the stack below each call and the fresh blocks it
    // allocates that are not zeroed; -1, as a plain process leaves it.
    int uninitialisedFill = -1;
    // Once Ctrl-C has asked every run to stop (requestStop()), a call still
    // unanswered this long after is given up: the helper is ended and the
    // call fails as a Timeout that says so. -1: the call is waited for, to its timeout.
    int stopGraceMs = -1;
    // Whether a write past Elapse's handles result is only noted (notes()),
    // the drive going on, as the validator has it; else it ends the run or
    // the replay, as a write past an array does.
    bool pastResultNoted = false;
};

// The helper's DLL argument when it is to load none (prepareHelper): it
// then says hello and leaves when told.
inline constexpr const char* noPluginDll = "-";

class DllPort;

// A plug-in DLL run under Wine through the helper of its edition; throws
// PluginFailure with a clear message when it cannot be started or loaded, and
// from any call that faults, hangs or writes outside the arrays.
std::unique_ptr<DllPort> makeDllPlugin(const std::string& dllPath, const DllOptions& options);

// The helper that drives this DLL here, from the options. Throws
// PluginFailure (Unusable) when it cannot be driven here: the file is no DLL,
// its helper is missing, or (on Windows) it is of the other program's
// edition. makeDllPlugin asks it first.
std::string helperFor(const std::string& dllPath, const DllOptions& options);

// Starts the helper that drives this DLL with no plug-in loaded, and waits
// until it answers, with no plug-in's timeout but preparingMs at most: what
// makes a helper ready (under Wine, setting up a new prefix on its first run
// in it, which takes seconds) is then done before a plug-in's time is counted.
// The helper leaves at once. Throws PluginFailure (Unusable) when it does
// not answer, as helperFor() does when there is none.
inline constexpr int preparingMs = 300000;
void prepareHelper(const std::string& dllPath, const DllOptions& options);

// What a DLL's Elapse did once measuring began (channel::Manners): the calls
// of its own imports that allocate, do I/O or wait, the first of them, and
// how long each Elapse took.
struct MannersReport {
    std::uint32_t frames = 0;
    std::uint32_t allocations = 0;
    std::uint32_t io = 0;
    std::uint32_t waits = 0;
    std::uint32_t firstFrame = 0;  // counted from the first measured
    std::string firstCall;         // its function, or empty
    double medianUs = 0.0;
    double p999Us = 0.0;
    double maxUs = 0.0;
    // The C++ runtime's allocations for exceptions thrown and caught within
    // Elapse, left out of allocations, and the frame of the first.
    std::uint32_t exceptionAllocations = 0;
    std::uint32_t exceptionFrame = 0;
    // The frame of the longest Elapse, counted from the first measured; how
    // many took longer than a simulator's frame, and the first of those.
    std::uint32_t maxFrame = 0;
    std::uint32_t overBudget = 0;
    std::vector<std::uint32_t> overFrames;
};

// What loading the DLL did besides, which its DllMain must not do under the
// loader lock: threads started that still run, other plug-ins loaded.
struct LoadingReport {
    std::uint32_t threadsStarted = 0;
    std::uint32_t pluginsLoaded = 0;
    std::string plugins;  // their names
};

// What the helper saw the plug-in do that ended no call but is a finding
// (channel::NoteKind): a sentence naming the call ("Load changed ...").
struct HelperNote {
    // In the order of the channel's NoteKind.
    enum class Kind { State, Window, Result, Shared, Leak, File, Thread } kind = Kind::State;
    std::string text;
    bool operator==(const HelperNote&) const = default;
};

// A DLL plug-in measured: what the helper watched it do. Every DllPort is
// one, and is deleted as a DllPort or a PluginPort, never as this.
class MeasuredPort {
  public:
    // From the next Elapse on, counts and times.
    virtual void startMeasuring() = 0;
    virtual MannersReport manners() = 0;
    virtual LoadingReport loading() const = 0;
    // Calls each export once through a probe of the 32-bit convention: the
    // argument bytes each removed, by call number; empty for a 64-bit DLL.
    virtual std::vector<std::uint32_t> stackBytes() = 0;
    // What the helper noted so far, in the order noted.
    virtual std::vector<HelperNote> notes() = 0;
    // After Dispose, and as the last call: unloads the DLL (FreeLibrary) in
    // its process, and says what it left behind, in words ("a thread it
    // started still runs after FreeLibrary"); empty when it left nothing. A
    // FreeLibrary that does not return in time, raises or ends the process
    // is a PluginFailure naming FreeLibrary.
    virtual std::string unload() = 0;

  protected:
    ~MeasuredPort() = default;
};

// What makeDllPlugin makes: a plug-in DLL's sixteen calls, call by call (the
// PluginPort), its measures, and a whole run next to it.
class DllPort : public PluginPort, public MeasuredPort {
  public:
    // Runs the scenario as runScenario() would on this port, but in the
    // helper, next to the DLL, which streams back what the plug-in answered;
    // this process runs the same loop on those answers, so that the listener
    // sees what a run here would have shown it. Throws PluginFailure when the
    // plug-in fails, or the helper's run is not this one.
    virtual RunResult runWhole(const Scenario& scenario, RunListener& listener) = 0;
};

// Where Elapse wrote outside an array, for a PluginFailure of kind Overrun.
struct ArrayOverrun {
    bool sound = false;  // else the panel array
    // The entry outside it that the call wrote: the first past its end, or,
    // negative, one before its start (the nearest to it of those the call
    // wrote, when it is among the guard entries there).
    std::int32_t entry = 0;
    std::string call;  // "Elapse on frame 100"
};

// The call a failure is about, when its message begins with it ("KeyDown on
// frame 12 raised ..."): the call's number in the channel's requests (an
// ats::binding::Call below callCount) and the frame; for a call that raised,
// the exception's code and its words ("an access violation"), as a
// recording's line ends with them.
struct FailedCall {
    std::uint32_t op = 0;
    std::uint32_t frame = 0;
    std::uint32_t code = 0;
    std::string raised;
};

// A plug-in that failed: the message names the DLL, the call, the frame and
// the cause; the kind says what failed, as it was known where it was raised.
class PluginFailure : public std::runtime_error {
  public:
    enum class Kind {
        Unusable,   // it cannot be driven here: no helper, no channel file, no process
        NotLoaded,  // the DLL cannot be loaded, or lacks an export
        Raised,     // a call raised an exception
        Timeout,    // a call did not return in time, or the helper did not answer
        Overrun,    // Elapse wrote outside the panel or sound array (or, with no
                    // ArrayOverrun, a call used an array moved since, or a whole
                    // run's Elapse wrote past its handles result)
        Ended,      // the plug-in's process ended
        Garbled,    // the helper's replies make no sense
        // The helper's process did not start, twice: Wine or the system
        // failed before any code of the helper's or the plug-in's ran.
        NotStarted,
    };
    explicit PluginFailure(const std::string& what, Kind kind = Kind::Unusable)
        : std::runtime_error(what), kind_(kind) {}
    // A failure of a call, which its message names first.
    PluginFailure(const std::string& what, Kind kind, const FailedCall& call)
        : std::runtime_error(what), kind_(kind), call_(call) {}
    // An overrun, with where it was, by the call its message names first.
    PluginFailure(const std::string& what, const ArrayOverrun& overrun, const FailedCall& call)
        : std::runtime_error(what), kind_(Kind::Overrun), overrun_(overrun), call_(call) {}
    Kind kind() const { return kind_; }
    // Where an overrun was, when the helper said.
    const std::optional<ArrayOverrun>& overrun() const { return overrun_; }
    // The call the failure is of, when its message begins with it.
    const std::optional<FailedCall>& call() const { return call_; }

  private:
    Kind kind_;
    std::optional<ArrayOverrun> overrun_;
    std::optional<FailedCall> call_;
};

}  // namespace simhost
