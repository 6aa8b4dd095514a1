// A thread started as a simulator starts its own while a plug-in is loaded
// (a sound or loading thread of its own, at any time): the loader calls the
// DLL's DllMain on it with DLL_THREAD_ATTACH as it starts and with
// DLL_THREAD_DETACH as it ends, unless the DLL turned those calls off
// (DisableThreadLibraryCalls). An exception raised there is swallowed by
// Wine's loader, and ends the simulator on Windows; the helper sees it
// first, with a vectored handler, and notes it (NoteThread).
#pragma once

#include <windows.h>

#include <string>

namespace helper {

// Starts a thread that does nothing and waits for it to end, with every
// exception raised on it watched; one raised while DllMain runs for it is
// noted, once a drive for each of attach and detach, as "DllMain, called
// for a thread the simulator started <when> (DLL_THREAD_ATTACH), raised an
// access violation (0xC0000005), writing address 0x0, at plugin.dll+0x1234".
// when is "after Load on frame 0", say.
void startThreadAsASimulator(const std::string& when);

// "plugin.dll+0x1234": an address as its module and the offset in it, or
// the bare address outside every module.
std::string placeOf(std::uintptr_t address);

}  // namespace helper
