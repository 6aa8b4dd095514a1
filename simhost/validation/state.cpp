// simhost validate's checks of the caller's state (state.h).
#include "simhost/validation/state.h"

namespace simhost::validation {

// The check a note of this kind tells against (its row's noted).
Check notedBy(HelperNote::Kind kind) {
    for (const CheckInfo& c : checks) {
        if (c.noted & notes({kind})) return c.check;
    }
    return KeepsState;
}

// Every check that the helper's notes tell against: what it saw a drive's
// calls leave changed or do, each note already a sentence that names the
// call, against the check its kind tells against. A drive that came to its
// end judges each of them; a check read from the measured drive, only when
// it is that one.
void checkNotes(Context& x, const std::string& drive, const std::vector<HelperNote>& notes,
                bool measured) {
    for (const CheckInfo& c : checks) {
        if (c.noted != 0 && (measured || c.drives != Drives::Measured)) ++x.judged[c.check];
    }
    for (const HelperNote& n : notes) x.find(notedBy(n.kind), "in \"" + drive + "\": " + n.text);
}

}  // namespace simhost::validation
