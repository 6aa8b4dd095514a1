// The recording's reader (recording/format.h): a recording line by line, the
// first line's format and version checked, then each call's line read and
// checked (each version's Elapse line by its own file, version1.h and
// version2.h) into a RecordedCall. A fault is a FormatError naming the line
// (recording/line_reader.h).
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recording/line_reader.h"
#include "recording/version2.h"

namespace ats::recording {

// The value of the header's line "name: value", or nullopt when it has none;
// the first such line where there are more.
std::optional<std::string> headerValue(const std::vector<std::string>& header,
                                       std::string_view name);

class Reader {
  public:
    // Reads the first line from `in` and checks it.
    explicit Reader(std::istream& in);

    // The header's lines, each without its "# " (format.h), read with the
    // first line.
    const std::vector<std::string>& header() const { return header_; }

    // The next call; nullopt at the end of the recording, at a last line cut
    // short, or at the line of a call that raised an exception, which must
    // be the last.
    std::optional<RecordedCall> next();
    // The line at which the recording is cut, once next() has reached it; 0
    // for a recording whose every line is whole.
    int cut() const { return cut_; }
    // The call whose line is cut, when its name is whole; else empty.
    const std::string& cutCall() const { return cutCall_; }
    // The call that raised an exception, once next() has reached its line.
    const RaisedCall& raised() const { return raised_; }

  private:
    void readHeader();
    void raisedLine(const std::string& text, std::size_t at);
    void parse(RecordedCall& c);

    std::istream& in_;
    LineReader line_;
    int cut_ = 0;
    std::string cutCall_;
    std::vector<std::string> header_;
    RaisedCall raised_;
    bool loaded_ = false;
    int version_ = 1;
    version2::ElapseReader version2_;
};

}  // namespace ats::recording
