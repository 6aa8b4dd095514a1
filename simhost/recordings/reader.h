// The reader of recording files: the file opened and read by the format's
// reader (recording/reader.h); a fault is an InputError naming the file, the
// line and the cause.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording/line_reader.h"
#include "simhost/recordings/recording.h"

namespace simhost {

using ats::binding::Call;
using ats::binding::Handles;
using ats::recording::RecordedCall;

class RecordingReader {
  public:
    // Opens the recording and checks its first line.
    explicit RecordingReader(const std::string& path);
    ~RecordingReader();

    // The header's lines, each without its "# " (recording/format.h).
    const std::vector<std::string>& header() const;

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
    class File;
    std::unique_ptr<File> file_;
};

}  // namespace simhost
