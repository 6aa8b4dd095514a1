// simhost validate's checks of unloading and loading again (Unloads,
// Reloads): what the DLL left behind once FreeLibrary returned, and the drive
// made again after Dispose and Load again in the same process.
#pragma once

#include <string>
#include <vector>

#include "simhost/transport/dll_port.h"
#include "simhost/validation/checks.h"
#include "simhost/validation/drives.h"

namespace simhost::validation {

// Reloads: the drive made again on the same plug-in after its Dispose, from a
// Load again on fresh arrays and the same clock, as a simulator does when the
// driver reloads the train; it must answer as the first time. A crash there
// is this check's finding, but one in Load or Dispose is "raises no
// exception"'s, as anywhere. False when the plug-in failed, and its process
// is gone.
bool checkLoadAgain(Context& x, const Made& m, DllPort& plugin, const std::vector<Frame>& first);

// Unloads: the DLL unloaded once a drive's Dispose returned, and what it
// left behind, as the helper saw it.
void checkUnload(Context& x, const std::string& drive, MeasuredPort& port);

}  // namespace simhost::validation
