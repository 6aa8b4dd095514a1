// The recorder's log file (log.h): where it goes, and its lines.
#include "recorder/log.h"

#include <cstdio>

#include "recorder/text.h"

namespace ats::recorder {

// Finds out where this module lives and appends dated lines to a log named after it. findSelf has
// to run before problem, because the log's path and the name in front of the message both come
// from self. The file is opened and closed again for each line, so no handle is held between them.
Self self;

void findSelf(HMODULE module) {
    self.module = module;
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(self.module, path.data(), static_cast<DWORD>(path.size())));
    self.path = path;
    const std::size_t slash = path.find_last_of(L"\\/");
    // Without a separator, npos + 1 wraps to 0: the folder is empty and the name is the whole
    // path.
    self.folder = path.substr(0, slash + 1);
    std::wstring name = path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(L'.');
    self.stem = dot == std::wstring::npos ? name : name.substr(0, dot);
}

namespace {

HANDLE openLog() {
    const auto open = [](const std::wstring& path) {
        // Append access without general write access makes Windows put each write at the file's
        // current end, even when another process has just added to it.
        return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE f = open(self.folder + self.stem + L".log");
    if (f != INVALID_HANDLE_VALUE) return f;
    std::wstring temp(MAX_PATH + 1, L'\0');
    // Cuts the buffer to the length returned; a failure returns 0 and leaves it empty, which the
    // next line checks.
    temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
    return temp.empty() ? INVALID_HANDLE_VALUE : open(temp + self.stem + L".log");
}

}  // namespace

void problem(const std::string& what) {
    const HANDLE f = openLog();
    // With neither place writable the message is dropped, and the caller carries on.
    if (f == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", unsigned{t.wYear},
                  unsigned{t.wMonth}, unsigned{t.wDay}, unsigned{t.wHour}, unsigned{t.wMinute},
                  unsigned{t.wSecond});
    // Built whole and sent in a single write, so that lines from several recorders do not
    // interleave.
    const std::string line = stamp + narrow(self.stem) + ": " + what + "\r\n";
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

}  // namespace ats::recorder
