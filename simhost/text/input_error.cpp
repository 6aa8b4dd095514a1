// InputError and the reading of a small input file (input_error.h).
#include "simhost/text/input_error.h"

#include <filesystem>
#include <fstream>

#include "simhost/text/utf8.h"

namespace simhost {

void failInput(const std::string& file, int line, const std::string& what) {
    // Built by appending: prepending to a temporary trips a false -Wrestrict
    // in GCC 12's optimiser.
    std::string message = file;
    if (line > 0) message.append(":").append(std::to_string(line));
    message.append(": ").append(what);
    throw InputError(message);
}

std::string readInputFile(const std::string& path, std::size_t maxBytes, const std::string& kind,
                          const std::string& small) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = filePath(path);
    const fs::file_status status = fs::status(file, ec);
    if (fs::is_directory(status)) failInput(path, 0, "is a directory, not a " + kind);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        failInput(path, 0, "is not a regular file (a device or a pipe?), not a " + kind);
    }
    const std::string tooLarge = "is larger than " + std::to_string(maxBytes >> 20) + " MiB; " +
                                 small + " is a small text file";
    const std::uintmax_t size = fs::exists(status) ? fs::file_size(file, ec) : 0;
    if (!ec && size > maxBytes) failInput(path, 0, tooLarge);
    std::ifstream in(file, std::ios::binary);
    if (!in) failInput(path, 0, "cannot open the " + kind);
    // One byte more than the file had, so that a file still growing is seen.
    std::string text(static_cast<std::size_t>(ec ? maxBytes : size) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) failInput(path, 0, "cannot read the " + kind);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > maxBytes) failInput(path, 0, tooLarge);
    return text;
}

}  // namespace simhost
