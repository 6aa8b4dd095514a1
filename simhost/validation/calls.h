// simhost validate's checks of calls and frames (Loads, NoException, InTime,
// WithinArrays, KeepsProcess): a plug-in failure judged against the check its
// kind tells against, in words that name the call.
#pragma once

#include <optional>
#include <string>

#include "simhost/transport/dll_port.h"
#include "simhost/validation/checks.h"
#include "simhost/validation/driver.h"

namespace simhost::validation {

// A failure that is no finding against the plug-in, as nothing could be made
// of it here (no helper, no channel file, no process), goes on to the
// caller: the DLL cannot be validated.
void throwIfUnusable(const PluginFailure& e);

// Which check a plug-in failure tells against, by its kind: the first row of
// the checks' table whose against holds it, NoException for none.
Check checkOf(PluginFailure::Kind kind);

// A plug-in failure in words. An overrun names the entry as every finding
// does, past the end of its array or before its start; the others are the
// transport's words.
std::string failureText(const Context& x, const PluginFailure& e);

// A failure's words with what its call (PluginFailure::call) was given, when
// the drive gave that call since the last answer: "HornBlow on frame 520
// raised ..." becomes "HornBlow 2 on frame 520 raised ...". Calls of no
// argument, and failures of no call, are left as they are.
std::string withArguments(const std::string& text, const PluginFailure& e, const CallNotes& notes);

// Loads, NoException, InTime, WithinArrays and KeepsProcess: the failure
// that ended a drive, against the check its kind tells against, or the one
// given; when says where in the drive, if not at its start.
void checkFailure(Context& x, const PluginFailure& e, const std::string& drive,
                  const CallNotes& notes, std::optional<Check> against = std::nullopt,
                  const std::string& when = "");

// Whether a failure is that of this call, as the transport says it is (its
// message begins with it: "ats.dll: Load on frame 0 raised ...").
bool failedIn(const PluginFailure& e, Call call);

}  // namespace simhost::validation
