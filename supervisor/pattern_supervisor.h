// PatternSupervisor: rollback and speed-ceiling supervision.
//
// Demands the emergency brake when the train rolls more than 6 km/h against the
// reverser, and full service braking above the speed ceiling or when the braking
// curve reaches one of its distance registers. Its demands are two latches that
// the frame cycle turns into the brake output; key 3 releases them, and every
// beacon of types 0 to 7 resets the unit.
//
// The braking-curve registers: stopDistance counts down to a stop point and
// speedPointDistance to a speed-restriction point where targetSpeed must be
// reached. No beacon and no other operation loads them with a target: only
// reset() and the per-frame countdown change the two distances, only reset()
// sets speedCeiling, and targetSpeed stays 0. With the reset values the
// stop-point check never fires and the speed-point check cannot, so in practice
// the unit brakes for the ceiling and the rollback alone.
#pragma once

#include <cstdint>

#include "ground/vehicle_inputs.h"

namespace ats {

class PatternSupervisor {
  public:
    constexpr PatternSupervisor() = default;
    virtual ~PatternSupervisor() = default;

    void wire(const VehicleInputs& inputs);
    void reset();
    void release();  // key 3
    void frameUpdate();

    float stopDistance = 0.0f;        // m left to a stop point; reset() sets -75 (none)
    float speedPointDistance = 0.0f;  // m left to a speed-restriction point; reset() sets 0
    std::int32_t releaseSpeed = 0;    // km/h below which the service latch lets go
    std::int32_t targetSpeed = 0;     // km/h at the speed-restriction point; never loaded
    std::int32_t speedCeiling = 0;    // km/h, highest permitted speed; reset() sets 370
    const float* speed = nullptr;
    const std::int32_t* deltaTime = nullptr;
    const std::int32_t* brakeNotch = nullptr;
    const std::int32_t* reverser = nullptr;
    std::int32_t emergencyNotch = 0;
    std::int32_t atsNotch = 0;
    bool serviceLatch = false;
    bool emergencyLatch = false;

  private:
    void applyService(std::int32_t speed);
    void applyEmergency();
};

}  // namespace ats
