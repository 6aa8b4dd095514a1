// What the process shares with the simulator, which a call must leave as it
// found it since the simulator's own code runs on with it: the C runtimes'
// locales (msvcrt.dll's, which a mingw-w64 plug-in shares with a simulator
// built so, and ucrtbase.dll's, each once loaded: a locale of "German" makes
// the simulator's own atof("1.5") give 1 and its printf print "1,5"), their
// invalid-parameter handlers, the process's error mode (SetErrorMode), the
// calling thread's locale (SetThreadLocale), the system timer's resolution
// (timeBeginPeriod), the process's priority class and affinity, the
// console's code pages and the environment's variables.
//
// The locales, the handlers, the error mode and the thread's locale are
// cheap to read (a microsecond or two): read before and after every call.
// The rest is seen through the plug-in's own imports (imports.h): the
// timer's periods it begins and ends are counted, and the process's
// priority class and affinity, the console's code pages and the
// environment are read again only after a call in which the plug-in called
// one of their setters. Each change left behind is a note (notes.h) of kind
// NoteShared naming the call and what changed, from what to what, and is
// put back, so that a later change is found too.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace helper {

// The cheap part of the shared state, before a call.
struct SharedState {
    std::string msvcrtLocale;  // setlocale(LC_ALL, NULL), empty when not loaded
    std::string ucrtLocale;
    void* msvcrtHandler = nullptr;  // _get_invalid_parameter_handler()
    void* ucrtHandler = nullptr;
    unsigned errorMode = 0;
    unsigned long threadLocale = 0;
    long setterCalls = 0;   // calls of the watched setters so far
    long timerPeriods = 0;  // timeBeginPeriod calls less timeEndPeriod calls
};

// Once, on the calls' thread, before the DLL loads: the state that is read
// only after a setter's call, as the simulator's.
void watchShared();
// The state now, before a call.
SharedState sharedState();
// After call op made on this frame: notes what it left changed since
// before (notes.h, NoteShared), and puts that back.
void checkShared(const SharedState& before, std::uint32_t op, std::uint32_t frame);

}  // namespace helper
