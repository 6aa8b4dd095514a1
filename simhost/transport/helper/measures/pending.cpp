// What a plug-in leaves set to call into it later (pending.h).
#include "simhost/transport/helper/measures/pending.h"

#include <algorithm>

#include "simhost/transport/helper/measures/imports.h"
#include "simhost/transport/helper/reports/faults.h"

namespace helper {

namespace {

// What was set, and its next time.
enum class Made { QueueTimer, PoolTimer, PoolCallback };
struct Set {
    Made made;
    void* handle;  // the timer, or the submitted callback's record
    HANDLE queue;  // a queue timer's queue (null: the process's own)
    std::uintptr_t callback;
    bool armed;         // a thread-pool timer given a due time
    ULONGLONG dueTick;  // GetTickCount64 when it runs next
    DWORD periodMs;     // 0: it runs once
    DWORD thread = 0;   // a submitted callback's thread while it runs
};

// A timer whose time has come may wait this long for a thread of the pool
// on a busy machine: until then it may not have run yet.
constexpr ULONGLONG queuedWithinMs = 250;

SRWLOCK lock = SRWLOCK_INIT;
std::vector<Set> sets;
struct Locked {
    Locked() { AcquireSRWLockExclusive(&lock); }
    ~Locked() { ReleaseSRWLockExclusive(&lock); }
};

void forget(void* handle) {
    const Locked locked;
    sets.erase(
        std::remove_if(sets.begin(), sets.end(), [&](const Set& s) { return s.handle == handle; }),
        sets.end());
}
Set* find(void* handle) {
    for (Set& s : sets) {
        if (s.handle == handle) return &s;
    }
    return nullptr;
}
template <class Function>
std::uintptr_t address(Function function) {
    return reinterpret_cast<std::uintptr_t>(function);
}

BOOL(WINAPI* real_CreateTimerQueueTimer)
(PHANDLE, HANDLE, WAITORTIMERCALLBACK, PVOID, DWORD, DWORD, ULONG) = nullptr;
BOOL(WINAPI* real_ChangeTimerQueueTimer)(HANDLE, HANDLE, ULONG, ULONG) = nullptr;
BOOL(WINAPI* real_DeleteTimerQueueTimer)(HANDLE, HANDLE, HANDLE) = nullptr;
BOOL(WINAPI* real_DeleteTimerQueueEx)(HANDLE, HANDLE) = nullptr;
BOOL(WINAPI* real_DeleteTimerQueue)(HANDLE) = nullptr;
PTP_TIMER(WINAPI* real_CreateThreadpoolTimer)
(PTP_TIMER_CALLBACK, PVOID, PTP_CALLBACK_ENVIRON) = nullptr;
VOID(WINAPI* real_SetThreadpoolTimer)(PTP_TIMER, PFILETIME, DWORD, DWORD) = nullptr;
VOID(WINAPI* real_CloseThreadpoolTimer)(PTP_TIMER) = nullptr;
BOOL(WINAPI* real_TrySubmitThreadpoolCallback)
(PTP_SIMPLE_CALLBACK, PVOID, PTP_CALLBACK_ENVIRON) = nullptr;

ENTRY BOOL WINAPI pending_CreateTimerQueueTimer(PHANDLE timer, HANDLE queue,
                                                WAITORTIMERCALLBACK callback, PVOID parameter,
                                                DWORD dueMs, DWORD periodMs, ULONG flags) {
    const BOOL made =
        real_CreateTimerQueueTimer(timer, queue, callback, parameter, dueMs, periodMs, flags);
    if (made != 0) {
        const ULONGLONG now = GetTickCount64();
        const Locked locked;
        // A timer that ran its once runs no more, deleted or not: a plug-in
        // that never deletes them keeps no list growing here.
        sets.erase(std::remove_if(sets.begin(), sets.end(),
                                  [&](const Set& s) {
                                      return s.made == Made::QueueTimer && s.periodMs == 0 &&
                                             s.dueTick + queuedWithinMs < now;
                                  }),
                   sets.end());
        sets.push_back(
            Set{Made::QueueTimer, *timer, queue, address(callback), true, now + dueMs, periodMs});
    }
    return made;
}
ENTRY BOOL WINAPI pending_ChangeTimerQueueTimer(HANDLE queue, HANDLE timer, ULONG dueMs,
                                                ULONG periodMs) {
    const BOOL changed = real_ChangeTimerQueueTimer(queue, timer, dueMs, periodMs);
    const Locked locked;
    if (Set* s = find(timer); s != nullptr && changed != 0) {
        s->dueTick = GetTickCount64() + dueMs;
        s->periodMs = periodMs;
    }
    return changed;
}
// Deleted, the timer is set no more, though a callback of it may still run
// when the call was told not to wait for it.
ENTRY BOOL WINAPI pending_DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE event) {
    const BOOL deleted = real_DeleteTimerQueueTimer(queue, timer, event);
    if (deleted != 0 || GetLastError() == ERROR_IO_PENDING) forget(timer);
    return deleted;
}
void forgetQueue(HANDLE queue) {
    const Locked locked;
    sets.erase(std::remove_if(
                   sets.begin(), sets.end(),
                   [&](const Set& s) { return s.made == Made::QueueTimer && s.queue == queue; }),
               sets.end());
}
ENTRY BOOL WINAPI pending_DeleteTimerQueueEx(HANDLE queue, HANDLE event) {
    const BOOL deleted = real_DeleteTimerQueueEx(queue, event);
    if (deleted != 0 || GetLastError() == ERROR_IO_PENDING) forgetQueue(queue);
    return deleted;
}
ENTRY BOOL WINAPI pending_DeleteTimerQueue(HANDLE queue) {
    const BOOL deleted = real_DeleteTimerQueue(queue);
    if (deleted != 0 || GetLastError() == ERROR_IO_PENDING) forgetQueue(queue);
    return deleted;
}

ENTRY PTP_TIMER WINAPI pending_CreateThreadpoolTimer(PTP_TIMER_CALLBACK callback, PVOID context,
                                                     PTP_CALLBACK_ENVIRON environment) {
    const PTP_TIMER timer = real_CreateThreadpoolTimer(callback, context, environment);
    if (timer != nullptr) {
        const Locked locked;
        sets.push_back(Set{Made::PoolTimer, timer, nullptr, address(callback), false, 0, 0});
    }
    return timer;
}
// A due time as SetThreadpoolTimer takes it: negative, from now in 100 ns;
// otherwise the system time at which it is due.
ENTRY VOID WINAPI pending_SetThreadpoolTimer(PTP_TIMER timer, PFILETIME due, DWORD periodMs,
                                             DWORD windowMs) {
    real_SetThreadpoolTimer(timer, due, periodMs, windowMs);
    const Locked locked;
    Set* s = find(timer);
    if (s == nullptr) return;
    s->armed = due != nullptr;
    s->periodMs = periodMs;
    if (due == nullptr) return;
    const auto given = static_cast<LONGLONG>((static_cast<ULONGLONG>(due->dwHighDateTime) << 32) |
                                             due->dwLowDateTime);
    LONGLONG fromNow = -given;
    if (given >= 0) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        fromNow = given - static_cast<LONGLONG>((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) |
                                                now.dwLowDateTime);
    }
    s->dueTick = GetTickCount64() + static_cast<ULONGLONG>(std::max<LONGLONG>(fromNow, 0) / 10000);
}
ENTRY VOID WINAPI pending_CloseThreadpoolTimer(PTP_TIMER timer) {
    real_CloseThreadpoolTimer(timer);
    forget(timer);
}

// A callback submitted to the pool runs through this, which knows when it
// runs and when it has returned.
struct Submitted {
    PTP_SIMPLE_CALLBACK callback;
    PVOID context;
};
ENTRY VOID CALLBACK runSubmitted(PTP_CALLBACK_INSTANCE instance, PVOID record) {
    auto* const s = static_cast<Submitted*>(record);
    {
        const Locked locked;
        if (Set* set = find(s); set != nullptr) set->thread = GetCurrentThreadId();
    }
    s->callback(instance, s->context);
    forget(s);
    delete s;
}
ENTRY BOOL WINAPI pending_TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, PVOID context,
                                                      PTP_CALLBACK_ENVIRON environment) {
    auto* const s = new Submitted{callback, context};
    {
        const Locked locked;
        sets.push_back(Set{Made::PoolCallback, s, nullptr, address(callback), true, 0, 0});
    }
    const BOOL submitted = real_TrySubmitThreadpoolCallback(runSubmitted, s, environment);
    if (submitted == 0) {
        forget(s);
        delete s;
    }
    return submitted;
}

const Watched watched[] = {
    HELPER_WATCHED(pending_, CreateTimerQueueTimer),
    HELPER_WATCHED(pending_, ChangeTimerQueueTimer),
    HELPER_WATCHED(pending_, DeleteTimerQueueTimer),
    HELPER_WATCHED(pending_, DeleteTimerQueueEx),
    HELPER_WATCHED(pending_, DeleteTimerQueue),
    HELPER_WATCHED(pending_, CreateThreadpoolTimer),
    HELPER_WATCHED(pending_, SetThreadpoolTimer),
    HELPER_WATCHED(pending_, CloseThreadpoolTimer),
    HELPER_WATCHED(pending_, TrySubmitThreadpoolCallback),
};

}  // namespace

std::span<const Watched> pendingImports() {
    return watched;
}

std::vector<Due> dueInto(std::uintptr_t start, std::uintptr_t end) {
    const ULONGLONG now = GetTickCount64();
    std::vector<Due> due;
    const Locked locked;
    for (const Set& s : sets) {
        if (s.callback < start || s.callback >= end || !s.armed) continue;
        // A timer that ran its once is due no more.
        if (s.made != Made::PoolCallback && s.periodMs == 0 && s.dueTick + queuedWithinMs < now)
            continue;
        const DWORD inMs = s.dueTick > now ? static_cast<DWORD>(s.dueTick - now)
                           : s.made == Made::PoolCallback || s.periodMs == 0 ? 0
                                                                             : s.periodMs;
        const char* what =
            s.made == Made::QueueTimer ? "a timer it left (CreateTimerQueueTimer)"
            : s.made == Made::PoolTimer
                ? "a thread-pool timer it left (CreateThreadpoolTimer)"
                : "a thread-pool callback it submitted (TrySubmitThreadpoolCallback)";
        due.push_back(Due{what, s.callback, s.thread, inMs});
    }
    return due;
}

}  // namespace helper
