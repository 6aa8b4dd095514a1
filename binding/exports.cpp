// The sixteen DLL exports: stdcall, undecorated names (the definition file is
// generated from the export list), each a call into the host-independent
// plug-in (plugin_calls.h).
#include <windows.h>

#include "binding/forwarding.h"
#include "binding/plugin_calls.h"
#include "host/plugin_with_units.h"

namespace {

// The module's one plug-in, ready before any export can run.
ATS_PLUGIN_WITH_UNITS;
ats::binding::PluginCalls calls{plugin};

}  // namespace

using ats::binding::BeaconData;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

#define ATS_FORWARD_TARGET calls
ATS_PLUGIN_EXPORTS(ATS_FORWARD_EXPORT)
