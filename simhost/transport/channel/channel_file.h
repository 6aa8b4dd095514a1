// The file that the host and the helper map as their channel (channel.h):
// made empty, mapped here, its path given to the helper, and its name gone
// once both have it mapped (on Windows, when the last handle closes).
#pragma once

#include <string>

#include "simhost/transport/channel/channel.h"

namespace simhost {

class ChannelFile {
  public:
    // Throws PluginFailure when the file cannot be made or mapped.
    ChannelFile();
    ~ChannelFile();
    ChannelFile(const ChannelFile&) = delete;
    ChannelFile& operator=(const ChannelFile&) = delete;

    channel::SharedChannel& shared() { return *shared_; }
    // The path the helper maps.
    const std::string& path() const { return path_; }
    // Both have it mapped: the name is no longer needed.
    void forgetName();

  private:
    std::string path_;
    channel::SharedChannel* shared_ = nullptr;
    void* handle_ = nullptr;  // Windows: the file, open until the end
};

}  // namespace simhost
