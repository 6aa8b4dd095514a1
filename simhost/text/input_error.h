// InputError: input that cannot be used, "file:line: what is wrong"; and the
// reading of a small input file.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace simhost {

class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws InputError naming the file and, when it is above 0, the line.
[[noreturn]] void failInput(const std::string& file, int line, const std::string& what);

// The whole of a small input file, a regular file of at most maxBytes; throws
// InputError naming the file. `kind` words it in messages ("scenario file"),
// and `small` says what it should be ("a scenario").
std::string readInputFile(const std::string& path, std::size_t maxBytes, const std::string& kind,
                          const std::string& small);

}  // namespace simhost
