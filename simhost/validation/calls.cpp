// simhost validate's checks of calls and frames (calls.h).
#include "simhost/validation/calls.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "simhost/text/utf8.h"

namespace simhost::validation {

// A failure that is no finding against the plug-in, as nothing could be made
// of it here (no helper, no channel file, no process), goes on to the
// caller: the DLL cannot be validated.
void throwIfUnusable(const PluginFailure& e) {
    if (e.kind() == PluginFailure::Kind::Unusable || e.kind() == PluginFailure::Kind::NotStarted)
        throw e;
}

// Which check a plug-in failure tells against, by its kind.
Check checkOf(PluginFailure::Kind kind) {
    for (const CheckInfo& c : checks) {
        if (c.against & kinds({kind})) return c.check;
    }
    return NoException;
}

// A plug-in failure in words. An overrun names the entry as every finding
// does, past the end of its array or before its start; the others are the
// transport's words.
std::string failureText(const Context& x, const PluginFailure& e) {
    if (!e.overrun()) return e.what();
    const ArrayOverrun& o = *e.overrun();
    const DllOptions& d = x.options.dllOptions;
    const std::string array = o.sound ? "sound" : "panel";
    return slashedPath(x.options.dll) + ": " + o.call + " wrote " + x.entry(!o.sound, o.entry) +
           (o.entry < 0 ? ", before the start of the " : ", past the end of the ") + array +
           " array of " + std::to_string(o.sound ? d.soundEntries : d.panelEntries) + " entries";
}

// A failure's words with what its call was given, when the drive gave that
// call since the last answer: "HornBlow on frame 520 raised ..." becomes
// "HornBlow 2 on frame 520 raised ..." (or "HornBlow 1 or HornBlow 2", when
// the batch held both). The call is the failure's own (PluginFailure::call);
// calls of no argument, and failures of no call, are left as they are.
std::string withArguments(const std::string& text, const PluginFailure& e, const CallNotes& notes) {
    if (!e.call() || e.call()->op >= static_cast<std::uint32_t>(ats::binding::callCount))
        return text;
    const auto named = static_cast<Call>(e.call()->op);
    const std::string call =
        std::string(ats::binding::callName(named)) + " on frame " + std::to_string(e.call()->frame);
    const std::size_t at = text.find(call);
    if (at == std::string::npos) return text;
    std::vector<std::string> given;
    for (const auto& [c, words] : notes) {
        if (c != named || std::find(given.begin(), given.end(), words) != given.end()) continue;
        given.push_back(words);
    }
    if (given.empty()) return text;
    std::string said;
    for (const std::string& g : given) said += (said.empty() ? "" : " or ") + g;
    return text.substr(0, at) + said + text.substr(at + ats::binding::callName(named).size());
}

// Loads, NoException, InTime, WithinArrays and KeepsProcess: the failure
// that ended a drive, against the check its kind tells against, or the one
// given; when says where in the drive, if not at its start.
void checkFailure(Context& x, const PluginFailure& e, const std::string& drive,
                  const CallNotes& notes, std::optional<Check> against, const std::string& when) {
    const Check c = against.value_or(checkOf(e.kind()));
    x.find(c, c == Loads ? std::string(e.what())
                         : "in \"" + drive + "\"" + when + ": " +
                               withArguments(failureText(x, e), e, notes));
}

// Whether a failure is that of this call, as the transport names it ("ats.dll:
// Load on frame 0 raised ...").
bool failedIn(const PluginFailure& e, Call call) {
    return e.call() && e.call()->op == static_cast<std::uint32_t>(call);
}

}  // namespace simhost::validation
