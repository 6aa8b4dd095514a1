// simhost validate's checks of unloading and loading again (unloading.h).
#include "simhost/validation/unloading.h"

#include <optional>

#include "simhost/validation/answers.h"
#include "simhost/validation/calls.h"

namespace simhost::validation {

// Reloads: the drive made again on the same plug-in after its Dispose, from a
// Load again on fresh arrays and the same clock, as a simulator does when the
// driver reloads the train; it must answer as the first time. A crash there
// is this check's finding, but one in Load or Dispose is "raises no
// exception"'s, as anywhere. False when the plug-in failed, and its process
// is gone.
bool checkLoadAgain(Context& x, const Made& m, DllPort& plugin, const std::vector<Frame>& first) {
    CallNotes notes;
    Driver again(plugin, x.options.dllOptions, notes);
    try {
        m.run(again, 0);
    } catch (const PluginFailure& e) {
        throwIfUnusable(e);
        const bool crash = checkOf(e.kind()) == NoException && !failedIn(e, Call::Load) &&
                           !failedIn(e, Call::Dispose);
        checkFailure(x, e, m.name, notes, crash ? std::optional(Reloads) : std::nullopt,
                     ", after Dispose and Load again");
        x.reloaded = x.reloaded || crash;
        return false;
    }
    x.reloaded = true;
    checkInRange(x, m.name + ", after Load again", again.frames());
    checkSameAnswers(x, loadedAgain, m.name, first, again.frames());
    return true;
}

// Unloads: the DLL unloaded once a drive's Dispose returned, and what it
// left behind, as the helper saw it.
void checkUnload(Context& x, const std::string& drive, MeasuredPort& port) {
    ++x.unloads;
    try {
        const std::string left = port.unload();
        if (!left.empty()) x.find(Unloads, "in \"" + drive + "\", once Dispose returned: " + left);
    } catch (const PluginFailure& e) {
        throwIfUnusable(e);
        x.find(Unloads, "in \"" + drive + "\", once Dispose returned: " + failureText(x, e));
    }
}

}  // namespace simhost::validation
