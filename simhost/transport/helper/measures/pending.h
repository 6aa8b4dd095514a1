// What a plug-in leaves set to call into it later, seen through its own
// imports (imports.h): the timers of a timer queue (CreateTimerQueueTimer),
// the thread pool's timers (CreateThreadpoolTimer, SetThreadpoolTimer) and
// the callbacks it submits to the pool (TrySubmitThreadpoolCallback), each
// kept from the call that makes it until the one that deletes or closes it,
// or until it has run for the last time. Once the DLL is unloaded, one that
// is still due runs into the freed image: the unload's watch
// (unloading.h) waits for it, and names it by the call that made it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace helper {

// A callback still due into the image from start to end.
struct Due {
    const char* what;         // "a timer it left (CreateTimerQueueTimer)"
    std::uintptr_t callback;  // where it calls
    DWORD thread;             // the thread it runs on now, or 0
    DWORD inMs;               // until it runs next: 0 when it runs or is queued now
};
// Those due into the image now, as the DLL is unloaded. Any thread.
std::vector<Due> dueInto(std::uintptr_t start, std::uintptr_t end);

}  // namespace helper
