// TOML written for toml_reader.h to read again: text and numbers in the forms
// that read back to exactly what was written. The schemas that write files
// (the cab description's, the scenario's) write their values through these.
#pragma once

#include <string>
#include <string_view>

namespace simhost {

// A basic string, in quotes: the quote, the backslash and every control
// character but none other escaped, so that non-ASCII text stays as it is
// in UTF-8; a byte outside well-formed UTF-8 is written as
// U+FFFD, since a TOML file holds UTF-8 only.
std::string tomlText(std::string_view text);
// A float in the shortest text that reads back as the same double ("0.5",
// "100.1", "1e+21", "-0.0"), always with a point or an exponent, so that it
// is a float and no integer.
std::string tomlNumber(double value);

}  // namespace simhost
