// A saved finding's trial (finding_trial.h).
#include "simhost/shrink/finding_trial.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "simhost/text/utf8.h"

namespace simhost::shrink {

static_assert(shrunk::rerun == validation::saved::rerun,
              "a shrunk finding's command is the one its rerun reads");

void writeCalls(const std::string& path, const TrialCalls& calls,
                const std::vector<std::string>& header, const RecordingSummary& summary,
                PluginPort& port) {
    std::ofstream file(filePath(path), std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error(path + ": cannot be written");
    {
        std::unique_ptr<PluginPort> recording =
            makeRecordingPort(port, file, summary.panelEntries, summary.soundEntries,
                              ats::recording::latestVersion, Flushing::WhenFull, header);
        TrialHost host(*recording, summary.panelEntries, summary.soundEntries,
                       summary.panelEntries);
        try {
            for (const TrialCall* c : calls) host.make(*c);
        } catch (const PluginFailure&) {
            // The recording ends with the call that failed.
        }
    }
    file.flush();
    if (!file) throw std::runtime_error(path + ": writing it failed");
}

FindingTrials::FindingTrials(const RecordingSummary& summary, std::string dll,
                             const DllOptions& options)
    : summary_(summary) {
    options_.dll = std::move(dll);
    options_.dllOptions = options;
    for (const std::string& line : summary.header) {
        if (!isShrinkLine(line)) header_.push_back(line);
    }
}

namespace {

// A port that answers every call as a plug-in that does nothing would: the
// lines of a trial's file need no results, since the rerun judges only the
// calls.
class SilentPort final : public PluginPort {
    template <Call call, class Make, class Args>
    auto answer(Make, const Args&) {
        if constexpr (call == Call::Elapse) {
            return HandleOutputs{};
        } else if constexpr (call == Call::GetPluginVersion) {
            return std::int32_t{0};
        }
    }

  public:
    ATS_PORT_OVERRIDES
};

}  // namespace

std::optional<validation::RerunFinding> FindingTrials::standing(const TrialCalls& calls) {
    const std::string path =
        utf8Path(filePath(folder_.path()) / ("trial-" + std::to_string(next_++) + ".rec"));
    // The trial's file goes with the trial, however it ends.
    struct Removed {
        const std::string& path;
        ~Removed() {
            std::error_code ec;
            std::filesystem::remove(filePath(path), ec);
        }
    } removed{path};
    SilentPort silent;
    writeCalls(path, calls, header_, summary_, silent);
    std::optional<validation::RerunFinding> found;
    const validation::Rerun r = validation::rerunFindings(path, options_);
    if (const validation::RerunFinding* f = r.standing()) found = *f;
    return found;
}

}  // namespace simhost::shrink
