// What a plug-in DLL leaves behind once it is unloaded after its Dispose, as
// a simulator that unloads it meets it next: a thread it started that still
// runs, an unhandled-exception filter it set that still points into the
// freed image, a vectored exception handler it added, which the helper's
// own exception, raised and handled once FreeLibrary has returned, runs into,
// and a callback it left due (a timer, a thread-pool callback, an APC queued
// to the calls' thread) that runs into the freed image while the helper
// watches, in an alertable wait, for as long as what it saw set is due
// (unloading.cpp gives the times).
#pragma once

#include <windows.h>

#include <cstdint>
#include <set>

namespace helper {

// Answers request seq (OpUnload): unloads module (FreeLibrary, timed by the
// watchdog as any call, which reports one that does not return), then
// replies channel::UnloadReply with what it left behind, in words; none
// when it left nothing. The threads of the process that were not among
// threadsBefore (those before the DLL was loaded) are the DLL's: they are
// given a moment to end before FreeLibrary, while their code is still there.
// A callback that runs into the freed image while it is watched is answered
// as what it left, and the helper ends.
// A handler it left that crashes on the helper's exception is answered so
// too, and the helper ends.
void unloadAndReply(HMODULE module, const std::set<DWORD>& threadsBefore, std::uint32_t seq);

}  // namespace helper
