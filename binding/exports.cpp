// The sixteen DLL exports: stdcall, undecorated names (the definition file is
// generated from export_list.h), each a call into the host-independent
// plug-in (plugin_calls.h).
#include <windows.h>

#include "binding/forwarding.h"
#include "binding/plugin_calls.h"

namespace {

// Constructed in this order when the module loads, before any export can run.
ats::TimedCheckAts timedCheckAts;
ats::PatternSupervisor patternSupervisor;
ats::StopApproachAlarm stopApproachAlarm;
ats::Plugin plugin{timedCheckAts, patternSupervisor, stopApproachAlarm};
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
