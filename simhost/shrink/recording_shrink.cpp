// simhost shrink for a recording (shrink.h).
#include "simhost/shrink/shrink.h"
#include "simhost/text/input_error.h"

namespace simhost::shrink {

// Not built yet: the recording kind comes next.
int shrinkRecording(const Request& request, std::ostream&) {
    failInput(request.file, 0, "shrinking a recording is not built yet");
}

}  // namespace simhost::shrink
