// What made a recording (origin.h): its header's lines written and read, and
// the files they name found.
#include "simhost/recordings/origin.h"

#include <filesystem>
#include <optional>

#include "recording/format.h"
#include "recording/reader.h"
#include "simhost/recordings/reader.h"
#include "simhost/text/utf8.h"

namespace simhost {

namespace {

namespace fs = std::filesystem;
namespace header = ats::recording::header;

// Used with the same header:: name constants that findRecordingOrigin() looks values up by, so a
// renamed constant changes writing and reading together.
std::string named(std::string_view name, const std::string& value) {
    std::string line(name);
    line.append(ats::recording::token::headerNamed).append(value);
    return line;
}

bool isFile(const fs::path& p) {
    std::error_code ec;
    // The error_code overload answers false where the plain one would throw, so a path that cannot
    // be examined counts as not found and find() goes on to the next.
    return fs::is_regular_file(p, ec);
}

// The file a header's path names, tried where origin.h says.
RecordedFile find(const std::string& recordingPath, const std::optional<std::string>& value) {
    RecordedFile f;
    if (!value || value->empty()) return f;
    // Set before the search, so that pluginNotFound() can still name a file that is nowhere to be
    // found.
    f.named = *value;
    const fs::path given = filePath(*value);
    const fs::path folder = filePath(recordingPath).parent_path();
    std::vector<fs::path> tries;
    if (given.is_absolute()) {
        tries.push_back(given);
    } else {
        // Order decides when several exist. For the recording runs/a.txt and the path lib/x.dll,
        // the tries are runs/lib/x.dll, lib/x.dll and then runs/x.dll.
        tries.push_back(folder / given);
        tries.push_back(given);
    }
    // Added for absolute paths too, which finds a plug-in that was moved together with its
    // recording. A path ending in a separator has no file name and would only give the folder
    // itself.
    if (given.has_filename()) tries.push_back(folder / given.filename());
    for (const fs::path& p : tries) {
        if (isFile(p)) {
            // Tidied as text only, without following links: runs/../x.dll becomes x.dll.
            f.found = utf8Path(p.lexically_normal());
            break;
        }
    }
    return f;
}

}  // namespace

std::vector<std::string> originHeader(const std::string& plugin, const std::string& edition,
                                      const std::string& cab) {
    std::vector<std::string> lines{named(header::plugin, slashedPath(plugin)),
                                   named(header::edition, edition)};
    if (!cab.empty()) lines.push_back(named(header::cab, slashedPath(cab)));
    return lines;
}

std::vector<std::string> readRecordingHeader(const std::string& path) {
    // The header is copied into the result before the temporary reader it belongs to is destroyed.
    return RecordingReader(path).header();
}

RecordingOrigin findRecordingOrigin(const std::string& recordingPath,
                                    const std::vector<std::string>& lines) {
    RecordingOrigin o;
    o.edition = ats::recording::headerValue(lines, header::edition).value_or("");
    const std::optional<std::string> plugin = ats::recording::headerValue(lines, header::plugin);
    // Any one of the three is enough. The path is then kept as a name only and no file is looked
    // for, so plugin.found stays empty without that being a failure.
    o.builtIn = !plugin || plugin->empty() || o.edition == header::editionBuiltIn;
    if (o.builtIn)
        o.plugin.named = plugin.value_or("");
    else
        o.plugin = find(recordingPath, plugin);
    o.cab = find(recordingPath, ats::recording::headerValue(lines, header::cab));
    return o;
}

std::string pluginNotFound(const std::string& recordingPath, const RecordingOrigin& origin) {
    return recordingPath + ": recorded from " + origin.plugin.named +
           (origin.edition.empty() ? "" : " (" + origin.edition + ")") +
           ", which is not found beside the recording nor from here; give it with --plugin DLL";
}

}  // namespace simhost
