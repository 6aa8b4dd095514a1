// The recorder's recording file (file_sink.h): opened, written out before
// each forwarded call, and closed.
#include "recorder/file_sink.h"

#include <cstring>
#include <cwchar>

#include "loading/host_arrays.h"
#include "recorder/log.h"
#include "recorder/text.h"

namespace ats::recorder {

// Gathers the recording's lines in a one-megabyte buffer and passes them to Windows on a flush, on
// a full buffer or once a second has gone by. The handle doubles as the state: before start has
// made a file, and again after a failed write, writing and flushing return at once. The bytes
// below used_ are those still waiting.
FileSink sink;
recording::CallWriter<FileSink> writer(sink, loading::hostPanelEntries, loading::hostSoundEntries);

bool FileSink::start(const std::wstring& folder, const std::wstring& stem) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t name[64];
    path_.reserve(folder.size() + stem.size() + 64);
    for (int n = 1; n < 1000; ++n) {
        std::swprintf(name, 64,
                      n == 1 ? L"-recording-%04u%02u%02u-%02u%02u%02u.txt"
                             : L"-recording-%04u%02u%02u-%02u%02u%02u-%d.txt",
                      unsigned{t.wYear}, unsigned{t.wMonth}, unsigned{t.wDay}, unsigned{t.wHour},
                      unsigned{t.wMinute}, unsigned{t.wSecond}, n);
        path_.assign(folder).append(stem).append(name);
        // CREATE_NEW tests for the name and takes it in one step, so two recorders starting in the
        // same second cannot share a file.
        file_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ != INVALID_HANDLE_VALUE) break;
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file_ == INVALID_HANDLE_VALUE) {
        problem("cannot create the recording " + narrow(path_) + ": " +
                systemError(GetLastError()) + "; recording nothing");
        return false;
    }
    used_ = 0;
    lastFlush_ = GetTickCount();
    return true;
}

void FileSink::write(std::string_view line) {
    if (!open()) return;
    if (used_ + line.size() > sizeof buffer_) flush();
    // The flush may have failed and closed the file; used_ then keeps its old value, and copying
    // would run past the buffer.
    if (!open()) return;
    std::memcpy(buffer_ + used_, line.data(), line.size());
    used_ += line.size();
}

void FileSink::tick() {
    // Unsigned subtraction survives the tick counter's wrap to zero: from 0xFFFFFF00 to 200 gives
    // 456.
    if (open() && GetTickCount() - lastFlush_ >= 1000) flush();
}

void FileSink::flush() {
    if (!open()) return;
    lastFlush_ = GetTickCount();
    std::size_t done = 0;
    // WriteFile may take part of the bytes, so the rest is offered again from done.
    while (done < used_) {
        DWORD written = 0;
        if (!WriteFile(file_, buffer_ + done, static_cast<DWORD>(used_ - done), &written,
                       nullptr) ||
            written == 0) {
            problem("writing the recording " + narrow(path_) +
                    " failed: " + systemError(GetLastError()) + "; recording stopped");
            CloseHandle(file_);
            file_ = INVALID_HANDLE_VALUE;
            return;
        }
        done += written;
    }
    used_ = 0;
}

void FileSink::finish() {
    flush();
    if (open()) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

void FileSink::abandon() {
    if (!open()) return;
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    // Deleted after closing, since the handle does not share deletion.
    DeleteFileW(path_.c_str());
}

}  // namespace ats::recorder
