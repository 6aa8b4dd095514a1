// The helper on Windows: this program again, started with --plugin-host in a
// job that ends it when this process ends, however that happens.
#include <windows.h>

// After windows.h, which it needs.
#include <mmsystem.h>

#include <filesystem>
#include <string>

#include "simhost/text/utf8.h"
#include "simhost/transport/dll_port.h"
#include "simhost/transport/process/helper_process.h"

namespace simhost {

namespace {

std::string lastError() {
    return " (Windows error " + std::to_string(GetLastError()) + ")";
}

// One argument of a command line, quoted as CommandLineToArgvW reads it.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

}  // namespace

bool helperStartsNew(const std::string&) {
    return false;
}

HelperProcess::HelperProcess(const std::string& helperPath, bool, const std::string& dllPath,
                             int timeoutMs, const std::string& channelPath, std::string dllName,
                             const std::string& workingDirectory)
    : name_(std::move(dllName)) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0))
        throw PluginFailure("cannot make a pipe for the plug-in's text" + lastError());
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    text_ = read;
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);

    // The helper goes with the job, and the job with this process.
    job_ = CreateJobObjectW(nullptr, nullptr);
    if (job_ != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    const std::wstring program = wideFromUtf8(helperPath);
    // The paths absolute, as the helper may start in another folder.
    const auto absolute = [](const std::string& path) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(wideFromUtf8(path), ec);
        return ec ? wideFromUtf8(path) : full.wstring();
    };
    std::wstring line = quoted(program) + L" --plugin-host " +
                        quoted(dllPath == noPluginDll ? wideFromUtf8(dllPath) : absolute(dllPath)) +
                        L" " + std::to_wstring(timeoutMs) + L" " + quoted(absolute(channelPath));
    const std::wstring folder = wideFromUtf8(workingDirectory);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nul;
    start.hStdOutput = write;
    start.hStdError = write;
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so that nothing it starts escapes.
    const BOOL started =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &start, &info);
    const std::string why = lastError();
    CloseHandle(write);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        CloseHandle(read);
        text_ = nullptr;
        if (job_ != nullptr) CloseHandle(job_);
        job_ = nullptr;
        throw PluginFailure(helperPath + ": cannot start the plug-in's process" + why,
                            PluginFailure::Kind::NotStarted);
    }
    if (job_ != nullptr) AssignProcessToJobObject(job_, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    // While a helper runs, this process's sleeps as it waits for it
    // (channel/backoff.h) last a millisecond, not the system's tick.
    timeBeginPeriod(1);
}

HelperProcess::~HelperProcess() {
    timeEndPeriod(1);
    if (process_ != nullptr) {
        // A helper that does not leave within a second is ended.
        for (int i = 0; i < 100 && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; ++i)
            passText(10);
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, INFINITE);
        }
        CloseHandle(process_);
    }
    if (text_ != nullptr) {
        passText(0);
        CloseHandle(text_);
    }
    if (job_ != nullptr) CloseHandle(job_);
}

void HelperProcess::end() {
    if (process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
    }
    passText(0);
    if (!ending_) ending_ = "the plug-in process was ended";
}

std::optional<std::string> HelperProcess::ended() {
    if (ending_ || process_ == nullptr || WaitForSingleObject(process_, 0) != WAIT_OBJECT_0)
        return ending_;
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    CloseHandle(process_);
    process_ = nullptr;
    passText(0);
    // An exit status as Linux would show it: its low byte.
    ending_ = "the plug-in process ended with exit status " + std::to_string(status & 0xff);
    return ending_;
}

// Waits in steps of a millisecond, as a pipe cannot be waited on.
void HelperProcess::passText(int waitMs) {
    for (int waited = 0;; ++waited) {
        DWORD available = 0;
        if (!PeekNamedPipe(text_, nullptr, 0, nullptr, &available, nullptr)) return;
        if (available > 0) {
            passLines();
            return;
        }
        if (waited >= waitMs) return;
        Sleep(1);
    }
}

void HelperProcess::passTextWithin(int waitUs) {
    passText((waitUs + 999) / 1000);
}

void HelperProcess::passLines() {
    char chunk[4096];
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(text_, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            break;
        DWORD n = 0;
        if (!ReadFile(text_, chunk, sizeof chunk, &n, nullptr) || n == 0) break;
        pending_.append(chunk, n);
    }
    passHelperLines(pending_, name_);
}

}  // namespace simhost
