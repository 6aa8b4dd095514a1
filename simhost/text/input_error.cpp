// InputError and the reading of a small input file (input_error.h).
#include "simhost/text/input_error.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "simhost/text/utf8.h"

namespace simhost {

namespace {

std::string joined(const std::vector<InputMistake>& mistakes, std::size_t more) {
    std::string text;
    for (const InputMistake& m : mistakes) text.append(text.empty() ? "" : "\n").append(m.text);
    if (more > 0) {
        text.append("\nand ").append(std::to_string(more));
        text.append(more == 1 ? " more mistake" : " more mistakes");
    }
    return text;
}

}  // namespace

InputError::InputError(const std::string& message)
    : std::runtime_error(message), mistakes_{InputMistake{"", 0, message}} {}

// The base class is initialised before the members, so the text is built from the list before
// std::move empties it.
InputError::InputError(std::vector<InputMistake> mistakes, std::size_t more)
    : std::runtime_error(joined(mistakes, more)), mistakes_(std::move(mistakes)), more_(more) {}

void failInput(const std::string& file, int line, const std::string& what) {
    // Built by appending: prepending to a temporary trips a false -Wrestrict
    // in GCC 12's optimiser.
    std::string message = file;
    if (line > 0) message.append(":").append(std::to_string(line));
    message.append(": ").append(what);
    throw InputError({InputMistake{file, line, message}}, 0);
}

void Mistakes::add(const InputError& e) {
    mistakes_.insert(mistakes_.end(), e.mistakes().begin(), e.mistakes().end());
    // A nested reading may already have cut its list: of 25 mistakes it tells 20 and counts 5, and
    // that 5 must survive here.
    more_ += e.more();
}

void Mistakes::throwAny() const {
    if (!any()) return;
    // The file being read takes the first place even when its mistakes came later or it has none.
    std::vector<std::string> files{file_};
    for (const InputMistake& m : mistakes_) {
        if (std::find(files.begin(), files.end(), m.file) == files.end()) files.push_back(m.file);
    }
    std::vector<InputMistake> sorted = mistakes_;
    const auto rank = [&](const InputMistake& m) {
        return std::find(files.begin(), files.end(), m.file) - files.begin();
    };
    // A stable sort keeps mistakes on the same line in the order they were found.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const InputMistake& a, const InputMistake& b) {
                         return rank(a) != rank(b) ? rank(a) < rank(b) : a.line < b.line;
                     });
    std::size_t more = more_;
    if (sorted.size() > shown) {
        // With 23 kept and 5 counted earlier, 20 are told and the count becomes 8.
        more += sorted.size() - shown;
        sorted.resize(shown);
    }
    throw InputError(std::move(sorted), more);
}

std::string readInputFile(const std::string& path, std::size_t maxBytes, const std::string& kind,
                          const std::string& small) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = filePath(path);
    const fs::file_status status = fs::status(file, ec);
    if (fs::is_directory(status)) failInput(path, 0, "is a directory, not a " + kind);
    // Tested before the open, because opening a pipe can block and a device may never end. A
    // missing file passes these tests and fails at the open below.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        failInput(path, 0, "is not a regular file (a device or a pipe?), not a " + kind);
    }
    const std::string tooLarge = "is larger than " + std::to_string(maxBytes >> 20) + " MiB; " +
                                 small + " is a small text file";
    const std::uintmax_t size = fs::exists(status) ? fs::file_size(file, ec) : 0;
    // When the size cannot be learned, the read itself enforces the limit by asking for one byte
    // more than maxBytes.
    if (!ec && size > maxBytes) failInput(path, 0, tooLarge);
    std::ifstream in(file, std::ios::binary);
    if (!in) failInput(path, 0, "cannot open the " + kind);
    // One byte more than the file had, so that a file still growing is seen.
    std::string text(static_cast<std::size_t>(ec ? maxBytes : size) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end early is expected and sets only the eof and fail bits, so bad() alone is
    // tested; gcount() then gives the true length.
    if (in.bad()) failInput(path, 0, "cannot read the " + kind);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > maxBytes) failInput(path, 0, tooLarge);
    return text;
}

}  // namespace simhost
