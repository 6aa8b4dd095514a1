// What ends the helper with a report (faults.h): the handlers and the reply.
#include "simhost/transport/helper/reports/faults.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "loading/exception_names.h"
#include "simhost/run/run.h"
#include "simhost/transport/helper/reports/call_stack.h"

namespace helper {

[[noreturn]] void replyAndEnd(std::uint32_t kind, std::uint32_t code, const char* text,
                              long atFrame) {
    static std::uint32_t payload[faultReplyWords + 128];
    const std::size_t length = std::strlen(text) < 500 ? std::strlen(text) : 500;
    const FaultReply head{code, static_cast<std::uint32_t>(atFrame >= 0 ? atFrame : frame),
                          static_cast<std::uint32_t>(length)};
    std::memcpy(payload, &head, sizeof head);
    std::memset(&payload[faultReplyWords], 0, 4 * 128);
    std::memcpy(&payload[faultReplyWords], text, length);
    reply(static_cast<std::uint32_t>(currentSeq), static_cast<std::uint32_t>(currentOp), kind,
          payload, static_cast<std::uint32_t>(faultReplyWords + (length + 3) / 4));
    publish();
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) Sleep(1000);
}

namespace {

HANDLE callsThread = nullptr;
void (*accessFault)(std::uintptr_t address, bool write) = nullptr;
const char* stackBottom = nullptr;

const char* exceptionName(DWORD code) {
    const ats::loading::ExceptionName* e = ats::loading::findException(code);
    return e != nullptr ? e->words : "an exception";
}

ENTRY LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
    ENTERED_FROM_PLUGIN();
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    static char text[512];
    std::uintptr_t address = 0;
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2) {
        // A write outside the arrays, far enough to reach the pages after
        // or before them; or a write or read of a place they moved from.
        if (r->ExceptionInformation[0] <= 1)
            accessFault(r->ExceptionInformation[1], r->ExceptionInformation[0] == 1);
        address = r->ExceptionInformation[1];
        std::snprintf(text, sizeof text, "%s (0x%08lX), %s address 0x%llX, at 0x%llX",
                      exceptionName(r->ExceptionCode), r->ExceptionCode,
                      r->ExceptionInformation[0] == 1   ? "writing"
                      : r->ExceptionInformation[0] == 8 ? "executing"
                                                        : "reading",
                      static_cast<unsigned long long>(address),
                      reinterpret_cast<unsigned long long>(r->ExceptionAddress));
    } else {
        std::snprintf(text, sizeof text, "%s (0x%08lX) at 0x%llX", exceptionName(r->ExceptionCode),
                      r->ExceptionCode, reinterpret_cast<unsigned long long>(r->ExceptionAddress));
    }
    // Raised in a call, by the plug-in's code (not the helper's own).
    HMODULE raisedIn = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCWSTR>(r->ExceptionAddress), &raisedIn);
    const bool inPlugin = inCall != 0 && raisedIn != GetModuleHandleW(nullptr);
    const std::string words = callStackWords(r->ExceptionCode, address, inPlugin);
    std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), "%s", words.c_str());
    replyAndEnd(ReplyFault, r->ExceptionCode, text);
}

// abort() in the C runtime that the plug-in shares: how a C++ exception that
// nothing caught ends a GCC-built plug-in.
ENTRY void onAbort(int) {
    ENTERED_FROM_PLUGIN();
    replyAndEnd(ReplyFault, 0x40000015,
                "abort() (0x40000015): a C++ exception that nothing caught, or a failed assertion");
}

// The calls' thread ended in a call. A stack overflow with too little stack
// left to report it ends the thread so (Wine's 64-bit edition leaves too
// little for any exception handler); its stack is then in use to the bottom.
void callsThreadEnded() {
    MEMORY_BASIC_INFORMATION bottom{};
    VirtualQuery(stackBottom + 3 * 4096, &bottom, sizeof bottom);
    if (bottom.State == MEM_COMMIT) {
        static const std::string text = "a stack overflow (0xC00000FD), too deep to say where" +
                                        callStackWords(EXCEPTION_STACK_OVERFLOW, 0, true);
        replyAndEnd(ReplyFault, EXCEPTION_STACK_OVERFLOW, text.c_str());
    }
    replyAndEnd(ReplyFault, 0, "no exception, but ended the thread it was called on");
}

// Ends the helper when a call runs past the limit. The calls only count
// themselves (reading the clock costs a system call under Wine); the watchdog
// times a call that stays the same one.
ENTRY DWORD WINAPI watchdog(LPVOID) {
    LONG seen = -1;
    DWORD since = GetTickCount();
    for (;;) {
        Sleep(50);
        // The host's Ctrl-C, for a whole run here.
        if (shared != nullptr && shared->stop.load(std::memory_order_relaxed) != 0)
            simhost::requestStop();
        const LONG serial = callSerial;
        const DWORD now = GetTickCount();
        if (inCall && WaitForSingleObject(callsThread, 0) == WAIT_OBJECT_0) callsThreadEnded();
        if (!inCall || serial != seen) {
            seen = serial;
            since = now;
        } else if (now - since > timeoutMs) {
            char text[96];
            std::snprintf(text, sizeof text, "did not return within %lu ms", timeoutMs);
            replyAndEnd(ReplyTimeout, 0, text);
        }
    }
}

}  // namespace

void watchFaults(DWORD limit, void (*onAccessFault)(std::uintptr_t address, bool write)) {
    timeoutMs = limit;
    accessFault = onAccessFault;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(onUnhandledException);
    // Room on the calls' thread for the filter to report a stack overflow.
    ULONG guarantee = stackGuarantee;
    SetThreadStackGuarantee(&guarantee);
    // The watchdog sees the calls' thread end, and how far its stack went.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &callsThread,
                    SYNCHRONIZE, FALSE, 0);
    MEMORY_BASIC_INFORMATION stack{};
    VirtualQuery(&stack, &stack, sizeof stack);
    stackBottom = static_cast<const char*>(stack.AllocationBase);
    std::signal(SIGABRT, onAbort);
    CreateThread(nullptr, 64 * 1024, watchdog, nullptr, 0, nullptr);
}

[[noreturn]] void loadFailed(const std::string& message) {
    const std::size_t length = message.size();
    std::vector<std::uint32_t> payload(faultReplyWords + (length + 3) / 4, 0);
    const FaultReply head{0, 0, static_cast<std::uint32_t>(length)};
    std::memcpy(payload.data(), &head, sizeof head);
    std::memcpy(&payload[faultReplyWords], message.data(), length);
    reply(0, OpHello, ReplyLoadFailed, payload.data(), static_cast<std::uint32_t>(payload.size()));
    publish();
    ExitProcess(1);
}

}  // namespace helper
