// What made a recording, as its header says (recording/format.h): the lines
// that a recorded run writes, and, for a replay without --plugin or --cab,
// where the plug-in and the cab description that the header names are found.
#pragma once

#include <string>
#include <vector>

namespace simhost {

// The named header lines of a recording made by a run: the plug-in's path
// (written with '/'), its edition (one of recording::header's) and, when not
// empty, the cab description's path (with '/').
std::vector<std::string> originHeader(const std::string& plugin, const std::string& edition,
                                      const std::string& cab);

// The header lines of the recording at `path`, read without its calls;
// throws InputError as the reader does.
std::vector<std::string> readRecordingHeader(const std::string& path);

// The plug-in or cab a header names, and where it is found.
struct RecordedFile {
    std::string named;  // as the header gives it; empty when it names none
    std::string found;  // the file found, as a path to open; empty when not found
};

struct RecordingOrigin {
    // Made by simhost's built-in plug-in; a recording whose header names no
    // plug-in (one made before headers) is taken for one too.
    bool builtIn = true;
    RecordedFile plugin;  // as named, the built-in plug-in too; found only when !builtIn
    std::string edition;  // as the header gives it; empty when it names none
    RecordedFile cab;
};

// Where a recording's plug-in and cab are found: a path that the header
// gives is tried
//   1. as it is when absolute, else relative to the recording's folder;
//   2. relative to the working folder;
//   3. by its file name alone, beside the recording;
// the first that is a file is found. A header whose edition is
// recording::header::editionBuiltIn, or that names no plug-in, gives the
// built-in plug-in.
RecordingOrigin findRecordingOrigin(const std::string& recordingPath,
                                    const std::vector<std::string>& header);

// The one line that stops a replay whose plug-in is not found: the recording,
// the plug-in it names and how to give it.
std::string pluginNotFound(const std::string& recordingPath, const RecordingOrigin& origin);

}  // namespace simhost
