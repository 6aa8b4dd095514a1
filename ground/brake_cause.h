// BrakeCause: which of the plug-in's checks holds its brake on, as the units'
// latches record it (Plugin::brakeCause(), PatternSupervisor::brakeCause()).
// A host that wants to say why the plug-in braked asks for it after Elapse;
// the plug-in's own calls never read it.
#pragma once

#include <cstdint>

namespace ats {

enum class BrakeCause : std::uint8_t {
    None,        // no latch holds the brake: the output is the driver's notch
    TimedCheck,  // emergency: a beacon pair passed inside its timing window
    Rollback,    // emergency: rolling back against the reverser
    StopPoint,   // full service: the braking curve reached the stop point
    SpeedPoint,  // full service: the braking curve reached the speed-restriction point
    Ceiling,     // full service: over the speed ceiling
    // Full service before the supervisor's first reset, where the ceiling and
    // the speed point's target are both 0 km/h and the release speed each
    // sets is the same: either check, and the latch cannot tell which.
    SpeedPointOrCeiling,
};

}  // namespace ats
