/*
 * Sets up recording only when a path is given: the port made here writes into the output file's
 * stream. With an empty path both pointers stay null and done() returns at once.
 */
#include "simhost/recordings/recording_file.h"

#include "simhost/outputs/output_file.h"
#include "simhost/recordings/recording.h"

namespace simhost {

RecordingFile::RecordingFile(const std::string& path, PluginPort& plugin, const Scenario& scenario,
                             Flushing flushing, const std::vector<std::string>& header)
    : path_(path), plugin_(plugin) {
    if (path.empty()) return;
    file_ = std::make_unique<OutputFile>(path, "recording");
    port_ = makeRecordingPort(plugin, file_->stream(), scenario.hostPanelEntries,
                              scenario.hostSoundEntries, ats::recording::latestVersion, flushing,
                              header);
}

// Members go in reverse order of declaration: port_ before file_, whose stream it writes to.
RecordingFile::~RecordingFile() = default;

void RecordingFile::done(std::ostream& out) {
    if (!file_) return;
    // Must precede file_->done(): the port's destructor still writes into the stream.
    port_.reset();  // what it holds written
    file_->done();
    out << "  recording written to " << path_ << '\n';
}

}  // namespace simhost
