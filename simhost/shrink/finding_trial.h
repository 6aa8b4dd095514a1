// A validator's saved finding as a shrink tries it (simhost/validation/
// saved.h): some of its calls written to a file of their own under its
// header, and made again alone by the validator's rerun, which judges them
// by the same checks. The same failure is the same check standing against
// the same call.
#pragma once

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "simhost/shrink/recording_trial.h"
#include "simhost/validation/making.h"
#include "simhost/validation/saved.h"

namespace simhost::shrink {

// Writes the calls as a recording of version 2 with these header lines, the
// calls made into the port (whose results the lines get) through a host
// that hands in what each Elapse's line says; a call that fails ends the
// recording, its line ending with what it raised. Throws std::runtime_error
// when the file cannot be written.
void writeCalls(const std::string& path, const TrialCalls& calls,
                const std::vector<std::string>& header, const RecordingSummary& summary,
                PluginPort& port);

class FindingTrials {
  public:
    // The saved finding whose header and arrays summary holds, its calls
    // made into `dll` as options say.
    FindingTrials(const RecordingSummary& summary, std::string dll, const DllOptions& options);

    // The saved check's first finding when these calls are made again, or
    // nullopt when it is gone. Safe to call from several threads at once.
    std::optional<validation::RerunFinding> standing(const TrialCalls& calls);

    // The saved header's lines but those that name an earlier shrink and
    // the command that reran the whole file.
    const std::vector<std::string>& header() const { return header_; }

  private:
    const RecordingSummary& summary_;
    validation::Options options_;
    std::vector<std::string> header_;
    validation::EmptyFolder folder_;  // the trials' files
    std::atomic<long> next_{0};
};

}  // namespace simhost::shrink
