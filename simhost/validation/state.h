// simhost validate's checks of the caller's state (KeepsState,
// ShowsNoWindow): what the helper saw a drive's calls leave changed.
#pragma once

#include <string>
#include <vector>

#include "simhost/transport/dll_port.h"
#include "simhost/validation/checks.h"

namespace simhost::validation {

// KeepsState and ShowsNoWindow: what the helper saw a drive's calls leave
// changed, and the windows they would have shown, each already a sentence
// that names the call.
void checkNotes(Context& x, const std::string& drive, const std::vector<HelperNote>& notes);

}  // namespace simhost::validation
