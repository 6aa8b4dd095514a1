// simhost shrink for a scenario (shrink.h).
#include "simhost/shrink/shrink.h"
#include "simhost/text/input_error.h"

namespace simhost::shrink {

// Not built yet: the scenario kind comes next.
int shrinkScenario(const Request& request, std::ostream&) {
    failInput(request.file, 0, "shrinking a scenario is not built yet");
}

}  // namespace simhost::shrink
