// The recorder's recording file, and the writer that formats the calls into
// it (recording/writer.h). The recorder writes the sink out before every call
// it forwards, so that the line of the call in progress is on disk whatever
// becomes of the call; the end of that line, once the call has returned,
// waits in the buffer for the next call, for the end of a call that took a
// second or more, for Dispose or for the module to unload. A write that fails
// stops the recording, never the plug-in.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "recording/writer.h"

namespace ats::recorder {

class FileSink {
  public:
    bool open() const { return file_ != INVALID_HANDLE_VALUE; }

    // A new recording in `folder` (which ends with a backslash), named after
    // the plug-in's file (its `stem`, "limiter" for limiter.dll) and the
    // local time, "limiter-recording-20240501-080000.txt" or, when that is
    // taken, "...-2.txt" and on; false, said in the log, when it cannot be
    // created. Only the first recording's path allocates.
    bool start(const std::wstring& folder, const std::wstring& stem);
    // Into the buffer; a full buffer is written out first.
    void write(std::string_view line);
    // Writes the buffer out when a second has passed since it last was.
    void tick();
    void flush();
    // Writes the buffer out and closes the recording.
    void finish();
    // Closes the recording and deletes it: it records nothing that happened.
    void abandon();

  private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::wstring path_;
    DWORD lastFlush_ = 0;
    std::size_t used_ = 0;
    char buffer_[1 << 20];
};

// The recording in progress, and its writer.
extern FileSink sink;
extern recording::CallWriter<FileSink> writer;

}  // namespace ats::recorder
