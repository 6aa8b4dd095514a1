/*
 * Opens an output file and later closes it, turning a failure at either end into an exception that
 * carries the system's reason.
 */
#include "simhost/outputs/output_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "simhost/text/utf8.h"

namespace simhost {

namespace {

std::string reason() {
    return errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : "";
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const char* what) : path_(path), what_(what) {
    errno = 0;
    file_.open(filePath(path), std::ios::binary | std::ios::trunc);
    if (!file_) throw std::runtime_error(path + ": cannot write the " + what_ + reason());
}

void OutputFile::done() {
    errno = 0;
    file_.flush();
    const bool flushed = static_cast<bool>(file_);
    // Taken before close(), which may change errno; the reset above keeps an older call's error
    // out of the message.
    const std::string why = reason();
    file_.close();
    if (!flushed || !file_)
        throw std::runtime_error(path_ + ": writing the " + what_ + " failed" + why);
}

}  // namespace simhost
