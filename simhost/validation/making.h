// simhost validate's making of a drive: each load in a fresh process, in an
// empty folder of its own, the checks of what it did, and a drive made as
// a validation makes it (once, twice after fresh loads, again after Load
// again, measured); the same for a validation's drives and for a finding's
// saved calls made again (saved.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "simhost/transport/dll_port.h"
#include "simhost/validation/checks.h"
#include "simhost/validation/drives.h"

namespace simhost::validation {

// An empty folder of its own in the temporary folder while it lasts, then
// removed with whatever the plug-in left in it; the folder this process
// started in when no temporary folder can be made.
class EmptyFolder {
  public:
    EmptyFolder();
    ~EmptyFolder();
    EmptyFolder(const EmptyFolder&) = delete;
    EmptyFolder& operator=(const EmptyFolder&) = delete;
    std::string path() const;
    // What a process left in the folder at path, removed, so that the next
    // process starts in an empty one too: only in such a folder of its own.
    static void empty(const std::string& path);

  private:
    std::filesystem::path path_;
};

// One drive as a validation makes it, in fresh processes, judged by every
// check it is read for: measured (measureDrive), or made once, and when it
// is made twice (m.twice at a strictness that has SameTwice) again after a
// fresh load; a load that could find nothing more is left out, its name
// added to leftOut. length is the frames of a drive of random calls.
void makeMade(Context& x, const Made& m, int length, std::vector<std::string>& leftOut);

}  // namespace simhost::validation
