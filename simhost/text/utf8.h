// Text is UTF-8 throughout the program; these are the crossings to file
// names, which Windows keeps as UTF-16.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace simhost {

// The file named by a UTF-8 path, whatever the system's code page; with
// "\\" between names as well as "/", on Linux too (where a name of its own
// cannot hold a "\\" then).
std::filesystem::path filePath(std::string_view utf8);
// A path as the bench writes it into a file (a report, a page): with "/"
// between its names, whatever the system or the path given.
std::string slashedPath(std::string_view path);
// A file's name as UTF-8.
std::string utf8Path(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-16, as Windows gives and takes it, to and from UTF-8.
std::string utf8FromWide(std::wstring_view wide);
std::wstring wideFromUtf8(std::string_view utf8);
#endif

}  // namespace simhost
