// A run's calls recorded to a file (simhost --record): every call to the
// plug-in goes through a recording port that writes it, or, without a file,
// straight to the plug-in.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "simhost/port/plugin_port.h"
#include "simhost/recordings/recording.h"
#include "simhost/scenario/scenario.h"

namespace simhost {

class OutputFile;

class RecordingFile {
  public:
    // Opens path for the recording of the scenario's calls to the plug-in,
    // with the scenario's arrays (OutputFile: std::runtime_error when it
    // cannot be written); an empty path records nothing. The plug-in must
    // outlive it.
    // Flushing says how it goes out, and the header's lines follow the first
    // (recording.h; origin.h makes those that name the plug-in).
    RecordingFile(const std::string& path, PluginPort& plugin, const Scenario& scenario,
                  Flushing flushing, const std::vector<std::string>& header = {});
    ~RecordingFile();
    // Whether the calls are recorded.
    bool on() const { return port_ != nullptr; }
    // The port to drive: the recording port, or the plug-in itself.
    PluginPort& port() { return port_ ? *port_ : plugin_; }
    // Writes what the recording port holds, checks the file and says so on
    // out ("  recording written to PATH"); throws std::runtime_error when a
    // write did not land. Nothing without a file. The port to drive is the
    // plug-in itself after it.
    void done(std::ostream& out);

  private:
    std::string path_;
    PluginPort& plugin_;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<PluginPort> port_;
};

}  // namespace simhost
