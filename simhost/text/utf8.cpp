// The crossings between UTF-8 text and Windows' UTF-16 file names (utf8.h).
#include "simhost/text/utf8.h"

namespace simhost {

namespace fs = std::filesystem;

fs::path filePath(std::string_view utf8) {
#ifdef _WIN32
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
    // A Windows path's separators read as Linux's.
    const std::string slashed = slashedPath(utf8);
    return fs::path(std::u8string(slashed.begin(), slashed.end()));
#endif
}

std::string slashedPath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string utf8Path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifdef _WIN32
// A path converts between the two exactly.
std::string utf8FromWide(std::wstring_view wide) {
    return utf8Path(fs::path(std::wstring(wide)));
}

std::wstring wideFromUtf8(std::string_view utf8) {
    return filePath(utf8).wstring();
}
#endif

}  // namespace simhost
