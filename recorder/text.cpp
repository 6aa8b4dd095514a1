// The recorder's text conversions (text.h).
#include "recorder/text.h"

#include "recorder/settings.h"

namespace ats::recorder {

std::wstring widen(const std::string& utf8) {
    // The conversion call fails on a length of zero, so empty text never reaches it.
    if (utf8.empty()) return {};
    // The first call only measures, the second fills; with an explicit length no terminator is
    // added, so n is the string's exact size.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

std::string systemError(DWORD code) {
    // FormatMessageW allocates the buffer and stores its address here; it stays null when no
    // message is found, and the result is then the number alone.
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s = text ? narrow(text) : "";
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    // Windows' messages name their file as %1, which nothing fills in here.
    for (std::size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, "the file");
    return "Windows error " + std::to_string(code) + (s.empty() ? "" : " (" + s + ")");
}

std::string asUtf8(const std::string& text, std::vector<std::string>& notes) {
    // Text with a UTF-16 mark passes unchanged because parseSettings converts it; 0xFF and 0xFE
    // never occur in UTF-8, so isUtf8 alone would send it to the code page. Empty text counts as
    // UTF-8 and returns here too.
    if (recording::isUtf8(text) || text.rfind("\xFF\xFE", 0) == 0 ||
        text.rfind("\xFE\xFF", 0) == 0) {
        return text;
    }
    const int n =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    notes.push_back("the file is not UTF-8: read in the system's code page");
    return narrow(w);
}

}  // namespace ats::recorder
