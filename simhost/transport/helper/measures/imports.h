// The plug-in's imports that the helper points at wrappers of its own: the
// real-time manners' counting ones (manners.h), the caller's state's
// (state.h), the windows' (ui.h), the shared state's setters (shared.h),
// the opens of files (files.h) and those of what is left set to call into
// the DLL later (pending.h). A function in two tables is wrapped by both,
// the later table's wrapper calling the earlier's. They are pointed there before the
// DLL's DllMain runs, as soon as the loader has resolved them, so that what
// DllMain calls is seen too; only the plug-in's own imports, not those of the
// DLLs it depends on.
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>

namespace helper {

// A function watched: its name as imported, its wrapper, and where the
// wrapper finds the real one (set from the first import of it patched).
struct Watched {
    const char* name;
    void* wrapper;
    void** real;
};
// A table's entry for the wrapper prefix##name of real_##name.
// clang-format off
#define HELPER_WATCHED(prefix, name) \
    Watched{#name, reinterpret_cast<void*>(prefix##name), reinterpret_cast<void**>(&real_##name)}
// clang-format on

// Every table of wrappers, each unit's.
std::span<const Watched> mannersImports();
std::span<const Watched> stateImports();
std::span<const Watched> windowImports();
std::span<const Watched> sharedImports();
std::span<const Watched> fileImports();
std::span<const Watched> pendingImports();

// While it lives, the plug-in at this path is watched as the loader
// resolves its imports, before its DllMain; after() watches the module
// loaded, if the loader told nothing of it (a path it names otherwise).
class EarlyWatch {
  public:
    explicit EarlyWatch(const wchar_t* path);
    ~EarlyWatch();
    EarlyWatch(const EarlyWatch&) = delete;
    EarlyWatch& operator=(const EarlyWatch&) = delete;
    void after(HMODULE loaded);

  private:
    void* cookie_ = nullptr;
};

}  // namespace helper
