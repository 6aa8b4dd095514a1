// What ends the helper with a report: an exception the plug-in does not
// handle, abort(), a call that runs past the timeout, a DLL that cannot be
// loaded. Each is one framed reply naming the call in progress, after which
// the helper ends at once.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "simhost/transport/channel/helper_side.h"

// Windows promises only 4-byte stack alignment to code it calls; the helper
// realigns where Windows or the C runtime enter it, and nowhere else.
#if defined(__i386__)
#define ENTRY __attribute__((force_align_arg_pointer))
#else
#define ENTRY
#endif
// The first statement of each function that the plug-in's code enters (a
// wrapper of its imports) or that its exception's dispatch runs: the plug-in
// may come with the direction flag set, and the helper's code, as any
// compiled code, takes it clear (its string instructions would run
// backwards). The thunk clears it as each call returns.
#define ENTERED_FROM_PLUGIN() __asm__ volatile("cld" ::: "memory")

namespace helper {

// The call in progress, for the exception filter and the watchdog.
inline volatile LONG currentOp = OpHello;
inline volatile LONG currentSeq = 0;
inline volatile LONG frame = 0;       // Elapse calls made
inline volatile LONG callSerial = 0;  // calls begun
inline volatile LONG inCall = 0;      // 1 while a call runs
inline DWORD timeoutMs = 10000;

// Marks a call for the watchdog and the exception filter while it lasts.
struct Call {
    Call(std::uint32_t op, std::uint32_t seq) {
        currentOp = static_cast<LONG>(op);
        currentSeq = static_cast<LONG>(seq);
        if (shared != nullptr) shared->lastOp.store(op, std::memory_order_relaxed);
        callSerial = callSerial + 1;
        inCall = 1;
    }
    ~Call() { inCall = 0; }
};

// Installs the exception filter and the abort handler, and starts the
// watchdog. The filter shows every write or read that faults to onAccessFault
// first, with the address and whether it was a write (the calls end the
// helper there with an overrun when it is by the host's arrays, or with what
// it was when it is an array's place the helper has moved it from,
// calls/calls.h); for any other address it returns, and the fault is reported
// as such.
void watchFaults(DWORD timeoutMs, void (*onAccessFault)(std::uintptr_t address, bool write));

// A fault, timeout or overrun: one reply, naming the Elapse calls made so far
// as its frame unless it names another, then the helper ends at once.
[[noreturn]] void replyAndEnd(std::uint32_t kind, std::uint32_t code, const char* text,
                              long atFrame = -1);
// The hello that says why the DLL cannot be used; then the helper ends.
[[noreturn]] void loadFailed(const std::string& message);

}  // namespace helper
