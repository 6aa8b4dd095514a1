// The sixteen exports as a caller of the DLL sees them: one function pointer
// each, resolved by name from a loaded module. For the programs that host the
// DLL: the Windows test host, the recorder and the replacement host's Windows
// helper.
#pragma once

#include <windows.h>

#include <string>
#include <tuple>

#include "binding/interface/plugin_interface.h"

namespace ats::loading {

using binding::BeaconData;
using binding::Call;
using binding::callName;
using binding::Handles;
using binding::VehicleSpec;
using binding::VehicleState;

struct PluginExports {
#define ATS_EXPORT_POINTER(name, result, params, args) result(__stdcall* name) params;
    ATS_PLUGIN_EXPORTS(ATS_EXPORT_POINTER)
#undef ATS_EXPORT_POINTER
};

// Resolves every export of `module` into `x`; returns the names it did not
// find, separated by ", " (empty when all sixteen are there).
inline std::string resolveExports(HMODULE module, PluginExports& x) {
    std::string missing;
#define ATS_RESOLVE(name, result, params, args)                                        \
    x.name = reinterpret_cast<decltype(x.name)>(                                       \
        reinterpret_cast<void*>(GetProcAddress(module, callName(Call::name).data()))); \
    if (x.name == nullptr) missing.append(missing.empty() ? "" : ", ").append(callName(Call::name));
    ATS_PLUGIN_EXPORTS(ATS_RESOLVE)
#undef ATS_RESOLVE
    return missing;
}

// The parameter and result types of an export, from its pointer's type.
template <class F>
struct ExportSignature;
template <class R, class... A>
struct ExportSignature<R(__stdcall*)(A...)> {
    using Result = R;
    using Arguments = std::tuple<A...>;
};

}  // namespace ats::loading
