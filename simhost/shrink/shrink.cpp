// simhost shrink (shrink.h): the file's kind, and its shrink.
#include "simhost/shrink/shrink.h"

#include <fstream>

#include "recording/format.h"
#include "simhost/text/input_error.h"
#include "simhost/text/utf8.h"

namespace simhost::shrink {

// An empty file, or a first line where the format name is not followed by a space, counts as a
// scenario. A leading UTF-8 mark is dropped first, since it would hide the name.
Kind kindOf(const std::string& path) {
    std::ifstream in(filePath(path), std::ios::binary);
    if (!in) failInput(path, 0, "cannot read the file");
    std::string first;
    std::getline(in, first);
    if (first.rfind("\xEF\xBB\xBF", 0) == 0) first.erase(0, 3);
    return first.rfind(std::string(ats::recording::formatName) + ' ', 0) == 0 ? Kind::Recording
                                                                              : Kind::Scenario;
}

std::string commandWord(const std::string& word) {
    // An empty word goes on to be quoted as '', or the shell would drop the argument.
    if (!word.empty() && word.find_first_of(" \t'\"\\$`!*?;&|<>()#~") == std::string::npos)
        return word;
    std::string q = "'";
    // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (const char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int shrinkFile(const Request& request, std::ostream& out) {
    return kindOf(request.file) == Kind::Recording ? shrinkRecording(request, out)
                                                   : shrinkScenario(request, out);
}

}  // namespace simhost::shrink
