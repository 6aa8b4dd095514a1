// simhost validate's budget of time: the drives of random calls shortened
// for a slow plug-in, and a load left out that could find nothing more.
#pragma once

#include <string>
#include <vector>

#include "simhost/validation/checks.h"
#include "simhost/validation/drives.h"

namespace simhost::validation {

// The frames of each drive of random calls: full, or fewer for a slow
// plug-in; and, when fewer, the note that says so.
int randomLength(const Context& x, int full, std::vector<std::string>& notes);

// Whether a load of a drive could find nothing more: every check it is read
// for (those of every frame and of its end, SameTwice when it is made for
// it, Reloads when it loads again, RealTime and InFrameTime when it is
// measured) has failed already. Such a load is left out.
bool nothingMore(const Context& x, const Made& m, bool forSameTwice);

}  // namespace simhost::validation
