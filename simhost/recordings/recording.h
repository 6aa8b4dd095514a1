// Recordings of a plug-in's calls (recording/format.h): written from
// a scripted run by RecordingPort, read and replayed into a plug-in by
// replayRecording.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "loading/host_arrays.h"
#include "recording/format.h"
#include "recording/line_reader.h"
#include "simhost/cab/cab_description.h"
#include "simhost/port/plugin_port.h"
#include "simhost/run/run.h"

namespace simhost {

// How a recording goes out to its stream: as the stream's buffer fills (a
// scripted run, as fast as it goes), or flushed after every frame (a live
// drive, whose file must hold every frame before a kill from outside).
enum class Flushing { WhenFull, EachFrame };

// A port that passes every call to another and writes it to a recording of
// the format's version (the latest unless told), a frame at a time: the
// lines up to each call that answers (Elapse, GetPluginVersion, Dispose)
// once it has returned; at a failure, up to the call it names, whose line
// ends with what it raised (or stays cut); the rest when it is destroyed.
// The header's lines (each "name: value" or a text, without its "# ") follow
// the first line. Write errors show on the stream.
std::unique_ptr<PluginPort> makeRecordingPort(PluginPort& inner, std::ostream& out,
                                              int panelEntries, int soundEntries,
                                              int version = ats::recording::latestVersion,
                                              Flushing flushing = Flushing::EachFrame,
                                              const std::vector<std::string>& header = {});

// A call that an exception ended, the recording's last line.
using ats::recording::RaisedCall;

// What a whole recording holds, read and checked before it is replayed;
// throws InputError with the file, the line and the cause. A last line cut
// short (a full disk, a crash) is not an error: the calls before it are the
// recording, and the summary says where it was cut.
struct RecordingSummary {
    std::vector<std::string> header;  // its header's lines, without their "# "
    std::int64_t calls = 0;
    std::int64_t frames = 0;
    int panelEntries = 0;  // recorded per Elapse; the same on every line
    int soundEntries = 0;
    std::optional<VehicleSpec> spec;            // the first SetVehicleSpec's
    std::optional<std::int32_t> pluginVersion;  // the first GetPluginVersion's answer
    bool disposed = false;                      // the last call is Dispose
    int cutAtLine = 0;                          // a last line cut short (not replayed), or 0
    std::string cutCall;                        // the call on it, when its name is whole
    RaisedCall raised;  // a last call that raised an exception (not replayed)

    // The arrays a replay hands in: the entries recorded, and at least as
    // many as this host's own.
    int replayPanelEntries() const {
        return std::max(panelEntries, ats::loading::hostPanelEntries);
    }
    int replaySoundEntries() const {
        return std::max(soundEntries, ats::loading::hostSoundEntries);
    }
};
RecordingSummary checkRecording(const std::string& path);

struct ReplayResult {
    bool diverged = false;
    bool interrupted = false;  // the user asked it to stop (Ctrl-C)
    std::int64_t calls = 0;    // replayed, the diverging one included
    std::int64_t frames = 0;   // Elapse calls replayed
    // At a divergence: its line in the recording, its frame (from 0), its
    // clock and what differs, in words.
    int divergedLine = 0;
    std::int64_t divergedFrame = 0;
    std::int64_t divergedClock = 0;
    std::vector<std::string> differences;
};

// Plays the recording's calls into the plug-in in order and compares every
// result and array entry with the recording, up to the first divergence.
// The listener sees each frame and event as a scenario run's would, and the
// host's other calls as notes; at a divergence, the report goes to out,
// naming the entries through the cab description.
ReplayResult replayRecording(const std::string& path, const RecordingSummary& summary,
                             PluginPort& plugin, RunListener& listener, std::ostream& out,
                             const CabDescription& cab = atsCab());

// How a recording that replayed to its end without a divergence ends, when
// that is worth a word: the sentence the log and the suite's verdict share,
// the rest of the log's, and whether the replay fails for it.
struct RecordingEnd {
    std::string sentence;
    std::string logRest;
    int line = 0;  // the line it names, for the verdict
    bool fails = true;
};
// An exception on its last call or a last line cut short fail it; no
// Dispose at its end is told and passes; a whole recording has none.
std::optional<RecordingEnd> recordingEnd(const RecordingSummary& recorded);

// The scenario a replay is told in: only what the log, the chart and the page
// show (the recording's file and name, the first SetVehicleSpec's notches).
Scenario replayScenario(const std::string& recordingPath, const RecordingSummary& recorded);

}  // namespace simhost
