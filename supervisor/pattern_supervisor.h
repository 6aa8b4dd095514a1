// PatternSupervisor: rollback and speed-ceiling supervision.
//
// Demands the emergency brake when the train rolls more than 6 km/h against the
// reverser, and full service braking above the speed ceiling or when the braking
// curve reaches one of its distance registers. Its demands are two latches that
// the frame cycle turns into the brake output; key 3 releases the emergency
// latch with the brake handle at the emergency notch and the service latch with
// it at the ATS notch or beyond, and every beacon of types 0 to 7 (and
// Initialize) resets the unit.
//
// The braking-curve registers: stopDistance counts down to a stop point and
// speedPointDistance to a speed-restriction point where targetSpeed must be
// reached. No beacon and no other operation loads them with a target: only
// reset() and the per-frame countdown change the two distances, only reset()
// sets speedCeiling, and targetSpeed stays 0. So:
// - the stop-point check does not fire while the clock runs forwards: reset()
//   leaves stopDistance at the "no stop point" value and the countdown only
//   lowers it. A clock that runs backwards raises it, and can fire it;
// - the speed-point check fires after about 2000 km without a reset: the first
//   moving frame after reset() takes speedPointDistance below 0, which restarts
//   it at 2 000 000 m, and full service braking comes once the braking curve
//   reaches what is left. Its release speed is below zero, so it never lets go
//   by itself: key 3 or a reset releases it. A clock that runs backwards
//   raises the register from 0 and can fire it at once.
// On a line with beacons of types 0 to 7, then, the unit brakes for the
// ceiling and the rollback alone.
#pragma once

#include <cstdint>

#include "ground/brake_cause.h"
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

    // Which of the unit's checks holds a latch, read from the latches and
    // the release speed that each service check sets as it latches (the stop
    // point 0, the speed point targetSpeed - releaseMargin, the ceiling
    // speedCeiling - releaseMargin; none of the three changes while the
    // latch holds). The rollback's emergency latch first, as the frame
    // cycle's brake output reads them; None with neither latch.
    BrakeCause brakeCause() const {
        if (emergencyLatch) return BrakeCause::Rollback;
        if (!serviceLatch) return BrakeCause::None;
        const bool ceiling = releaseSpeed == speedCeiling - releaseMargin;
        const bool speedPoint = releaseSpeed == targetSpeed - releaseMargin;
        if (ceiling && speedPoint) return BrakeCause::SpeedPointOrCeiling;
        if (ceiling) return BrakeCause::Ceiling;
        return speedPoint ? BrakeCause::SpeedPoint : BrakeCause::StopPoint;
    }

    static constexpr std::int32_t releaseMargin = 5;  // km/h under a limit where the brake lets go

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
