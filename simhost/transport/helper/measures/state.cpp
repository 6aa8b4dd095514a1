// The caller's state read, compared and put back (state.h).
#include "simhost/transport/helper/measures/state.h"

#include <windows.h>
#include <xmmintrin.h>

#include <cstdio>
#include <iterator>

#include "loading/utf8.h"
#include "simhost/transport/channel/channel.h"
#include "simhost/transport/helper/measures/imports.h"
#include "simhost/transport/helper/reports/faults.h"
#include "simhost/transport/helper/reports/notes.h"

namespace helper {

namespace {

// The x87 control word's meaningful bits: the exception masks (0-5), the
// precision (8-9), the rounding (10-11) and the infinity bit (12).
constexpr std::uint16_t x87Bits = 0x1F3F;
// The MXCSR's control bits: denormals are zero (6), the exception masks
// (7-12), the rounding (13-14) and flush to zero (15); bits 0-5 are flags
// that any arithmetic sets.
constexpr std::uint32_t mxcsrBits = 0xFFC0;

std::uint16_t readX87() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
void writeX87(std::uint16_t word) {
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word));
}

std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

const char* const rounding[] = {"to nearest", "down", "up", "toward zero"};

// The exceptions a control word unmasks, from its masks' bits (in the
// order both words keep them), or "every exception masked".
std::string unmasked(std::uint32_t masks) {
    static const char* const names[] = {"invalid",  "denormal",  "divide by zero",
                                        "overflow", "underflow", "inexact"};
    std::string text;
    for (int i = 0; i < 6; ++i) {
        if ((masks >> i & 1) != 0) continue;
        text += (text.empty() ? "" : ", ") + std::string(names[i]);
    }
    return text.empty() ? "every exception masked" : text + " unmasked";
}

std::string wide(const std::wstring& text) {
    return ats::loading::utf8FromUtf16(text.data(), text.size());
}

std::wstring currentDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
        if (n == 0) return L"";
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n);
    }
}

std::wstring dllDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetDllDirectoryW(static_cast<DWORD>(path.size()), path.data());
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n);
    }
}

// ------------------------------------------------------------ the wrappers

// The vectored handlers the plug-in added and has not removed, by kind:
// their handles (the first of them, enough to tell its own from others'),
// and how many.
struct Held {
    SRWLOCK lock = SRWLOCK_INIT;
    PVOID handles[64] = {};
    volatile LONG count = 0;

    void add(PVOID handle) {
        if (handle == nullptr) return;
        AcquireSRWLockExclusive(&lock);
        for (PVOID& h : handles) {
            if (h != nullptr) continue;
            h = handle;
            break;
        }
        count = count + 1;
        ReleaseSRWLockExclusive(&lock);
    }
    // A handle removed; counted off only when the plug-in added it (or it
    // holds more than were kept).
    void remove(PVOID handle) {
        if (handle == nullptr) return;
        AcquireSRWLockExclusive(&lock);
        bool found = false;
        for (PVOID& h : handles) {
            if (h != handle) continue;
            h = nullptr;
            found = true;
            break;
        }
        if (found || count > static_cast<LONG>(std::size(handles))) count = count - 1;
        ReleaseSRWLockExclusive(&lock);
    }
};
Held exceptionHandlers;
Held continueHandlers;
volatile LONG consoleCalls = 0;
volatile LONG priorityCalls = 0;

// Windows' and ntdll's names for the same functions, each its own import.
#define ADD_HANDLER(name, held)                                                        \
    PVOID(WINAPI* real_##name)(ULONG, PVECTORED_EXCEPTION_HANDLER) = nullptr;          \
    ENTRY PVOID WINAPI held_##name(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) { \
        ENTERED_FROM_PLUGIN();                                                         \
        PVOID handle = real_##name(first, handler);                                    \
        held.add(handle);                                                              \
        return handle;                                                                 \
    }
#define REMOVE_HANDLER(name, held)                 \
    ULONG(WINAPI* real_##name)(PVOID) = nullptr;   \
    ENTRY ULONG WINAPI held_##name(PVOID handle) { \
        ENTERED_FROM_PLUGIN();                     \
        const ULONG removed = real_##name(handle); \
        if (removed != 0) held.remove(handle);     \
        return removed;                            \
    }
ADD_HANDLER(AddVectoredExceptionHandler, exceptionHandlers)
ADD_HANDLER(RtlAddVectoredExceptionHandler, exceptionHandlers)
ADD_HANDLER(AddVectoredContinueHandler, continueHandlers)
ADD_HANDLER(RtlAddVectoredContinueHandler, continueHandlers)
REMOVE_HANDLER(RemoveVectoredExceptionHandler, exceptionHandlers)
REMOVE_HANDLER(RtlRemoveVectoredExceptionHandler, exceptionHandlers)
REMOVE_HANDLER(RemoveVectoredContinueHandler, continueHandlers)
REMOVE_HANDLER(RtlRemoveVectoredContinueHandler, continueHandlers)
#undef REMOVE_HANDLER
#undef ADD_HANDLER

// A console of its own: beside a simulator (a program with no console) it
// opens a console window. It is counted and refused, as Windows answers a
// process that has a console already (which the helper has, under Wine),
// so that the plug-in goes on as it would with its console's output lost.
BOOL(WINAPI* real_AllocConsole)() = nullptr;
ENTRY BOOL WINAPI held_AllocConsole() {
    ENTERED_FROM_PLUGIN();
    InterlockedIncrement(&consoleCalls);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}
// Counted, so that the priority is read after the Elapse that called it.
BOOL(WINAPI* real_SetThreadPriority)(HANDLE, int) = nullptr;
ENTRY BOOL WINAPI held_SetThreadPriority(HANDLE thread, int priority) {
    ENTERED_FROM_PLUGIN();
    InterlockedIncrement(&priorityCalls);
    return real_SetThreadPriority(thread, priority);
}

#define W(name) HELPER_WATCHED(held_, name)
const Watched watched[] = {
    W(AddVectoredExceptionHandler),
    W(RtlAddVectoredExceptionHandler),
    W(AddVectoredContinueHandler),
    W(RtlAddVectoredContinueHandler),
    W(RemoveVectoredExceptionHandler),
    W(RtlRemoveVectoredExceptionHandler),
    W(RemoveVectoredContinueHandler),
    W(RtlRemoveVectoredContinueHandler),
    W(AllocConsole),
    W(SetThreadPriority),
};
#undef W

// ------------------------------------------------------ the costly state

// What costs a call of Wine's server to read, as last read, and the calls
// made since that were not read after.
struct Costly {
    int priority = THREAD_PRIORITY_NORMAL;
    bool console = false;  // a console window
    int windows = 0;       // the process's top-level windows shown
};
Costly known;
std::uint32_t unreadOp = 0, unreadFrame = 0;  // the first of them
std::uint32_t lastOp = 0, lastFrame = 0;      // the call last made
std::uint32_t callsUnread = 0;                // how many
// The calls after which the costly state is read: loading, and those a
// drive makes once or seldom.
bool readAfter(std::uint32_t op) {
    using namespace simhost::channel;
    return op == OpHello || op == OpLoad || op == OpDispose || op == OpInitialize ||
           op == OpSetVehicleSpec;
}
// And every this many calls of the others.
constexpr std::uint32_t costlyEvery = 256;
LPTOP_LEVEL_EXCEPTION_FILTER ownFilter = nullptr;

// Counts a visible top-level window of this process (user32's functions
// found where it is loaded: the helper does not load it itself).
ENTRY BOOL CALLBACK countShown(HWND window, LPARAM shown) {
    using ThreadProcess = DWORD(WINAPI*)(HWND, LPDWORD);
    using Visible = BOOL(WINAPI*)(HWND);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    static const auto threadProcess = reinterpret_cast<ThreadProcess>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowThreadProcessId")));
    static const auto visible = reinterpret_cast<Visible>(
        reinterpret_cast<void*>(GetProcAddress(user32, "IsWindowVisible")));
    if (threadProcess == nullptr || visible == nullptr) return FALSE;
    DWORD process = 0;
    threadProcess(window, &process);
    if (process == GetCurrentProcessId() && visible(window)) ++*reinterpret_cast<int*>(shown);
    return TRUE;
}

// The visible top-level windows of this process; none when no module
// loaded user32 (no window can be made without it).
int windowsShown() {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return 0;
    using Enum = BOOL(WINAPI*)(WNDENUMPROC, LPARAM);
    static const auto enumWindows =
        reinterpret_cast<Enum>(reinterpret_cast<void*>(GetProcAddress(user32, "EnumWindows")));
    if (enumWindows == nullptr) return 0;
    int shown = 0;
    enumWindows(countShown, reinterpret_cast<LPARAM>(&shown));
    return shown;
}

Costly costlyNow() {
    Costly c;
    c.priority = GetThreadPriority(GetCurrentThread());
    c.console = GetConsoleWindow() != nullptr;
    c.windows = windowsShown();
    return c;
}

std::string key(std::uint32_t op, const char* what) {
    return std::string(simhost::channel::opName(op)) + "/" + what;
}

// Reads the costly state; notes what changed since it was last read, by
// who (the calls since), under the key of op; puts back the priority.
void settle(const std::string& who, std::uint32_t op) {
    const Costly now = costlyNow();
    if (now.priority != known.priority && now.priority != THREAD_PRIORITY_ERROR_RETURN) {
        note(simhost::channel::NoteState, key(op, "priority"),
             who + " changed its thread's priority from " + priorityText(known.priority) + " to " +
                 priorityText(now.priority) + " and left it so");
        SetThreadPriority(GetCurrentThread(), known.priority);
    }
    if (now.console && !known.console) {
        note(simhost::channel::NoteState, key(op, "console window"),
             who + " opened a console window and left it open");
    }
    if (now.windows > known.windows) {
        note(simhost::channel::NoteState, key(op, "windows"),
             who + " left " + std::to_string(now.windows - known.windows) +
                 " more of the process's top-level windows shown (" + std::to_string(now.windows) +
                 ", " + std::to_string(known.windows) + " before)");
    }
    const int priority = known.priority;
    known = now;
    known.priority = priority;
    callsUnread = 0;
}

// The unread calls up to the last one made, as the notes name them.
std::string unreadCalls() {
    if (callsUnread == 1) return callText(lastOp, lastFrame);
    return "one of the calls from " + callText(unreadOp, unreadFrame) + " to " +
           callText(lastOp, lastFrame);
}

std::string address(const void* at) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(at)));
    std::string where = text;
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(at), &module) &&
        GetModuleFileNameW(module, path, MAX_PATH) != 0) {
        std::wstring name = path;
        name = name.substr(name.find_last_of(L"\\/") + 1);
        where += " in " + wide(name);
    }
    return where;
}

std::string handlers(long n) {
    return n == 0 ? "none" : std::to_string(n);
}
}  // namespace

std::string x87Text(std::uint16_t word) {
    static const char* const precision[] = {"24-bit", "reserved", "53-bit", "64-bit"};
    return hex(word, 4) + " (" + precision[word >> 8 & 3] + " precision, " +
           rounding[word >> 10 & 3] + ", " + unmasked(word) + ")";
}

std::string mxcsrText(std::uint32_t word) {
    std::string text = hex(word, 4) + " (" + rounding[word >> 13 & 3];
    if ((word & 0x8000) != 0) text += ", flush to zero";
    if ((word & 0x0040) != 0) text += ", denormals are zero";
    return text + ", " + unmasked(word >> 7) + ")";
}

std::string priorityText(int priority) {
    const char* name = priority == THREAD_PRIORITY_IDLE            ? "idle"
                       : priority == THREAD_PRIORITY_LOWEST        ? "lowest"
                       : priority == THREAD_PRIORITY_BELOW_NORMAL  ? "below normal"
                       : priority == THREAD_PRIORITY_NORMAL        ? "normal"
                       : priority == THREAD_PRIORITY_ABOVE_NORMAL  ? "above normal"
                       : priority == THREAD_PRIORITY_HIGHEST       ? "highest"
                       : priority == THREAD_PRIORITY_TIME_CRITICAL ? "time critical"
                                                                   : "other";
    return std::string(name) + " (" + std::to_string(priority) + ")";
}

std::span<const Watched> stateImports() {
    return watched;
}

void watchState() {
    callsThreadId = GetCurrentThreadId();
    // Read without leaving the process without it: set, then set back.
    ownFilter = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(ownFilter);
    known = costlyNow();
}

namespace {

CallerState cheapNow() {
    CallerState s;
    s.x87 = readX87();
    s.mxcsr = _mm_getcsr() & mxcsrBits;
    s.directory = currentDirectory();
    s.dllDirectory = dllDirectory();
    s.exceptionHandlers = exceptionHandlers.count;
    s.continueHandlers = continueHandlers.count;
    s.consoles = consoleCalls;
    s.priorities = priorityCalls;
    return s;
}

}  // namespace

CallerState callerState(std::uint32_t op) {
    // A call made once a drive is named alone: what unread calls before it
    // left is theirs.
    if (callsUnread > 0 && readAfter(op)) settle(unreadCalls(), lastOp);
    return cheapNow();
}

void checkCallerState(const CallerState& before, std::uint32_t op, std::uint32_t frame) {
    using simhost::channel::NoteState;
    const CallerState now = cheapNow();
    const std::string call = callText(op, frame);
    if ((now.x87 & x87Bits) != (before.x87 & x87Bits)) {
        note(NoteState, key(op, "x87"),
             call + " changed the x87 control word from " + x87Text(before.x87) + " to " +
                 x87Text(now.x87) + " and left it so");
        writeX87(before.x87);
    }
    if (now.mxcsr != before.mxcsr) {
        note(NoteState, key(op, "MXCSR"),
             call + " changed the MXCSR from " + mxcsrText(before.mxcsr) + " to " +
                 mxcsrText(now.mxcsr) + " and left it so");
        _mm_setcsr((_mm_getcsr() & ~mxcsrBits & ~0x3Fu) | before.mxcsr);
    }
    if (now.directory != before.directory) {
        note(NoteState, key(op, "directory"),
             call + " changed the current directory from " + wide(before.directory) + " to " +
                 wide(now.directory) + " and left it so");
        SetCurrentDirectoryW(before.directory.c_str());
    }
    // GetDllDirectory tells no directory set from an empty one (which
    // takes the current directory out of the search): both are none here.
    if (now.dllDirectory != before.dllDirectory) {
        const auto text = [](const std::wstring& d) {
            return d.empty() ? std::string("none") : wide(d);
        };
        note(NoteState, key(op, "DLL directory"),
             call + " changed the DLL search directory (SetDllDirectory) from " +
                 text(before.dllDirectory) + " to " + text(now.dllDirectory) + " and left it so");
        SetDllDirectoryW(before.dllDirectory.empty() ? nullptr : before.dllDirectory.c_str());
    }
    // Set back at once, whatever was found: the helper's own reports a
    // crash.
    const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(ownFilter);
    if (filter != ownFilter) {
        note(NoteState, key(op, "filter"),
             call + " changed the process's unhandled-exception filter from the simulator's to " +
                 (filter == nullptr ? std::string("none")
                                    : "one at " + address(reinterpret_cast<const void*>(filter))) +
                 " and left it so");
    }
    // A handler added while the DLL loads is the DLL's until it unloads (the
    // C runtime's own may be: winpthreads, linked in, holds one for the
    // names of threads), and must go when it does: that is for the
    // unloading to tell. Every later call must leave as many as it found.
    const bool loading = op == simhost::channel::OpHello;
    if (!loading && now.exceptionHandlers > before.exceptionHandlers) {
        note(NoteState, key(op, "exception handler"),
             call + " added a vectored exception handler and left it in place (" +
                 handlers(now.exceptionHandlers) + " held, " + handlers(before.exceptionHandlers) +
                 " before)");
    }
    if (!loading && now.continueHandlers > before.continueHandlers) {
        note(NoteState, key(op, "continue handler"),
             call + " added a vectored continue handler and left it in place (" +
                 handlers(now.continueHandlers) + " held, " + handlers(before.continueHandlers) +
                 " before)");
    }
    if (now.consoles != before.consoles) {
        note(NoteState, key(op, "console"),
             call + " called AllocConsole, which opens a console window beside a simulator; it " +
                 "was refused");
    }
    // The costly state: after the calls readAfter names, one that set a
    // thread's priority, and every costlyEvery calls.
    if (callsUnread == 0) {
        unreadOp = op;
        unreadFrame = frame;
    }
    lastOp = op;
    lastFrame = frame;
    ++callsUnread;
    if (readAfter(op) || callsUnread >= costlyEvery || now.priorities != before.priorities) {
        settle(unreadCalls(), op);
    }
}

}  // namespace helper
