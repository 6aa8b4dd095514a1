// InputError: input that cannot be used, "file:line: what is wrong".
#pragma once

#include <stdexcept>
#include <string>

namespace simhost {

class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws InputError naming the file and, when it is above 0, the line.
[[noreturn]] void failInput(const std::string& file, int line, const std::string& what);

}  // namespace simhost
