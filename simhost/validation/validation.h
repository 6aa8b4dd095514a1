// simhost validate: what every plug-in of this interface must do, whatever
// else it does, proven with no scenario to write. The plug-in is driven
// through call sequences a simulator makes or may make (drives), each in a
// fresh process of its own, so that a crash is a finding. Most checks are a
// property of every frame of every drive (it loads, it answers in time, it
// raises nothing, it writes only its arrays, its outputs are in range, it
// answers the same twice, it keeps real time); the others are read from the
// DLL's file (its imports), from a probe of each export (the stack) and from
// its first load (its DllMain, its version). Each fails with its first
// finding: the drive, the call, the frame and the values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "simhost/transport/dll_port.h"

namespace simhost::validation {

struct Options {
    std::string dll;
    DllOptions dllOptions;  // the helpers, the timeout
    int strictness = 5;     // 1 (quick) to 10 (long, thorough)
    std::uint64_t seed = 1;
};

struct CheckResult {
    enum class Outcome { Passed, Failed, Skipped } outcome = Outcome::Passed;
    std::string name;     // "raises no exception"
    std::string finding;  // the first finding, in words; why it was skipped
    int findings = 0;     // how many drives found something

    bool operator==(const CheckResult&) const = default;
};

// Every check up to the strictness, in their order, once every drive is
// made; shown tells of each in turn. Throws PluginFailure when the DLL
// cannot be validated at all (no such file, not a DLL of either edition, a
// helper missing, no process or channel for it).
std::vector<CheckResult> validate(const Options& options,
                                  const std::function<void(const CheckResult&)>& shown);

}  // namespace simhost::validation
