// The channel file on Windows: a temporary file, deleted when the last
// handle to it closes, so never left behind.
#include <windows.h>

#include <filesystem>

#include "simhost/text/utf8.h"
#include "simhost/transport/channel/channel_file.h"
#include "simhost/transport/dll_port.h"

namespace simhost {

namespace {

std::string lastError() {
    return " (Windows error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

ChannelFile::ChannelFile() {
    wchar_t dir[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, dir);
    wchar_t name[MAX_PATH + 1];
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too short, so
    // both ends are checked. Given 0 as its number, GetTempFileNameW also creates the file, which
    // is why CREATE_ALWAYS below finds one to empty.
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(dir, L"ats", 0, name) == 0)
        throw PluginFailure("cannot make the channel file in the temporary folder" + lastError());
    const HANDLE file = CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    path_ = utf8FromWide(name);
    if (file == INVALID_HANDLE_VALUE) {
        // With no handle open, delete-on-close cannot act, so the file made along with the name is
        // deleted by hand.
        DeleteFileW(name);
        throw PluginFailure(path_ + ": cannot make the channel file" + lastError());
    }
    handle_ = file;
    // Giving the size here extends the empty file to hold the whole channel.
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0,
                                              sizeof(channel::SharedChannel), nullptr);
    void* view = mapping == nullptr ? nullptr
                                    : MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0,
                                                    sizeof(channel::SharedChannel));
    // Read before the CloseHandle calls, which may replace the last error. Closing the mapping
    // handle is harmless to the view, which keeps the mapping alive.
    const std::string why = lastError();
    if (mapping != nullptr) CloseHandle(mapping);
    if (view == nullptr) {
        // The destructor does not run after a throw here; this close also deletes the file.
        CloseHandle(file);
        handle_ = nullptr;
        throw PluginFailure(path_ + ": cannot map the channel file" + why);
    }
    shared_ = static_cast<channel::SharedChannel*>(view);
}

ChannelFile::~ChannelFile() {
    if (shared_ != nullptr) UnmapViewOfFile(shared_);
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

// The file goes with the last handle to it.
void ChannelFile::forgetName() {}

}  // namespace simhost
