// The caller's state that every call of the plug-in must leave as it found
// it, since the simulator's own code runs on with it: the floating-point
// modes (the x87 control word; the MXCSR's control bits, not its sticky
// flags), the process's current directory and DLL directory
// (SetDllDirectory), its unhandled-exception filter, the vectored exception
// and continue handlers the plug-in holds, the console, the calling thread's
// priority and the process's top-level windows shown. Taken before a call
// and compared after it: each difference is a note (notes.h) naming the call
// and what changed, from what to what, and is then put back where it can be
// (not a handler the plug-in holds, which it may yet rely on, nor a window),
// so that the drive goes on as a simulator's would have gone on had the
// plug-in been fit.
//
// The cost, around each of a drive's thousands of calls: the cheap reads
// (well under a microsecond under Wine) are made around every call. The
// priority, the console window and the windows each cost a call of Wine's
// server (9 to 50 us each, by the machine's load), so they are read after
// loading, Load, Initialize, SetVehicleSpec and Dispose, after a call in
// which the plug-in called SetThreadPriority, and after every 256th call
// otherwise: a change found there names the calls since ("one of the calls
// from Elapse on frame 33 to KeyDown on frame 290").
#pragma once

#include <cstdint>
#include <string>

namespace helper {

struct CallerState {
    std::uint16_t x87 = 0;       // the x87 control word
    std::uint32_t mxcsr = 0;     // the MXCSR, its sticky flags cleared
    std::wstring directory;      // the current directory
    std::wstring dllDirectory;   // SetDllDirectory's, empty for none
    long exceptionHandlers = 0;  // vectored exception handlers the plug-in holds
    long continueHandlers = 0;   // and vectored continue handlers
    long consoles = 0;           // AllocConsole calls made so far
    long priorities = 0;         // SetThreadPriority calls made so far
};

// Once, on the calls' thread, before the DLL loads: takes the helper's own
// unhandled-exception filter (faults.h) as the one every call must leave,
// and the state that is not read around every call.
void watchState();

// The state now, before call op (a channel op, or OpHello for the DllMain of
// loading).
CallerState callerState(std::uint32_t op);
// After call op made on this frame (the Elapse calls before it): notes what
// it left changed since before ("Load on frame 0 changed ..."), and puts
// that back.
void checkCallerState(const CallerState& before, std::uint32_t op, std::uint32_t frame);

// The control bits' meaning, for the notes: "0x037F (64-bit precision, to
// nearest, every exception masked)".
std::string x87Text(std::uint16_t word);
std::string mxcsrText(std::uint32_t word);
// A thread's priority for the notes: "highest (2)".
std::string priorityText(int priority);

}  // namespace helper
