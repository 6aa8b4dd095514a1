// simhost validate's checks of loading (Runtimes, StackBytes, LoaderLock,
// Version): from the DLL's file, the probe of its exports and its first load.
#pragma once

#include "simhost/transport/dll_port.h"
#include "simhost/validation/checks.h"

namespace simhost::validation {

// Runtimes: from the DLL's file, each compiler's runtime it imports is
// beside it.
void checkRuntimes(Context& x);

// StackBytes: each export called once through the probe of the 32-bit
// convention, in a process of its own; the first export that removes other
// than its arguments' bytes is the finding. A fault in the probe is a finding
// of the check it tells against, like a drive's, and leaves StackBytes
// skipped.
void checkStackBytes(Context& x);

// LoaderLock: what loading the DLL did besides, as the helper saw it.
void checkLoading(Context& x, MeasuredPort& port);

// Version: GetPluginVersion, once.
void checkVersion(Context& x, PluginPort& plugin);

}  // namespace simhost::validation
