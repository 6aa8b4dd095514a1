// A thread started as a simulator starts its own (thread_start.h).
#include "simhost/transport/helper/measures/thread_start.h"

#include <cstdio>

#include "loading/exception_names.h"
#include "simhost/transport/helper/reports/faults.h"
#include "simhost/transport/helper/reports/notes.h"

namespace helper {

namespace {

// The thread started, and what the loader does on it: DllMain's attach
// until the thread's own function runs, its detach after that returns.
volatile DWORD startedThread = 0;
volatile LONG attached = 0;
const char* when_ = "";

// The thread's function: the DLL's attach is over once it runs.
ENTRY DWORD WINAPI nothingToDo(LPVOID) {
    attached = 1;
    return 0;
}

// Whether an exception is one a plug-in does not come back from: those
// listed so, and any other of error severity not listed (a C++ exception or
// a breakpoint is caught where it is thrown, or ends the process otherwise).
bool fatal(DWORD code) {
    const ats::loading::ExceptionName* name = ats::loading::findException(code);
    return name != nullptr ? name->unrecoverable : (code & 0xC0000000u) == 0xC0000000u;
}

// First in line while the thread lives: an exception on it is DllMain's.
ENTRY LONG WINAPI watchDllMain(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    if (GetCurrentThreadId() != startedThread || !fatal(r->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    const ats::loading::ExceptionName* name = ats::loading::findException(r->ExceptionCode);
    char access[64] = "";
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2) {
        std::snprintf(access, sizeof access, ", %s address 0x%llX",
                      r->ExceptionInformation[0] == 1   ? "writing"
                      : r->ExceptionInformation[0] == 8 ? "executing"
                                                        : "reading",
                      static_cast<unsigned long long>(r->ExceptionInformation[1]));
    }
    const char* reason = attached != 0 ? "DLL_THREAD_DETACH" : "DLL_THREAD_ATTACH";
    char text[400];
    std::snprintf(text, sizeof text,
                  "DllMain, called for a thread the simulator started %s (%s), raised %s "
                  "(0x%08lX)%s, at %s",
                  when_, reason, name != nullptr ? name->words : "an exception", r->ExceptionCode,
                  access, placeOf(reinterpret_cast<std::uintptr_t>(r->ExceptionAddress)).c_str());
    note(simhost::channel::NoteThread, reason, text);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

std::string placeOf(std::uintptr_t address) {
    char text[300];
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = L"";
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(address), &module) == 0 ||
        GetModuleFileNameW(module, path, MAX_PATH) == 0) {
        std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(address));
        return text;
    }
    const wchar_t* file = path;
    for (const wchar_t* p = path; *p != 0; ++p) {
        if (*p == L'\\' || *p == L'/') file = p + 1;
    }
    char name[MAX_PATH * 3] = "";
    if (WideCharToMultiByte(CP_UTF8, 0, file, -1, name, sizeof name, nullptr, nullptr) == 0)
        std::snprintf(name, sizeof name, "a module");
    std::snprintf(
        text, sizeof text, "%s+0x%llX", name,
        static_cast<unsigned long long>(address - reinterpret_cast<std::uintptr_t>(module)));
    return text;
}

void startThreadAsASimulator(const std::string& when) {
    when_ = when.c_str();
    attached = 0;
    void* const watch = AddVectoredExceptionHandler(1, watchDllMain);
    // Suspended until its id is known, which the handler looks for.
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, nothingToDo, nullptr, CREATE_SUSPENDED, &id);
    if (thread != nullptr) {
        startedThread = id;
        ResumeThread(thread);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    startedThread = 0;
    RemoveVectoredExceptionHandler(watch);
}

}  // namespace helper
