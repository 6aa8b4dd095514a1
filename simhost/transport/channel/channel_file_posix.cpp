// The channel file on Linux: in memory where there is a tmpfs for it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "simhost/transport/channel/channel_file.h"
#include "simhost/transport/dll_port.h"

namespace simhost {

ChannelFile::ChannelFile() {
    namespace fs = std::filesystem;
    const char* dir = fs::is_directory("/dev/shm") ? "/dev/shm" : P_tmpdir;
    std::string path = std::string(dir) + "/ats-simhost-XXXXXX";
    // mkstemp writes the name it chose over the six X's in place, so path_ can be set only after
    // this call.
    const int fd = mkstemp(path.data());
    if (fd < 0)
        throw PluginFailure(path + ": cannot make the channel file: " + std::strerror(errno));
    path_ = path;
    // The new file has no length, and touching a mapping beyond a file's end raises SIGBUS. The
    // words this adds read as zero.
    if (ftruncate(fd, sizeof(channel::SharedChannel)) != 0) {
        const int error = errno;
        close(fd);
        // A constructor that throws runs no destructor, so the name is removed here.
        forgetName();
        throw PluginFailure(path + ": cannot size the channel file: " + std::strerror(error));
    }
    void* map =
        mmap(nullptr, sizeof(channel::SharedChannel), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved first, as close and unlink may change errno. The mapping outlives the descriptor.
    const int error = errno;
    close(fd);
    if (map == MAP_FAILED) {
        forgetName();
        throw PluginFailure(path + ": cannot map the channel file: " + std::strerror(error));
    }
    shared_ = static_cast<channel::SharedChannel*>(map);
}

ChannelFile::~ChannelFile() {
    forgetName();
    if (shared_ != nullptr) munmap(shared_, sizeof(channel::SharedChannel));
}

void ChannelFile::forgetName() {
    // An empty path means the name is already gone, so the destructor may call this again.
    if (path_.empty()) return;
    unlink(path_.c_str());
    path_.clear();
}

}  // namespace simhost
