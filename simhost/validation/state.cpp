// simhost validate's checks of the caller's state (state.h).
#include "simhost/validation/state.h"

namespace simhost::validation {

// KeepsState and ShowsNoWindow: what the helper saw a drive's calls leave
// changed, and the windows they would have shown, each already a sentence
// that names the call.
void checkNotes(Context& x, const std::string& drive, const std::vector<HelperNote>& notes) {
    for (const HelperNote& n : notes) {
        const Check c = n.kind == HelperNote::Kind::Window ? ShowsNoWindow : KeepsState;
        x.find(c, "in \"" + drive + "\": " + n.text);
    }
}

}  // namespace simhost::validation
