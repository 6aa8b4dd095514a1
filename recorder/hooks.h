// The recorder's watch for what a plug-in does not come back from: an
// exception that leaves it while it makes a call (an access violation, a
// division by zero, a stack overflow), and abort(), how a C++ exception that
// nothing caught ends a plug-in built with GCC. The call's line ends with what
// it raised and the recording ends there; the exception goes on to the
// simulator unchanged, and whoever watched for abort() before is told.
#pragma once

#include <windows.h>

#include <csignal>
#include <string>

#include "loading/exception_names.h"
#include "recorder/file_sink.h"
#include "recorder/log.h"

namespace ats::recorder {

// The calls being forwarded (more than one when the plug-in calls back); only
// an exception raised inside one is the plug-in's.
inline int forwardingDepth = 0;

namespace hooks {

inline void* exceptionHandler = nullptr;

// The recording gets what it holds and the call's line ends with what it
// raised, then it ends; once.
inline bool raisedOnce = false;
inline void recordRaised(DWORD code, const char* what) {
    if (raisedOnce || forwardingDepth == 0 || !writer.pending()) return;
    raisedOnce = true;
    writer.raised(code, what);
    sink.finish();
    // A stack overflow leaves little stack to log with.
    if (code != EXCEPTION_STACK_OVERFLOW) {
        problem(std::string("the plug-in raised ") + what + " in a call; the recording ends there");
    }
}

inline LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    const loading::ExceptionName* e = loading::findException(code);
    if (e != nullptr && e->unrecoverable) recordRaised(code, e->words);
    return EXCEPTION_CONTINUE_SEARCH;
}

using AbortHandler = void (*)(int);
inline AbortHandler abortBefore = SIG_DFL;
inline bool abortInstalled = false;
inline void onAbort(int signal) {
    recordRaised(0x40000015, "abort(): a C++ exception that nothing caught, or a failed assertion");
    if (abortBefore != SIG_DFL && abortBefore != SIG_IGN) abortBefore(signal);
}

}  // namespace hooks

// The exception handler, from when the module loads; it looks at each
// exception as it is raised, before any handler of the plug-in's or the
// simulator's runs.
inline void watchExceptions() {
    hooks::exceptionHandler = AddVectoredExceptionHandler(0, hooks::onException);
}

// abort(), from when the plug-in is loaded.
inline void watchAbort() {
    const hooks::AbortHandler before = std::signal(SIGABRT, hooks::onAbort);
    if (before != SIG_ERR) {
        hooks::abortBefore = before;
        hooks::abortInstalled = true;
    }
}

// Both taken away, as the module unloads.
inline void stopWatching() {
    if (hooks::exceptionHandler != nullptr) RemoveVectoredExceptionHandler(hooks::exceptionHandler);
    // Whoever watched for abort() before is told again, unless someone took
    // it over since.
    if (hooks::abortInstalled) {
        const hooks::AbortHandler now = std::signal(SIGABRT, hooks::abortBefore);
        if (now != hooks::onAbort) std::signal(SIGABRT, now);
    }
}

}  // namespace ats::recorder
