// The reader of recordings (recorder/recording_format.h): the file line by
// line, each line's call and fields checked; a fault is an InputError naming
// the file, the line and the cause.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/export_list.h"
#include "simhost/port/plugin_port.h"
#include "simhost/recordings/recording.h"

namespace simhost {

using ats::binding::Call;
using ats::binding::Handles;

// One recorded call.
struct RecordedCall {
    Call call = Call::Load;
    int line = 0;
    std::string text;
    std::int32_t value = 0;  // the argument of a one-integer call; GetPluginVersion's result
    VehicleSpec spec{};
    BeaconData beacon{};
    VehicleState state{};
    // Entries handed in that differ from the frame before: the index counts
    // the panel's entries first, then the sound's.
    std::vector<std::pair<int, std::int32_t>> in;
    Handles result{};
    std::vector<std::int32_t> panel;
    std::vector<std::int32_t> sound;
};

class RecordingReader {
  public:
    // Opens the recording and checks its first line.
    explicit RecordingReader(const std::string& path);
    ~RecordingReader();

    // The next call; nullopt at the end of the file, or at a last line cut
    // short.
    std::optional<RecordedCall> next();
    // The line at which the recording is cut, once next() has reached it; 0
    // for a recording whose every line is whole.
    int cut() const;
    // The call whose line is cut, when its name is whole; else empty.
    const std::string& cutCall() const;
    // The call that raised an exception, once next() has reached its line.
    const RaisedCall& raised() const;

  private:
    class Lines;
    std::unique_ptr<Lines> lines_;
};

}  // namespace simhost
