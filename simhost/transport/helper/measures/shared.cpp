// What the process shares with the simulator, read, compared and put back
// (shared.h).
#include "simhost/transport/helper/measures/shared.h"

#include <windows.h>

#include <cstdio>
#include <map>

#include "loading/utf8.h"
#include "simhost/transport/channel/channel.h"
#include "simhost/transport/helper/measures/imports.h"
#include "simhost/transport/helper/reports/faults.h"
#include "simhost/transport/helper/reports/notes.h"

namespace helper {

namespace {

using simhost::channel::NoteShared;

// ---------------------------------------------------------- the runtimes

// A C runtime's functions that read and set what it shares, found in it
// while it is loaded.
struct Runtime {
    // The name GetModuleHandleW looks the runtime up by; name() turns it into UTF-8 for the notes.
    const wchar_t* file;
    // The module the three pointers below were found in. They hold only as long as
    // GetModuleHandleW still gives this handle, so the methods go through loaded() before they use
    // one.
    HMODULE module = nullptr;
    char*(__cdecl* setlocale)(int, const char*) = nullptr;
    void*(__cdecl* getHandler)() = nullptr;
    void*(__cdecl* setHandler)(void*) = nullptr;

    // Whether it is loaded, its functions found again when it is loaded anew.
    bool loaded() {
        // GetModuleHandleW takes no reference, so looking does not keep the runtime in the
        // process. It may come or go between two calls, which is why each use asks again.
        const HMODULE now = GetModuleHandleW(file);
        if (now != module) {
            module = now;
            setlocale = nullptr;
            getHandler = nullptr;
            setHandler = nullptr;
            if (now != nullptr) {
                // The step through void* keeps GCC from warning of a cast between unlike function
                // types. A function the runtime does not export leaves its pointer null, which the
                // callers test for.
                setlocale = reinterpret_cast<char*(__cdecl*)(int, const char*)>(
                    reinterpret_cast<void*>(GetProcAddress(now, "setlocale")));
                getHandler = reinterpret_cast<void*(__cdecl*)()>(
                    reinterpret_cast<void*>(GetProcAddress(now, "_get_invalid_parameter_handler")));
                setHandler = reinterpret_cast<void*(__cdecl*)(void*)>(
                    reinterpret_cast<void*>(GetProcAddress(now, "_set_invalid_parameter_handler")));
            }
        }
        return module != nullptr;
    }
    std::string locale() {
        if (!loaded() || setlocale == nullptr) return "";
        // A null locale only asks and changes nothing. The text belongs to the runtime and a later
        // setlocale may overwrite it, so it is returned as a copy.
        const char* name = setlocale(LC_ALL, nullptr);
        return name != nullptr ? name : "";
    }
    // Null stands for no handler set as well as for a runtime that is not loaded or lacks the
    // function.
    void* handler() { return loaded() && getHandler != nullptr ? getHandler() : nullptr; }
    std::string name() const { return ats::loading::utf8FromUtf16(file, std::wcslen(file)); }
};
Runtime msvcrt{L"msvcrt.dll"};
Runtime ucrt{L"ucrtbase.dll"};

// ------------------------------------------------------------ the wrappers

volatile LONG setterCalls = 0;
// Serves as a count and as a stack's height: the nth period begun and still held is at
// periodsBegun[n - 1]. Changed with interlocked calls, since a plug-in may call from several
// threads.
volatile LONG timerPeriods = 0;
// The periods begun and not ended, the latest last, to end those left.
UINT periodsBegun[64] = {};

// Makes a pointer real_X, null until it is filled in, and a wrapper shared_X of the same signature
// that counts the call and passes it on. It counts before the result is known, so a setter that
// fails costs one needless reading in settleSetters and nothing else.
#define SETTER(ret, conv, name, params, args) \
    ret(conv* real_##name) params = nullptr;  \
    ENTRY ret conv shared_##name params {     \
        InterlockedIncrement(&setterCalls);   \
        return real_##name args;              \
    }
SETTER(BOOL, WINAPI, SetPriorityClass, (HANDLE p, DWORD c), (p, c))
SETTER(BOOL, WINAPI, SetProcessAffinityMask, (HANDLE p, DWORD_PTR m), (p, m))
SETTER(BOOL, WINAPI, SetConsoleCP, (UINT cp), (cp))
SETTER(BOOL, WINAPI, SetConsoleOutputCP, (UINT cp), (cp))
SETTER(BOOL, WINAPI, SetEnvironmentVariableA, (LPCSTR n, LPCSTR v), (n, v))
SETTER(BOOL, WINAPI, SetEnvironmentVariableW, (LPCWSTR n, LPCWSTR v), (n, v))
SETTER(int, __cdecl, _putenv, (const char* s), (s))
SETTER(int, __cdecl, _wputenv, (const wchar_t* s), (s))
SETTER(int, __cdecl, _putenv_s, (const char* n, const char* v), (n, v))
SETTER(int, __cdecl, _wputenv_s, (const wchar_t* n, const wchar_t* v), (n, v))
#undef SETTER

UINT(WINAPI* real_timeBeginPeriod)(UINT) = nullptr;
ENTRY UINT WINAPI shared_timeBeginPeriod(UINT period) {
    const UINT result = real_timeBeginPeriod(period);
    // 0 is TIMERR_NOERROR: a refused period raised nothing and must not be ended later, so it is
    // not counted.
    if (result == 0) {
        const LONG n = InterlockedIncrement(&timerPeriods);
        // With one period held, the next makes n 2 and goes to periodsBegun[1]. A 65th is counted
        // but has no place to be kept, so checkShared must test the index again before it reads.
        if (n > 0 && n <= static_cast<LONG>(std::size(periodsBegun))) periodsBegun[n - 1] = period;
    }
    return result;
}
UINT(WINAPI* real_timeEndPeriod)(UINT) = nullptr;
ENTRY UINT WINAPI shared_timeEndPeriod(UINT period) {
    const UINT result = real_timeEndPeriod(period);
    if (result == 0) InterlockedDecrement(&timerPeriods);
    return result;
}

#define W(name) HELPER_WATCHED(shared_, name)
// The table sharedImports hands out. A wrapper above needs its row here as well, or its setter is
// never counted and settleSetters does not run for it.
const Watched watched[] = {
    W(SetPriorityClass),
    W(SetProcessAffinityMask),
    W(SetConsoleCP),
    W(SetConsoleOutputCP),
    W(SetEnvironmentVariableA),
    W(SetEnvironmentVariableW),
    W(_putenv),
    W(_wputenv),
    W(_putenv_s),
    W(_wputenv_s),
    W(timeBeginPeriod),
    W(timeEndPeriod),
};
#undef W

// ----------------------------------------------- read after the setters

using Environment = std::map<std::wstring, std::wstring>;

// What settleSetters compares. A priority class or affinity of 0 means that it could not be read,
// and a code page of 0 that there was no console to ask.
struct Set {
    DWORD priorityClass = 0;
    DWORD_PTR affinity = 0;
    UINT consoleCP = 0, consoleOutputCP = 0;
    Environment environment;
};
// What settleSetters compares with and puts back. Only watchShared writes it; a change that was
// found is undone, not taken over as the new normal.
Set known;

Environment environmentNow() {
    Environment e;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return e;
    // The block is a run of null-terminated strings ended by an empty one, so each step skips a
    // string and its terminator.
    for (const wchar_t* at = block; *at != 0; at += std::wcslen(at) + 1) {
        const std::wstring entry = at;
        // The drives' own "=C:=C:\..." entries hold a name that starts with '='.
        const std::size_t eq = entry.find(L'=', 1);
        if (eq == std::wstring::npos) continue;
        // Split at the first '=' after the first character: "A=b=c" gives A the value "b=c", and
        // "=C:=C:\dir" gives "=C:" the value "C:\dir".
        e[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
    return e;
}

Set setNow() {
    Set s;
    s.priorityClass = GetPriorityClass(GetCurrentProcess());
    DWORD_PTR system = 0;
    // The system's mask is asked for only because the function requires a place for it.
    if (!GetProcessAffinityMask(GetCurrentProcess(), &s.affinity, &system)) s.affinity = 0;
    s.consoleCP = GetConsoleCP();
    s.consoleOutputCP = GetConsoleOutputCP();
    s.environment = environmentNow();
    return s;
}

std::string utf8(const std::wstring& text) {
    return ats::loading::utf8FromUtf16(text.data(), text.size());
}

std::string hex(unsigned long long value, int digits) {
    char text[24];
    // The digits are a least width, padded with zeros: hex(0x1F, 4) gives "0x001F" and hex(0x1F,
    // 1) gives "0x1F". The longest 64-bit value takes 19 characters with its terminator.
    std::snprintf(text, sizeof text, "0x%0*llX", digits, value);
    return text;
}

std::string key(std::uint32_t op, const char* what) {
    // Holds the call's name but not its frame, so the same change left by the same kind of call
    // has the same key on every frame.
    return std::string(simhost::channel::opName(op)) + "/" + what;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

const char* priorityClassName(DWORD c) {
    switch (c) {
        case IDLE_PRIORITY_CLASS:
            return "idle";
        case BELOW_NORMAL_PRIORITY_CLASS:
            return "below normal";
        case NORMAL_PRIORITY_CLASS:
            return "normal";
        case ABOVE_NORMAL_PRIORITY_CLASS:
            return "above normal";
        case HIGH_PRIORITY_CLASS:
            return "high";
        case REALTIME_PRIORITY_CLASS:
            return "realtime";
        default:
            return "other";
    }
}

// A value of the environment as the notes show it.
std::string variable(const Environment& e, const std::wstring& name) {
    const auto at = e.find(name);
    // A variable that is missing reads as unset without quotes, and so differs from one that holds
    // an empty text.
    return at == e.end() ? "unset" : quoted(utf8(at->second));
}

// Compares what the setters set with what it was, notes each change as
// call's and puts it back.
void settleSetters(const std::string& call, std::uint32_t op) {
    const Set now = setNow();
    // 0 is a failed reading, not a change.
    if (now.priorityClass != 0 && now.priorityClass != known.priorityClass) {
        note(NoteShared, key(op, "priority class"),
             call + " changed the process's priority class from " +
                 priorityClassName(known.priorityClass) + " to " +
                 priorityClassName(now.priorityClass) + " and left it so");
        // Called directly and not through shared_SetPriorityClass, so putting back does not raise
        // setterCalls. The same goes for the other setters below.
        SetPriorityClass(GetCurrentProcess(), known.priorityClass);
    }
    if (now.affinity != 0 && now.affinity != known.affinity) {
        note(NoteShared, key(op, "affinity"),
             call + " changed the process's processor affinity from " + hex(known.affinity, 1) +
                 " to " + hex(now.affinity, 1) + " and left it so");
        SetProcessAffinityMask(GetCurrentProcess(), known.affinity);
    }
    if (now.consoleCP != known.consoleCP || now.consoleOutputCP != known.consoleOutputCP) {
        note(NoteShared, key(op, "code pages"),
             call + " changed the console's code pages (input, output) from " +
                 std::to_string(known.consoleCP) + ", " + std::to_string(known.consoleOutputCP) +
                 " to " + std::to_string(now.consoleCP) + ", " +
                 std::to_string(now.consoleOutputCP) + " and left them so");
        // A code page of 0 was read when there was no console, so there is nothing to go back to.
        if (known.consoleCP != 0) SetConsoleCP(known.consoleCP);
        if (known.consoleOutputCP != 0) SetConsoleOutputCP(known.consoleOutputCP);
    }
    Environment names = known.environment;
    // insert leaves the names already there alone, so this gives every name of either side once:
    // variables removed by the call are found as well as new ones. Only the names are used, as the
    // values are looked up again below.
    names.insert(now.environment.begin(), now.environment.end());
    for (const auto& [name, unused] : names) {
        const auto was = known.environment.find(name);
        const auto is = now.environment.find(name);
        // Present on both sides or on neither, and then equal. The order matters: was->second and
        // is->second are reached only when both iterators point at an entry.
        const bool same = (was == known.environment.end()) == (is == now.environment.end()) &&
                          (was == known.environment.end() || was->second == is->second);
        if (same) continue;
        note(NoteShared, key(op, ("environment " + utf8(name)).c_str()),
             call + " changed the environment variable " + utf8(name) + " from " +
                 variable(known.environment, name) + " to " + variable(now.environment, name) +
                 " and left it so");
        // A null value deletes the variable, so one that the call made is removed again, while one
        // it changed or removed gets its old value.
        SetEnvironmentVariableW(name.c_str(),
                                was == known.environment.end() ? nullptr : was->second.c_str());
    }
}

std::string handlerText(void* handler) {
    if (handler == nullptr) return "none";
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    // With FROM_ADDRESS the second argument is an address inside the module, not a name.
    // UNCHANGED_REFCOUNT takes no reference, so asking does not keep a plug-in's DLL loaded.
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(handler), &module) &&
        GetModuleFileNameW(module, path, MAX_PATH) != 0) {
        std::wstring name = path;
        // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text
        // is kept.
        return "one in " + utf8(name.substr(name.find_last_of(L"\\/") + 1));
    }
    return "one of no module";
}

std::string errorModeText(unsigned mode) {
    std::string flags;
    const auto add = [&](unsigned bit, const char* name) {
        // A mode of 3 reads "0x0003 (SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX)". A bit with
        // no name here shows only in the hexadecimal number.
        if ((mode & bit) != 0) flags += (flags.empty() ? "" : " | ") + std::string(name);
    };
    add(SEM_FAILCRITICALERRORS, "SEM_FAILCRITICALERRORS");
    add(SEM_NOGPFAULTERRORBOX, "SEM_NOGPFAULTERRORBOX");
    add(SEM_NOALIGNMENTFAULTEXCEPT, "SEM_NOALIGNMENTFAULTEXCEPT");
    add(SEM_NOOPENFILEERRORBOX, "SEM_NOOPENFILEERRORBOX");
    return hex(mode, 4) + " (" + (flags.empty() ? "none" : flags) + ")";
}

std::string lcidText(LCID lcid) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const int n = LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, 0);
    // The count includes the terminating null, so more than 1 means a name was found: 0x0407 reads
    // "0x0407 (de-DE)". When the lookup fails, the number stands alone.
    return hex(lcid, 4) + (n > 1 ? " (" + utf8(name) + ")" : "");
}

// A runtime's locale and handler compared and put back.
void checkRuntime(Runtime& r, const std::string& locale, void* handler, std::uint32_t op,
                  const std::string& call) {
    // Loaded by this call: the simulator had none of its state to share.
    if (locale.empty()) return;
    const std::string now = r.locale();
    if (!now.empty() && now != locale) {
        note(NoteShared, key(op, (r.name() + " locale").c_str()),
             call + " changed " + r.name() + "'s locale (setlocale) from " + quoted(locale) +
                 " to " + quoted(now) +
                 " and left it so: the simulator's own numbers then read and print otherwise");
        // The pointer needs no test: now is not empty, so locale() has just called through it.
        r.setlocale(LC_ALL, locale.c_str());
    }
    void* const nowHandler = r.handler();
    if (nowHandler != handler) {
        note(NoteShared, key(op, (r.name() + " handler").c_str()),
             call + " changed " + r.name() + "'s invalid-parameter handler from " +
                 handlerText(handler) + " to " + handlerText(nowHandler) + " and left it so");
        // Null when the runtime lacks the function, or when r.handler() has just found it unloaded
        // and cleared its pointers.
        if (r.setHandler != nullptr) r.setHandler(handler);
    }
}

}  // namespace

std::span<const Watched> sharedImports() {
    return watched;
}

void watchShared() {
    // Without this reading known would hold zeros and an empty environment, and the first
    // settleSetters would take every variable for a new one and delete it.
    known = setNow();
}

// Also looks both runtimes up anew. The two counts are running totals, so checkShared works with
// their difference and nothing has to be reset between calls.
SharedState sharedState() {
    SharedState s;
    s.msvcrtLocale = msvcrt.locale();
    s.ucrtLocale = ucrt.locale();
    s.msvcrtHandler = msvcrt.handler();
    s.ucrtHandler = ucrt.handler();
    s.errorMode = GetErrorMode();
    s.threadLocale = GetThreadLocale();
    s.setterCalls = setterCalls;
    s.timerPeriods = timerPeriods;
    return s;
}

void checkShared(const SharedState& before, std::uint32_t op, std::uint32_t frame) {
    const std::string call = callText(op, frame);
    checkRuntime(msvcrt, before.msvcrtLocale, before.msvcrtHandler, op, call);
    checkRuntime(ucrt, before.ucrtLocale, before.ucrtHandler, op, call);
    const unsigned mode = GetErrorMode();
    if (mode != before.errorMode) {
        note(NoteShared, key(op, "error mode"),
             call + " changed the process's error mode (SetErrorMode) from " +
                 errorModeText(before.errorMode) + " to " + errorModeText(mode) +
                 " and left it so");
        SetErrorMode(before.errorMode);
    }
    // Reads the calling thread's own locale, so checkShared must run on the thread that took
    // before.
    const LCID lcid = GetThreadLocale();
    if (lcid != before.threadLocale) {
        note(NoteShared, key(op, "thread locale"),
             call + " changed its thread's locale (SetThreadLocale) from " +
                 lcidText(before.threadLocale) + " to " + lcidText(lcid) + " and left it so");
        SetThreadLocale(before.threadLocale);
    }
    // Read once, so that the note and the loop below work from the same height. A call that ended
    // more periods than it began leaves a lower count and is not noted.
    const LONG periods = timerPeriods;
    if (periods > before.timerPeriods) {
        // The note names only the latest period, or 0 when it lies beyond the 64 that are kept.
        const UINT period =
            periods <= static_cast<LONG>(std::size(periodsBegun)) ? periodsBegun[periods - 1] : 0;
        note(NoteShared, key(op, "timer"),
             call + " raised the system timer's resolution (timeBeginPeriod(" +
                 std::to_string(period) +
                 ")) and left it raised: every process then wakes more often, and the " +
                 "simulator's own timing changes");
        // Ends the latest first, down to the height before the call. With 1 held before and 3 now,
        // it ends periodsBegun[2] and periodsBegun[1] and leaves periodsBegun[0].
        for (LONG n = periods; n > before.timerPeriods; --n) {
            // The count goes down only for a period that was really ended. One that could not be
            // stays counted, so the next sharedState takes it as already there and it is not noted
            // again.
            if (n <= static_cast<LONG>(std::size(periodsBegun)) && real_timeEndPeriod != nullptr &&
                real_timeEndPeriod(periodsBegun[n - 1]) == 0)
                InterlockedDecrement(&timerPeriods);
        }
    }
    // Reading the whole environment costs far more than the checks above, so a call that used no
    // watched setter skips it.
    if (setterCalls != before.setterCalls) settleSetters(call, op);
}

}  // namespace helper
