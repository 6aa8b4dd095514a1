// A recording's trial: some of its calls made again, in order, into a fresh
// plug-in under test and, beside it, into the reference plug-in (the one the
// recording was made from), whose results are what a smaller recording
// expects; what the trial ended with (nothing, a divergence, a fault), and the
// judge that says whether that is the recording's failure again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simhost/port/plugin_port.h"
#include "simhost/recordings/recording.h"
#include "simhost/transport/dll_port.h"

namespace simhost::shrink {

// A recorded call as a trial makes it again: what went in, no results.
struct TrialCall {
    Call call = Call::Load;
    std::int32_t value = 0;  // a one-integer call's argument
    VehicleSpec spec{};
    BeaconData beacon{};
    VehicleState state{};
    // Elapse's entries handed in that differ from what the plug-in left
    // (the panel's first, then the sound's), as the recording has them.
    std::vector<std::pair<int, std::int32_t>> in;
};

// A trial's calls, in the recording's order, Load first.
using TrialCalls = std::vector<const TrialCall*>;

// What a trial ended with: its first failure, or none.
struct TrialFailure {
    enum class Kind { None, Divergence, Fault } kind = Kind::None;
    Call call = Call::Load;  // the call it came at; a fault's, the call the failure names
    std::size_t at = 0;      // the index, in the trial's calls, of the call it surfaced at
    // A divergence's outputs that differ, in order: "brake", "power",
    // "reverser", "panel N", "sound N".
    std::vector<std::string> outputs;
    PluginFailure::Kind fault = PluginFailure::Kind::Unusable;  // a fault's kind
    std::uint32_t code = 0;  // the exception's code, for a call that raised
    std::string words;       // the failure in words, for the lines and the header
};

// Whether a trial's calls fail the same way as the recording being shrunk.
// One judge for each kind of failure; called from several threads at once,
// each call a trial of its own.
using RecordingJudge = std::function<bool(const TrialCalls&)>;

// The host's side of one plug-in: its port and the two arrays Elapse is
// handed, which keep what the plug-in left in them from frame to frame.
struct TrialHost {
    PluginPort* port = nullptr;
    std::vector<std::int32_t> panel;
    std::vector<std::int32_t> sound;
    int recordedPanel = 0;  // where the sound's entries begin in a call's `in`

    TrialHost(PluginPort& p, int panelEntries, int soundEntries, int recorded)
        : port(&p),
          panel(static_cast<std::size_t>(panelEntries), 0),
          sound(static_cast<std::size_t>(soundEntries), 0),
          recordedPanel(recorded) {}
    // Makes the call: Elapse's handles back, GetPluginVersion's result in
    // brake, else nothing.
    Handles make(const TrialCall& c);
};

// Where a recording's trials go, shared by every trial of one shrink.
struct TrialSetup {
    std::string plugin;    // the DLL under test
    DllOptions dll;        // its arrays: the replay's
    int panelEntries = 0;  // compared, as recorded on every Elapse
    int soundEntries = 0;
    // Whether a last call that is an event is followed by a GetPluginVersion,
    // not compared, which brings its fault: for a call that raised, the
    // recording's last. Else, as in a replay, an event's fault shows only at
    // the next call that answers.
    bool answerLast = false;
    // A fresh reference plug-in, for each trial that compares.
    std::function<std::unique_ptr<PluginPort>()> reference;
};

// The plug-in a smaller recording's results are made again by: the DLL
// given with --reference, else the plug-in the recording's header names
// (findRecordingOrigin, simhost/recordings/origin.h); empty for our ATS
// built in (a recording of it, or of no plug-in named), which gives the
// results ats.dll gives. Throws std::runtime_error, one line, when the
// plug-in named is not found, or is the very DLL the recording is to be
// shrunk with (whose results would be the ones compared), unless the
// recording ends with a call that raised in it.
std::string referenceDll(const std::string& recordingPath, const RecordingSummary& summary,
                         const std::string& given, const std::string& shrunkWith);

// A fresh reference plug-in: the DLL (driven with these options), or our
// ATS built in when it is empty.
std::unique_ptr<PluginPort> referencePlugin(const std::string& dll, const DllOptions& options);

// The header's names that a shrink writes of its own ("name: value"): what
// the file shows, what it was shrunk from, and the command that reruns it,
// named as a validator's saved finding names its own (saved::rerun).
namespace shrunk {
inline constexpr std::string_view shows = "shows";
inline constexpr std::string_view from = "shrunk from";
inline constexpr std::string_view rerun = "rerun";
}  // namespace shrunk
// Whether a header line is one of those.
bool isShrinkLine(const std::string& line);
// A shrunk file's header: the lines of the file it was shrunk from but an
// earlier shrink's, then what it shows, what it was shrunk from (the file,
// its calls then and now) and the command that reruns it.
std::vector<std::string> shrunkHeader(const std::vector<std::string>& original,
                                      const std::string& shows, const std::string& file,
                                      std::size_t then, std::size_t now, const std::string& rerun);

// Makes the calls into a fresh DLL port (and, when comparing, a reference
// beside it) up to the first failure: a divergence (an Elapse's handles or
// compared entries, or GetPluginVersion's result, not the reference's) when
// comparing, or a fault (a PluginFailure) at any call (answerLast says how a
// last event's is brought). Throws PluginFailure when the plug-in cannot be driven
// at all (no helper, no process, the DLL not loaded).
TrialFailure runTrial(const TrialCalls& calls, const TrialSetup& setup, bool compare);

// The same failure, by its kind:
//   a divergence: the same kind of call, the same outputs differing;
//   a fault: the same call, the same kind of failure, the same code.
bool sameFailure(const TrialFailure& found, const TrialFailure& wanted);

}  // namespace simhost::shrink
