// What a DLL's loading did besides loading it, which its DllMain must not
// do under the loader lock: the threads it started that still run, and the
// other plug-ins of this interface (modules with an Elapse) it loaded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace helper {

// The threads of this process that run now.
std::set<DWORD> threadsNow();

class LoadingWatch {
  public:
    // Notes the threads and modules there are before the load.
    LoadingWatch();
    // After it: the reply words (channel::LoadingReply, then the names).
    std::vector<std::uint32_t> after(HMODULE loaded) const;
    // The threads before the load.
    const std::set<DWORD>& threadsBefore() const { return threads_; }

  private:
    std::set<DWORD> threads_;
    std::set<HMODULE> modules_;
};

}  // namespace helper
