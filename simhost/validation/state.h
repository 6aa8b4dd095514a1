// simhost validate's checks from the helper's notes (KeepsState, KeepsShared,
// ShowsNoWindow, WithinResult, NoLeaks, NoFiles): what the helper saw a
// drive's calls leave changed or do.
#pragma once

#include <string>
#include <vector>

#include "simhost/transport/dll_port.h"
#include "simhost/validation/checks.h"

namespace simhost::validation {

// The check a note of this kind tells against (its row's noted).
Check notedBy(HelperNote::Kind kind);
// Every check that the helper's notes tell against: each note, already a
// sentence that names the call, a finding against the check its kind tells
// against. A drive that came to its end (measured: the drive measured)
// judges each such check it is read for.
void checkNotes(Context& x, const std::string& drive, const std::vector<HelperNote>& notes,
                bool measured);

}  // namespace simhost::validation
