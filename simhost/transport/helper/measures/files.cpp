// The files made or written in the simulator's current folder (files.h).
#include "simhost/transport/helper/measures/files.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <map>
#include <string>

#include "loading/utf8.h"
#include "simhost/transport/channel/channel.h"
#include "simhost/transport/helper/measures/imports.h"
#include "simhost/transport/helper/reports/faults.h"
#include "simhost/transport/helper/reports/notes.h"

namespace helper {

namespace {

// An entry of the folder as listed.
struct Entry {
    bool folder = false;
    unsigned long long size = 0;
    unsigned long long written = 0;  // its last write's time
    // noteFolder skips a name whose two entries compare equal, so a file rewritten at its old size
    // still shows through its write time.
    bool operator==(const Entry&) const = default;
};
using Listing = std::map<std::wstring, Entry>;  // by the name in lower case

// Stays empty until watchFolder succeeds, and while it is empty both listFolder and opened do
// nothing.
std::wstring folder;  // the current folder as the helper started, without a trailing separator
Listing atStart;
// The names the plug-in's own opens wrote first in the folder, with the
// call that did (in lower case: Windows' names are so compared).
SRWLOCK lock = SRWLOCK_INIT;
// Keyed like a Listing, so that noteFolder can look up a listed name here; the value keeps the
// name as the plug-in wrote it, for the note's text. Read and written under lock, as the plug-in
// may open files from several threads.
std::map<std::wstring, std::pair<std::wstring, std::string>> openedBy;

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::string utf8(const std::wstring& text) {
    return ats::loading::utf8FromUtf16(text.data(), text.size());
}

// The folder's entries, and each one's name as written.
Listing listFolder(std::map<std::wstring, std::wstring>* names = nullptr) {
    Listing listing;
    // Without this the pattern below would be "\*", the root of the current drive.
    if (folder.empty()) return listing;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return listing;
    do {
        const std::wstring name = found.cFileName;
        // The folder itself and its parent are listed too, and neither is an entry of it.
        if (name == L"." || name == L"..") continue;
        Entry e;
        e.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The size comes in two 32-bit halves: a high half of 1 and a low half of 0 make
        // 4294967296 bytes.
        e.size = (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        e.written = (static_cast<unsigned long long>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                    found.ftLastWriteTime.dwLowDateTime;
        listing[lower(name)] = e;
        if (names != nullptr) (*names)[lower(name)] = name;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return listing;
}

// A file opened for writing by the plug-in: when it is in the folder, the
// first call that did is kept for its entry there (the first part of its
// path within it).
void opened(const std::wstring& path) {
    if (folder.empty() || path.empty()) return;
    wchar_t full[MAX_PATH * 2];
    // A relative path is resolved against the current folder of this moment, which the plug-in may
    // have changed since the start. The result is the length when the path fits, the size needed
    // when it does not, and 0 on failure, so both ends are checked.
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    if (n == 0 || n >= MAX_PATH * 2) return;
    const std::wstring within = full;
    // The character after the folder's name must be a separator: with the folder C:\sim,
    // C:\sim\a.txt passes and C:\simulator\a.txt does not. The length test comes first, so that
    // this index exists and at least one character follows the separator.
    if (within.size() <= folder.size() + 1 ||
        _wcsnicmp(within.c_str(), folder.c_str(), folder.size()) != 0 ||
        (within[folder.size()] != L'\\' && within[folder.size()] != L'/'))
        return;
    std::wstring name = within.substr(folder.size() + 1);
    // Only the folder's direct entries are listed, so logs\today\a.txt is kept as "logs". A name
    // without a separator stays whole, as find_first_of then gives npos.
    name = name.substr(0, name.find_first_of(L"\\/"));
    const std::string call = callInProgress();
    AcquireSRWLockExclusive(&lock);
    // emplace leaves an entry already there alone, which is what keeps the first call rather than
    // the last.
    openedBy.emplace(lower(name), std::make_pair(name, call));
    ReleaseSRWLockExclusive(&lock);
}
void opened(const char* path) {
    if (path == nullptr) return;
    // With -1 as the length the count includes the terminating null, which the resize below takes
    // off again; left in, it would become part of the path.
    const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 0) return;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    opened(wide);
}
void opened(const wchar_t* path) {
    if (path != nullptr) opened(std::wstring(path));
}

// Whether an open may write: CreateFile's access or disposition, fopen's
// mode, _open's flags.
bool writes(DWORD access, DWORD disposition) {
    // The disposition counts too, because CREATE_ALWAYS and CREATE_NEW make or empty a file even
    // when only read access is asked for.
    return (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0 ||
           disposition == CREATE_ALWAYS || disposition == CREATE_NEW;
}
template <class C>
bool writes(const C* mode) {
    if (mode == nullptr) return false;
    for (; *mode != 0; ++mode) {
        // "rb" does not write; "w", "ab" and "r+" do.
        if (*mode == 'w' || *mode == 'a' || *mode == '+') return true;
    }
    return false;
}
constexpr int writeFlags = 0x0001 | 0x0002 | 0x0100;  // _O_WRONLY, _O_RDWR, _O_CREAT

// ------------------------------------------------------------ the wrappers

HANDLE(WINAPI* real_CreateFileA)
(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;
// The real function runs first, with the arguments untouched, and only an open that succeeded is
// recorded. patchImports fills real_CreateFileA before it points the import here, so it is set by
// the time the plug-in calls.
ENTRY HANDLE WINAPI files_CreateFileA(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c,
                                      DWORD f, HANDLE t) {
    const HANDLE h = real_CreateFileA(n, a, s, sa, c, f, t);
    // Recording the open calls Windows functions that may change the last error. The plug-in must
    // see CreateFile's own, even after success: CREATE_ALWAYS reports ERROR_ALREADY_EXISTS that
    // way.
    const DWORD error = GetLastError();
    if (h != INVALID_HANDLE_VALUE && writes(a, c)) opened(n);
    SetLastError(error);
    return h;
}
HANDLE(WINAPI* real_CreateFileW)
(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;
ENTRY HANDLE WINAPI files_CreateFileW(LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa,
                                      DWORD c, DWORD f, HANDLE t) {
    const HANDLE h = real_CreateFileW(n, a, s, sa, c, f, t);
    const DWORD error = GetLastError();
    if (h != INVALID_HANDLE_VALUE && writes(a, c)) opened(n);
    SetLastError(error);
    return h;
}
// Makes the pointer to the real function and its wrapper for the fopen family. C is the path's
// character type and picks the overload of opened; failed is the result that means no file was
// opened.
#define OPEN(ret, name, C, failed)                                 \
    ret(__cdecl* real_##name)(const C*, const C*) = nullptr;       \
    ENTRY ret __cdecl files_##name(const C* path, const C* mode) { \
        ret r = real_##name(path, mode);                           \
        if (r != failed && writes(mode)) opened(path);             \
        return r;                                                  \
    }
OPEN(FILE*, fopen, char, nullptr)
OPEN(FILE*, _wfopen, wchar_t, nullptr)
#undef OPEN
#define OPEN_FLAGS(name, C)                                              \
    int(__cdecl * real_##name)(const C*, int, ...) = nullptr;            \
    ENTRY int __cdecl files_##name(const C* path, int flags, int mode) { \
        const int r = real_##name(path, flags, mode);                    \
        if (r != -1 && (flags & writeFlags) != 0) opened(path);          \
        return r;                                                        \
    }
OPEN_FLAGS(_open, char)
OPEN_FLAGS(_wopen, wchar_t)
#undef OPEN_FLAGS

#define W(name) HELPER_WATCHED(files_, name)
const Watched watched[] = {
    W(CreateFileA), W(CreateFileW), W(fopen), W(_wfopen), W(_open), W(_wopen),
};
#undef W

std::string sizeOf(unsigned long long bytes) {
    // The words go into a sentence, as in "and wrote nothing to it by the drive's end".
    return bytes == 0 ? std::string("nothing") : bytesText(static_cast<double>(bytes));
}

}  // namespace

std::span<const Watched> fileImports() {
    return watched;
}

void watchFolder() {
    wchar_t path[MAX_PATH * 2];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, path);
    // On failure folder stays empty, which turns the listing and the recording of opens off
    // together.
    if (n == 0 || n >= MAX_PATH * 2) return;
    folder = path;
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    atStart = listFolder();
}

void noteFolder() {
    std::map<std::wstring, std::wstring> names;
    const Listing now = listFolder(&names);
    AcquireSRWLockExclusive(&lock);
    // Copied under the lock, so that the notes are built without holding it while a thread of the
    // plug-in may still open files.
    const auto opens = openedBy;
    ReleaseSRWLockExclusive(&lock);
    const std::string belong =
        ": a plug-in's files belong beside its DLL (GetModuleFileName), not where the simulator "
        "was started";
    // A file made some other way than through the watched imports has no entry in opens, so its
    // note cannot name the call.
    const auto who = [&](const std::wstring& name) {
        const auto at = opens.find(name);
        return at != opens.end() ? at->second.second : std::string("one of the drive's calls");
    };
    for (const auto& [name, entry] : now) {
        const auto before = atStart.find(name);
        // Opened for writing but left with the same size and time: no note, even if opens has the
        // name.
        if (before != atStart.end() && before->second == entry) continue;
        std::string shown = "\"";
        shown += utf8(names[name]);
        shown += '"';
        std::string text;
        if (entry.folder) {
            if (before != atStart.end()) continue;  // a folder's time is its files'
            text = who(name) + " made the folder " + shown + " in the simulator's current folder";
        } else if (before == atStart.end()) {
            text = who(name) + " made the file " + shown +
                   " in the simulator's current folder (and wrote " + sizeOf(entry.size) +
                   " to it by the drive's end)";
        } else {
            text = who(name) + " wrote to the file " + shown +
                   " in the simulator's current folder (" + sizeOf(entry.size) +
                   " by the drive's end, " + sizeOf(before->second.size) + " before)";
        }
        note(simhost::channel::NoteFile, "file/" + utf8(name), text + belong);
    }
    // Made and gone again by the drive's end: made all the same.
    for (const auto& [name, by] : opens) {
        // A name still there was dealt with above, and one there at the start was not made by the
        // drive, so its removal gives no note.
        if (now.count(name) != 0 || atStart.count(name) != 0) continue;
        note(simhost::channel::NoteFile, "file/" + utf8(name),
             by.second + " made the file \"" + utf8(by.first) +
                 "\" in the simulator's current folder, gone again by the drive's end" + belong);
    }
}

}  // namespace helper
