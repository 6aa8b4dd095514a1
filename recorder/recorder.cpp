// ats_recorder.dll / ats64_recorder.dll: stands in for a plug-in in the
// vehicle file, forwards every call to the real plug-in unchanged, returns
// exactly what it returns, and writes each call to a recording
// (recording/writer.h), a new one per Load.
//
// The train's protection comes first. A mistake in a setting that concerns
// only the recording, or a write that fails, limits or stops the recording
// and never the plug-in; only a plug-in that cannot be used (missing, of the
// other edition, needing a DLL that is not there, this recorder itself, a
// chain of recorders that loops back here) leaves the train without it, and
// then the recorder hands the driver's own handles back and leaves the arrays
// alone. It says why in its log: beside itself (its own name with ".log"),
// or in the user's temporary folder.
//
// Each call is written out before it is forwarded, and its result after it
// returns (written out with the next call, at least once a second, on Dispose
// and when the module unloads), so that the call a crash, a hang or a process
// ended from outside interrupts is the recording's last line. An exception
// that leaves the plug-in ends that line with what it raised. Nothing is
// allocated per call.
#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

#include "binding/dll_loading.h"
#include "binding/exception_names.h"
#include "binding/plugin_exports.h"
#include "binding/records.h"
#include "host/plugin.h"
#include "recording/writer.h"
#include "recorder/settings.h"

using ats::binding::BeaconData;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

namespace {

// ---------------------------------------------------------------- files

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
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

bool absolute(const std::wstring& p) {
    return (p.size() >= 2 && p[1] == L':') || (!p.empty() && (p[0] == L'\\' || p[0] == L'/'));
}

// This module's file, its folder and its name without ".dll".
struct Self {
    HMODULE module = nullptr;
    std::wstring path;
    std::wstring folder;  // with a trailing backslash
    std::wstring stem;
};
Self self;

void findSelf() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(self.module, path.data(), static_cast<DWORD>(path.size())));
    self.path = path;
    const std::size_t slash = path.find_last_of(L"\\/");
    self.folder = path.substr(0, slash + 1);
    std::wstring name = path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(L'.');
    self.stem = dot == std::wstring::npos ? name : name.substr(0, dot);
}

// The recorder's log: beside it, or where the folder cannot be written, in
// the user's folder for temporary files (%TEMP%). Opened for appending and
// shared, so that recorders starting at once all write their lines.
HANDLE openLog() {
    const auto open = [](const std::wstring& path) {
        return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE f = open(self.folder + self.stem + L".log");
    if (f != INVALID_HANDLE_VALUE) return f;
    std::wstring temp(MAX_PATH + 1, L'\0');
    temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
    return temp.empty() ? INVALID_HANDLE_VALUE : open(temp + self.stem + L".log");
}

// A line in the recorder's log, with the time.
void problem(const std::string& what) {
    const HANDLE f = openLog();
    if (f == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", unsigned{t.wYear},
                  unsigned{t.wMonth}, unsigned{t.wDay}, unsigned{t.wHour}, unsigned{t.wMinute},
                  unsigned{t.wSecond});
    const std::string line = stamp + narrow(self.stem) + ": " + what + "\r\n";
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

// ---------------------------------------------------------------- recording

// The open recording: a buffer written out when full, at least once a
// second, and when the recording ends.
class FileSink {
  public:
    bool open() const { return file_ != INVALID_HANDLE_VALUE; }

    bool start(const std::wstring& folder) {
        SYSTEMTIME t;
        GetLocalTime(&t);
        wchar_t name[64];
        for (int n = 1; n < 1000; ++n) {
            std::swprintf(name, 64,
                          n == 1 ? L"ats-recording-%04u%02u%02u-%02u%02u%02u.txt"
                                 : L"ats-recording-%04u%02u%02u-%02u%02u%02u-%d.txt",
                          unsigned{t.wYear}, unsigned{t.wMonth}, unsigned{t.wDay},
                          unsigned{t.wHour}, unsigned{t.wMinute}, unsigned{t.wSecond}, n);
            path_ = folder + name;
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

    void write(std::string_view line) {
        if (!open()) return;
        if (used_ + line.size() > sizeof buffer_) flush();
        if (!open()) return;
        std::memcpy(buffer_ + used_, line.data(), line.size());
        used_ += line.size();
    }

    // Writes the buffer out when a second has passed since it last was.
    void tick() {
        if (open() && GetTickCount() - lastFlush_ >= 1000) flush();
    }

    void flush() {
        if (!open()) return;
        lastFlush_ = GetTickCount();
        std::size_t done = 0;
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

    void finish() {
        flush();
        if (open()) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

    // Closes the recording and deletes it: it records nothing that happened.
    void abandon() {
        if (!open()) return;
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        DeleteFileW(path_.c_str());
    }

  private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::wstring path_;
    DWORD lastFlush_ = 0;
    std::size_t used_ = 0;
    char buffer_[1 << 20];
};

FileSink sink;
ats::recording::CallWriter<FileSink> writer(sink, ats::cab::hostPanelEntries,
                                            ats::cab::hostSoundEntries);

// ---------------------------------------------------------------- the plug-in

ats::binding::PluginExports plugin;
HMODULE pluginModule = nullptr;
bool started = false;
void* exceptionHandler = nullptr;
std::string pluginName;  // the plug-in's path, for the log
std::wstring outputFolder;
int panelSlots = ats::cab::hostPanelEntries;
int soundSlots = ats::cab::hostSoundEntries;
// The driver's own handles, handed back when there is no plug-in.
Handles driver{};

bool readFile(const std::wstring& path, std::string& text, DWORD& error) {
    const HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    char chunk[4096];
    DWORD got = 0;
    text.clear();
    while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0 && text.size() < (1 << 20))
        text.append(chunk, got);
    CloseHandle(f);
    return true;
}

// A file's identity (its volume and index), whatever the path that names it.
struct FileIdentity {
    DWORD volume = 0, high = 0, low = 0;
    bool known = false;
    bool operator==(const FileIdentity& o) const {
        return known && o.known && volume == o.volume && high == o.high && low == o.low;
    }
};
FileIdentity identity(const std::wstring& path) {
    FileIdentity id;
    const HANDLE f =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(f, &info)) {
        id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
    }
    CloseHandle(f);
    return id;
}

// The settings file's text as UTF-8: a file that is not UTF-8 (nor UTF-16
// with its mark) is read in the system's code page, so that a folder named in
// any script survives.
std::string asUtf8(const std::string& text, std::vector<std::string>& notes) {
    if (ats::recording::isUtf8(text) || text.rfind("\xFF\xFE", 0) == 0 ||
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

// Why the plug-in cannot be loaded, in words.
std::string whyNotLoaded(const std::wstring& dll, DWORD error) {
    if (error == ERROR_BAD_EXE_FORMAT) {
        const unsigned machine = ats::binding::peMachine(dll.c_str());
        const bool under32 = sizeof(void*) == 4;
        if (machine == 0x8664 && under32)
            return "it is a 64-bit DLL under the 32-bit recorder (use ats64_recorder.dll)";
        if (machine == 0x014c && !under32)
            return "it is a 32-bit DLL under the 64-bit recorder (use ats_recorder.dll)";
        return "it is not a Windows DLL that this recorder can load";
    }
    const std::string why = ats::binding::loadFailure(dll.c_str(), error, "");
    return why.rfind("Windows error ", 0) == 0 ? systemError(error) : why;
}

// The calls being forwarded (more than one when the plug-in calls back).
int forwardingDepth = 0;
// Whether a call came back into this recorder from the plug-in it forwards
// to (see noteLoop).
bool looped = false;

// An exception that leaves the plug-in while it makes a call: the recording
// gets what it holds and the call's line ends with what it raised, then it
// ends; the exception goes on to the simulator unchanged. Only the exceptions
// that a plug-in does not come back from are looked at, as they are raised
// (before any handler of the plug-in's or the simulator's runs).
bool raisedOnce = false;
void recordRaised(DWORD code, const char* what) {
    if (raisedOnce || forwardingDepth == 0 || !writer.pending()) return;
    raisedOnce = true;
    writer.raised(code, what);
    sink.finish();
    // A stack overflow leaves little stack to log with.
    if (code != EXCEPTION_STACK_OVERFLOW) {
        problem(std::string("the plug-in raised ") + what + " in a call; the recording ends there");
    }
}

LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    const ats::binding::ExceptionName* e = ats::binding::findException(code);
    if (e != nullptr && e->unrecoverable) recordRaised(code, e->words);
    return EXCEPTION_CONTINUE_SEARCH;
}

// abort(), how a C++ exception that nothing caught ends a plug-in built with
// GCC: recorded, then whoever watched for it before is told.
using AbortHandler = void (*)(int);
AbortHandler abortBefore = SIG_DFL;
bool abortInstalled = false;
void onAbort(int signal) {
    recordRaised(0x40000015, "abort(): a C++ exception that nothing caught, or a failed assertion");
    if (abortBefore != SIG_DFL && abortBefore != SIG_IGN) abortBefore(signal);
}

const char* const noPlugin = "; recording nothing, and handing the driver's own handles back";

// Reads the settings and loads the plug-in, once, on the first call. A
// plug-in that is this recorder itself, by any path, is not loaded.
void start() {
    if (started) return;
    started = true;
    const std::wstring ini = self.folder + self.stem + L".ini";
    std::string text;
    DWORD error = 0;
    if (!readFile(ini, text, error)) {
        problem("cannot read the settings " + narrow(ini) + ": " + systemError(error) + noPlugin);
        return;
    }
    ats::recording::Settings settings;
    std::vector<std::string> notes;
    std::string why;
    text = asUtf8(text, notes);
    const bool named = ats::recording::parseSettings(text, settings, notes, why);
    for (const std::string& note : notes) problem(narrow(ini) + ": " + note);
    if (!named) {
        problem(narrow(ini) + ": " + why + noPlugin);
        return;
    }
    std::wstring dll = widen(settings.plugin);
    if (!absolute(dll)) dll = self.folder + dll;
    if (identity(dll) == identity(self.path)) {
        problem("plugin = " + settings.plugin + " is this recorder itself" + noPlugin);
        return;
    }
    pluginModule = LoadLibraryW(dll.c_str());
    if (pluginModule == nullptr) {
        problem("cannot load the plug-in " + narrow(dll) + ": " +
                whyNotLoaded(dll, GetLastError()) + noPlugin);
        return;
    }
    if (pluginModule == self.module) {
        FreeLibrary(pluginModule);
        pluginModule = nullptr;
        problem("plugin = " + settings.plugin + " is this recorder itself" + noPlugin);
        return;
    }
    pluginName = narrow(dll);
    const std::string missing = ats::binding::resolveExports(pluginModule, plugin);
    if (!missing.empty()) {
        problem("the plug-in " + narrow(dll) + " lacks the export(s) " + missing + noPlugin);
        FreeLibrary(pluginModule);
        pluginModule = nullptr;
        return;
    }
    const AbortHandler before = std::signal(SIGABRT, onAbort);
    if (before != SIG_ERR) {
        abortBefore = before;
        abortInstalled = true;
    }
    outputFolder = settings.output.empty() ? self.folder : widen(settings.output);
    if (!absolute(outputFolder)) outputFolder = self.folder + outputFolder;
    if (outputFolder.back() != L'\\' && outputFolder.back() != L'/') outputFolder += L'\\';
    panelSlots = settings.panelSlots;
    soundSlots = settings.soundSlots;
    writer.setVersion(settings.format);
}

// The process's mark of a loop of recorders, in its own table of atoms, which
// every recorder in the process shares, whatever its file: set by the
// recorder that a call comes back into, seen by the others in the loop as the
// call returns through them, and taken away once it is back where it began.
const wchar_t* const loopMark = L"ats-recorder: a chain of recorders that loops";
ATOM loopAtom = 0;

// A call that comes back into this recorder while it forwards one: the
// plug-in's chain leads back here (a recorder that records this one). From
// then on this recorder drives nothing and records nothing, nor do the other
// recorders in the loop.
void noteLoop() {
    if (looped) return;
    looped = true;
    loopAtom = AddAtomW(loopMark);
    sink.abandon();
    problem("the plug-in " + pluginName +
            " calls this recorder back (a chain of recorders that loops)" + noPlugin);
}

// A recorder in the loop that is not the one called back: the call it
// forwarded came back into another recorder, which leads here.
void noteLoopBeyond() {
    if (looped) return;
    looped = true;
    sink.abandon();
    problem("the plug-in " + pluginName +
            " leads back to a recorder that leads here (a chain of recorders that loops)" +
            noPlugin);
}

// Makes a forwarded call, counted so that a call back into this recorder is
// seen. A loop shows on the first call forwarded, so only its return looks
// for the mark.
bool forwardedOnce = false;
template <class Fn, class... A>
auto forward(Fn& fn, A... args) {
    ++forwardingDepth;
    struct Done {
        ~Done() {
            --forwardingDepth;
            if (forwardingDepth > 0 || forwardedOnce) return;
            forwardedOnce = true;
            if (loopAtom != 0) {
                DeleteAtom(loopAtom);
                loopAtom = 0;
            } else if (FindAtomW(loopMark) != 0) {
                noteLoopBeyond();
            }
        }
    } done;
    return fn(args...);
}

bool forwarding() {
    start();
    return pluginModule != nullptr && !looped;
}

// After each call: the buffer goes out when a second has passed.
struct Recorded {
    ~Recorded() { sink.tick(); }
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        self.module = module;
        findSelf();
        exceptionHandler = AddVectoredExceptionHandler(0, onException);
    } else if (reason == DLL_PROCESS_DETACH) {
        if (exceptionHandler != nullptr) RemoveVectoredExceptionHandler(exceptionHandler);
        // Whoever watched for abort() before is told again, unless someone
        // took it over since.
        if (abortInstalled) {
            const AbortHandler now = std::signal(SIGABRT, abortBefore);
            if (now != onAbort) std::signal(SIGABRT, now);
        }
        sink.finish();
        // Unloaded by the host (not at the process's end): the plug-in goes
        // with it, so that loading again starts it afresh, as it would alone.
        if (reserved == nullptr && pluginModule != nullptr) FreeLibrary(pluginModule);
    }
    return TRUE;
}

namespace {

using ats::binding::Call;

// The export for `call`, made from the list: forwarded to the plug-in's
// function `fn` when there is a plug-in and written to the recording; without
// one, the driver's own handles and the interface version go back. Load
// starts a recording and Dispose ends it.
template <Call call, class Fn>
auto recorded(Fn& fn) {
    return [&fn](auto... args) {
        using Result = typename ats::binding::ExportSignature<Fn>::Result;
        if constexpr (call == Call::SetPower) ((driver.power = args), ...);
        if constexpr (call == Call::SetBrake) ((driver.brake = args), ...);
        if constexpr (call == Call::SetReverser) ((driver.reverser = args), ...);
        if (forwardingDepth > 0) noteLoop();
        if (!forwarding()) {
            if constexpr (call == Call::Elapse) return driver;
            if constexpr (call == Call::GetPluginVersion) return ats::Plugin::GetPluginVersion();
            return Result();
        }
        // Each call's line is begun and written out before the call is made,
        // and ended once it has returned, so that a call that never returns,
        // or a process ended from outside, leaves it in the recording.
        if constexpr (call == Call::Load) {
            sink.finish();
            writer.setEntries(panelSlots, soundSlots);
            if (sink.start(outputFolder)) {
                writer.begin();
                writer.call(call);
                sink.flush();
            }
            forward(fn);
            writer.returned();
            sink.flush();
        } else if constexpr (call == Call::Dispose) {
            writer.call(call);
            sink.flush();
            forward(fn);
            writer.returned();
            sink.finish();
        } else if constexpr (call == Call::Elapse) {
            const Recorded r;
            writer.elapseIn(args...);
            sink.flush();
            const Handles h = forward(fn, args...);
            const auto out = [&](const VehicleState&, int* panel, int* sound) {
                writer.elapseOut(h, panel, sound);
            };
            out(args...);
            return h;
        } else if constexpr (std::is_void_v<Result>) {
            const Recorded r;
            writer.call(call, args...);
            sink.flush();
            forward(fn, args...);
            writer.returned();
        } else {
            const Recorded r;
            writer.call(call);
            sink.flush();
            const Result v = forward(fn);
            writer.returned(v);
            return v;
        }
    };
}

}  // namespace

#define ATS_RECORDER_EXPORT(name, result, params, args) \
    extern "C" __stdcall result name params {           \
        return recorded<Call::name>(plugin.name) args;  \
    }                                                   \
    static_assert(std::is_same_v<decltype(&::name), result(__stdcall*) params>, #name);
ATS_PLUGIN_EXPORTS(ATS_RECORDER_EXPORT)
