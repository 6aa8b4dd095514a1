// What a DLL leaves behind once unloaded (unloading.h).
#include "simhost/transport/helper/measures/unloading.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "loading/exception_names.h"
#include "simhost/transport/channel/helper_side.h"
#include "simhost/transport/helper/measures/loading.h"
#include "simhost/transport/helper/measures/pending.h"
#include "simhost/transport/helper/reports/faults.h"
#include "simhost/transport/helper/reports/notes.h"

namespace helper {

namespace {

// The helper's own exception, which no plug-in raises.
constexpr DWORD probeCode = 0xE0554E4C;
// How long the DLL's threads are given to end before FreeLibrary.
constexpr DWORD threadsEndWithinMs = 200;
// How long the calls' thread waits, alertable, once FreeLibrary returned:
// an APC queued to it runs at once, and a callback that nothing the helper
// saw set (looked up, not imported) may run meanwhile. One that it saw set
// and still due is waited for until its time and dueMarginMs more (a busy
// machine's pool thread comes late), up to the longest watch, which its run
// into the freed DLL ends at once; one that has not run by then is named
// unrun. A fit DLL, with nothing due, pays watchMs alone.
constexpr DWORD watchMs = 20;
constexpr DWORD dueMarginMs = 400;
constexpr DWORD longestWatchMs = 500;

// The freed image's extent; what points into it once it is freed.
std::uintptr_t imageStart = 0;
std::uintptr_t imageEnd = 0;
bool inImage(std::uintptr_t address) {
    return address >= imageStart && address < imageEnd;
}

// The request being answered, the thread that raises the helper's exception
// and, while it is raised, what was found so far.
std::uint32_t unloadSeq = 0;
DWORD probingThread = 0;
volatile LONG probing = 0;
char found[640] = "";
// Whoever replies first: the watch's end, or the handler that saw a
// callback run into the freed DLL.
volatile LONG replied = 0;

void add(const char* what) {
    const std::size_t at = std::strlen(found);
    std::snprintf(found + at, sizeof found - at, "%s%s", at == 0 ? "" : "; ", what);
}

void replyFound() {
    const std::size_t length = std::strlen(found);
    std::uint32_t payload[unloadReplyWords + sizeof found / 4 + 1] = {};
    const UnloadReply head{static_cast<std::uint32_t>(length)};
    std::memcpy(payload, &head, sizeof head);
    std::memcpy(&payload[unloadReplyWords], found, length);
    reply(unloadSeq, OpUnload, ReplyOk, payload,
          static_cast<std::uint32_t>(unloadReplyWords + (length + 3) / 4));
}

// First in line while the helper's exception is raised: that exception goes
// on to every handler after this one; any other on the same thread is a
// handler that the DLL left crashing on it, answered as what it left, and
// the helper ends.
ENTRY LONG WINAPI watchTheProbe(EXCEPTION_POINTERS* info) {
    ENTERED_FROM_PLUGIN();
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    if (probing == 0 || GetCurrentThreadId() != probingThread || r->ExceptionCode == probeCode)
        return EXCEPTION_CONTINUE_SEARCH;
    const auto at = reinterpret_cast<std::uintptr_t>(r->ExceptionAddress);
    const ats::loading::ExceptionName* name = ats::loading::findException(r->ExceptionCode);
    char text[256];
    std::snprintf(text, sizeof text,
                  "the host's own exception after FreeLibrary crashed with %s (0x%08lX) at "
                  "0x%llX%s",
                  name != nullptr ? name->words : "an exception", r->ExceptionCode,
                  static_cast<unsigned long long>(at),
                  inImage(at) ? ", in the freed DLL: a vectored exception handler it left "
                                "points there"
                              : ": an exception handler it left crashed on it");
    add(text);
    replyFound();
    publish();
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) Sleep(1000);
}

// While the unload is watched: what was due into the DLL as it was
// unloaded, the DLL's threads that still ran, and when FreeLibrary returned
// (0 until it has).
std::vector<Due> dueAtUnload;
std::vector<DWORD> threadsAtUnload;
ULONGLONG freedAt = 0;
volatile LONG watching = 0;

// The words for what ran into the freed DLL at an address, named by the
// thread it ran on or the callback it entered, up to "N ms after
// FreeLibrary": "a timer it left (CreateTimerQueueTimer) ran".
std::string whatRan(std::uintptr_t at) {
    const DWORD self = GetCurrentThreadId();
    if (self == callsThreadId)
        return "an APC it queued to the calls' thread (QueueUserAPC) ran at that thread's next "
               "alertable wait,";
    for (const Due& d : dueAtUnload) {
        if (d.thread == self || d.callback == at) return d.what + std::string(" ran");
    }
    for (const DWORD id : threadsAtUnload) {
        if (id == self) return "a thread it started ran on";
    }
    return "a callback it left on another thread (a timer's or the thread pool's, set through a "
           "function it looked up) ran";
}

// First in line from FreeLibrary on to the watch's end: an exception at an
// address in the image, on any thread, is a callback the DLL left that ran
// into it as it was freed or after; answered as what it left, and the
// helper ends. One on the calls' thread inside FreeLibrary is the DLL's
// own unloading (DllMain, its static destructors), reported as FreeLibrary's.
ENTRY LONG WINAPI watchTheFreed(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    const auto at = reinterpret_cast<std::uintptr_t>(r->ExceptionAddress);
    const ULONGLONG freed = freedAt;
    if (watching == 0 || r->ExceptionCode == probeCode || !inImage(at) ||
        (freed == 0 && GetCurrentThreadId() == callsThreadId))
        return EXCEPTION_CONTINUE_SEARCH;
    // The watch replied already: the process is about to end.
    if (InterlockedExchange(&replied, 1) != 0)
        for (;;) Sleep(1000);
    char when[64] = "as FreeLibrary unloaded it,";
    if (freed != 0) {
        std::snprintf(when, sizeof when, "%llu ms after FreeLibrary",
                      static_cast<unsigned long long>(GetTickCount64() - freed));
    }
    char text[300];
    std::snprintf(text, sizeof text, "%s %s into the freed DLL: the simulator crashes then",
                  whatRan(at).c_str(), when);
    add(text);
    replyFound();
    publish();
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) Sleep(1000);
}

// Watches the process once FreeLibrary returned, the calls' thread in an
// alertable wait, for as long as something the DLL left is due (watchMs at
// least); then names what was due and has not run, as a run ends the watch.
void watchTheUnload(const std::vector<Due>& due) {
    DWORD longest = watchMs;
    for (const Due& d : due) longest = std::max(longest, d.inMs + dueMarginMs);
    longest = std::min(longest, longestWatchMs);
    for (DWORD spent = 0; spent < longest; spent = static_cast<DWORD>(GetTickCount64() - freedAt)) {
        SleepEx(std::min<DWORD>(longest - spent, 10), TRUE);
    }
    for (const Due& d : due) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "%s was due to run into the freed DLL %lu ms after FreeLibrary, and had "
                      "not run %lu ms after it: the simulator crashes when it does",
                      d.what, static_cast<unsigned long>(d.inMs),
                      static_cast<unsigned long>(longest));
        add(text);
    }
}

// Last in line: the helper's exception, seen by every handler before, is
// handled.
ENTRY LONG WINAPI endTheProbe(EXCEPTION_POINTERS* info) {
    ENTERED_FROM_PLUGIN();
    if (probing != 0 && info->ExceptionRecord->ExceptionCode == probeCode)
        return EXCEPTION_CONTINUE_EXECUTION;
    return EXCEPTION_CONTINUE_SEARCH;
}

// The extent of a module's image.
std::pair<std::uintptr_t, std::uintptr_t> extentOf(HMODULE module) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        reinterpret_cast<const char*>(module) + dos->e_lfanew);
    const auto start = reinterpret_cast<std::uintptr_t>(module);
    return {start, start + nt->OptionalHeader.SizeOfImage};
}

// Whether a thread is the system's own worker (its thread pool's, the
// loader's, which Windows starts while a DLL loads and ends when idle): it
// starts in ntdll. Unknown, it is taken for the DLL's.
bool systemWorker(DWORD id) {
    using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return false;
    const auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationThread")));
    const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    if (query == nullptr || thread == nullptr) {
        if (thread != nullptr) CloseHandle(thread);
        return false;
    }
    constexpr int startAddress = 9;  // ThreadQuerySetWin32StartAddress
    void* start = nullptr;
    const bool known = query(thread, startAddress, &start, sizeof start, nullptr) >= 0;
    CloseHandle(thread);
    const auto [from, to] = extentOf(ntdll);
    const auto at = reinterpret_cast<std::uintptr_t>(start);
    return known && at >= from && at < to;
}

// The DLL's threads that still run.
std::vector<DWORD> threadsLeft(const std::set<DWORD>& before) {
    std::vector<DWORD> left;
    for (const DWORD id : threadsNow()) {
        if (before.count(id) == 0 && !systemWorker(id)) left.push_back(id);
    }
    return left;
}

}  // namespace

void unloadAndReply(HMODULE module, const std::set<DWORD>& threadsBefore, std::uint32_t seq) {
    unloadSeq = seq;
    found[0] = '\0';
    std::tie(imageStart, imageEnd) = extentOf(module);

    // A thread that Dispose told to stop may still be on its way out.
    const DWORD since = GetTickCount();
    for (const DWORD id : threadsLeft(threadsBefore)) {
        const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
        if (thread == nullptr) continue;
        const DWORD spent = GetTickCount() - since;
        WaitForSingleObject(thread, spent < threadsEndWithinMs ? threadsEndWithinMs - spent : 0);
        CloseHandle(thread);
    }

    const std::vector<Due> due = dueInto(imageStart, imageEnd);
    dueAtUnload = due;
    freedAt = 0;
    void* const watch = AddVectoredExceptionHandler(1, watchTheFreed);
    watching = 1;
    FreeLibrary(module);
    // What follows is the helper's watch, which the watchdog does not time.
    freedAt = GetTickCount64();
    inCall = 0;

    threadsAtUnload = threadsLeft(threadsBefore);
    const std::size_t threads = threadsAtUnload.size();
    if (threads == 1) {
        add("a thread it started still runs after FreeLibrary");
    } else if (threads > 1) {
        char text[96];
        std::snprintf(text, sizeof text, "%u threads it started still run after FreeLibrary",
                      static_cast<unsigned>(threads));
        add(text);
    }
    // The filter can only be read by setting it: set back at once.
    const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(filter);
    if (inImage(reinterpret_cast<std::uintptr_t>(filter))) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the unhandled-exception filter it set still points into the freed DLL "
                      "after FreeLibrary, at 0x%llX: the host's next unhandled exception jumps "
                      "there",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(filter)));
        add(text);
    }
    watchTheUnload(due);
    watching = 0;
    RemoveVectoredExceptionHandler(watch);
    // The helper's own exception, through every vectored handler there is.
    probingThread = GetCurrentThreadId();
    void* const first = AddVectoredExceptionHandler(1, watchTheProbe);
    void* const last = AddVectoredExceptionHandler(0, endTheProbe);
    probing = 1;
    RaiseException(probeCode, 0, 0, nullptr);
    probing = 0;
    RemoveVectoredExceptionHandler(last);
    RemoveVectoredExceptionHandler(first);
    if (InterlockedExchange(&replied, 1) == 0) replyFound();
}

}  // namespace helper
