// The sixteen exports as a caller of the DLL sees them: one function pointer
// each, resolved by name from a loaded module. For the programs that host the
// DLL: the Windows test host and the replacement host's Wine helper.
#pragma once

#include <windows.h>

#include <string>

#include "binding/export_list.h"
#include "binding/records.h"

namespace ats::binding {

struct PluginExports {
#define ATS_EXPORT_POINTER(name, result, params) result(__stdcall* name) params;
    ATS_PLUGIN_EXPORTS(ATS_EXPORT_POINTER)
#undef ATS_EXPORT_POINTER
};

// The export names, in the order of the list.
inline constexpr const char* exportNames[] = {
#define ATS_EXPORT_NAME(name, result, params) #name,
    ATS_PLUGIN_EXPORTS(ATS_EXPORT_NAME)
#undef ATS_EXPORT_NAME
};

// Resolves every export of `module` into `x`; returns the names it did not
// find, separated by ", " (empty when all sixteen are there).
inline std::string resolveExports(HMODULE module, PluginExports& x) {
    std::string missing;
#define ATS_RESOLVE(name, result, params)                        \
    x.name = reinterpret_cast<decltype(x.name)>(                 \
        reinterpret_cast<void*>(GetProcAddress(module, #name))); \
    if (x.name == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(#name);
    ATS_PLUGIN_EXPORTS(ATS_RESOLVE)
#undef ATS_RESOLVE
    return missing;
}

}  // namespace ats::binding
