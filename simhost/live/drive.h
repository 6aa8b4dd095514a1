// The live drive: a scenario's run in real time, driven from a browser.
//
// The drive steps a SteppedRun at the scenario's frame length of the clock
// (16 ms: about 60 frames a second), faster or slower as the page asks (x1
// to x10, or paused), and serves the cab page on 127.0.0.1 (server.h): the
// page shows each frame as it comes and sends the driver's inputs, which
// reach the plug-in on the next frame. What the drive kept (the inputs at
// their frames, the moments the driver confirmed) makes a scenario that
// repeats it (scenarioOfDrive).
//
// The drive waits, paused, for the first page, and begins when it connects
// (DriveOptions::startAtOnce begins at once). The plug-in's calls run on a
// thread of their own, the server on the caller's: a call that hangs holds
// up no page, and the pages are told how long it has not answered.
//
// The drive is the one truth of the driver's controls: its state (the
// handles, the doors, the keys held, the rate, paused) goes to each page in
// its hello and in every frames message, and every page shows it. A handle
// may be stepped relative to that state; a key is held by one page, and the
// drive lets it go (a key_up input of its own, kept as any) when that page
// goes. Inputs are bounded: mostInputsAFrame reach the plug-in on a frame,
// mostInputsWaiting wait for the next frames (also while paused), a drive
// keeps mostInputsKept; an input past these is refused, saying so.
//
// The page and the drive speak JSON over one WebSocket (/events):
//   drive -> page
//     {"type":"run", "run":RUN, "page":N, "paused":P, "rate":R, "state":STATE}
//                                        first: the run so far (CabPage), the
//                                        page's own number, the drive's state
//     {"type":"frames", "changes":{...}, "inputs":[[id, frame, page], ...],
//      "paused":false, "rate":1, "state":STATE}
//                                        the changes since (CabPage::writeChanges),
//                                        and the inputs delivered, each on its
//                                        frame, with the number of the page
//                                        that sent it (0: the drive's own)
//     {"type":"waiting", "seconds":S}    the plug-in's call has not returned
//                                        for S whole seconds (1 and up)
//     {"type":"confirmed", "frame":F, "checks":N}
//     {"type":"refused", "id":ID, "why":"..."}  to the page that sent it only
//     {"type":"end", "report":"...", "how":"ended"|"interrupted"|"fault"}
//                                        the drive is over, and why
//   STATE: {"brake":B, "power":P, "reverser":R, "doorsOpen":D, "keys":[K, ...]}
//          the handles and doors with the inputs taken so far, the keys held
//   page -> drive
//     {"id":ID, "input":KIND, "value":V}  KIND an action kind: power, brake,
//                                        reverser, key_down, key_up, horn, doors (0
//                                        close, 1 open); V in the kind's range
//     {"id":ID, "input":KIND, "step":S}  a handle (power, brake, reverser) moved
//                                        S notches from the drive's state, kept
//                                        within its range
//     {"control":"pause"} {"control":"play"} {"control":"rate", "value":1..10}
//     {"control":"confirm", "frame":F}  the outputs at frame F are right
//     {"control":"end"}
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "simhost/cab/cab_description.h"
#include "simhost/run/run.h"

namespace simhost::live {

// The bounds of the driver's inputs.
inline constexpr int mostInputsAFrame = 16;   // delivered on one frame, the rest on the next
inline constexpr int mostInputsWaiting = 64;  // taken, not yet delivered (while paused too)
// Kept in a drive: its saved scenario stays far within what a scenario file
// may be (maxScenarioBytes).
inline constexpr std::size_t mostInputsKept = 100000;
// After Ctrl-C, a plug-in call that has not returned within this is given
// up and its helper ended (DllOptions::stopGraceMs).
inline constexpr int stopGraceMs = 250;

// The plug-in a drive drives, as its page names it.
struct DrivenPluginWords {
    std::string file;     // the DLL's file name, or "built-in plug-in"
    std::string path;     // the DLL's path as given; empty for the built-in one
    std::string edition;  // "32-bit DLL", "64-bit DLL", "built into simhost"
    std::string version;  // its version resource's file version; empty when none
};

struct DriveOptions {
    int port = 0;  // 0: a free one
    DrivenPluginWords plugin;
    // Begin the frames at once, not when the first page connects; a fault
    // then ends the drive without waiting for a page to show it (for
    // scripts, that drive without a page).
    bool startAtOnce = false;
    // Told the address to open once the page is served, and each line the
    // drive has to say.
    std::function<void(const std::string&)> say;
    // Sound files by slot, read before the drive starts.
    std::vector<std::pair<int, std::string>> sounds;
};

// The sound files the cab description gives, by slot, for
// DriveOptions::sounds: checked before the drive so that a missing one is
// said at once. Throws std::runtime_error naming a file that cannot be read
// or is larger than maxSoundBytes.
std::vector<std::pair<int, std::string>> soundFiles(const CabDescription& cab);

// What a drive kept.
struct DriveRecord {
    std::vector<Action> inputs;          // each at its frame's time, in order
    std::vector<Expectation> confirmed;  // each at its frame's time
    std::optional<FrameRecord> last;     // the last frame run
    RunResult result;                    // of the run's finish (not after a fault)
    std::string fault;                   // the plug-in's fault, in words
    bool interrupted = false;            // Ctrl-C
};

// Drives the scenario live through the plug-in until the page ends it,
// Ctrl-C (stopRequested()) interrupts it, or the plug-in faults; the
// listener sees every frame as a run's would, on the drive's plug-in thread.
// The scenario's own expectations and end are left out; its actions are
// played. A fault before any page connected is told to the first page that
// does (unless startAtOnce), and the drive ends then. Throws
// std::runtime_error when the server cannot listen.
DriveRecord drive(const Scenario& scenario, PluginPort& plugin, RunListener& listener,
                  const DriveOptions& options);

// The scenario that repeats the drive frame for frame: the scenario's own
// actions, then the driver's at their times, the confirmed moments as its
// expectations, and its end at the last frame; after a fault, at the frame
// that failed, so that it fails as the drive did.
Scenario scenarioOfDrive(const Scenario& scenario, const DriveRecord& record);

}  // namespace simhost::live
