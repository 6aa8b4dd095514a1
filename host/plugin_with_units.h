// The plug-in with its three units: the one way every host of the core makes
// it, the DLLs as well as the replacement host, the tests, the benchmarks and
// the fuzzer.
//
// ATS_PLUGIN_WITH_UNITS declares, in the scope it is written in, the units
// `timedCheck`, `supervisor` and `alarm` and the Plugin `plugin` that refers
// to them, in that order: the units are constructed before the plug-in and
// outlive it. A DLL writes it at namespace scope, which gives it one plug-in
// for the life of the module, each unit an object of its own of static storage
// duration: constant-initialized, with its own destructor registered, and only
// the Plugin constructed when the module loads. PluginWithUnits holds the same
// four for a host that makes a fresh plug-in for each run or test.
#pragma once

#include "alarm/stop_approach_alarm.h"
#include "ats/timed_check_ats.h"
#include "host/plugin.h"
#include "supervisor/pattern_supervisor.h"

// clang-format off
#define ATS_PLUGIN_WITH_UNITS            \
    ::ats::TimedCheckAts timedCheck;     \
    ::ats::PatternSupervisor supervisor; \
    ::ats::StopApproachAlarm alarm;      \
    ::ats::Plugin plugin{timedCheck, supervisor, alarm}
// clang-format on

namespace ats {

struct PluginWithUnits {
    PluginWithUnits() = default;
    // A copy's plug-in would refer to the units of the original.
    PluginWithUnits(const PluginWithUnits&) = delete;
    PluginWithUnits& operator=(const PluginWithUnits&) = delete;

    ATS_PLUGIN_WITH_UNITS;
};

}  // namespace ats
