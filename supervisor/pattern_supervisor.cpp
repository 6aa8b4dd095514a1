// The pattern supervisor's frame: its registers counted down, then the rollback,
// the stop point, the speed point and the ceiling checked.
#include "supervisor/pattern_supervisor.h"

#include <cmath>

#include "ground/arithmetic.h"

namespace ats {

namespace {
constexpr float noStopPoint = -75.0f;            // stopDistance after reset(): no stop point
constexpr float noSpeedPoint = 2000000.0f;       // m, a speed point passed is pushed this far
constexpr std::int32_t ceilingAfterReset = 370;  // km/h; braking from 371, released below 365
constexpr float stopPointMargin = 50.0f;         // m before the stop point
constexpr float minimumSupervisedSpeed = 16.0f;  // km/h, slower trains are not held to a stop point
constexpr float rollbackLimit = -6.0f;           // km/h against the reverser
}  // namespace

void PatternSupervisor::wire(const VehicleInputs& inputs) {
    speed = &inputs.speed;
    deltaTime = &inputs.deltaTime;
    brakeNotch = &inputs.brakeNotch;
    reverser = &inputs.reverser;
}

void PatternSupervisor::reset() {
    stopDistance = noStopPoint;
    speedPointDistance = 0.0f;
    speedCeiling = ceilingAfterReset;
    serviceLatch = false;
    emergencyLatch = false;
}

void PatternSupervisor::release() {
    if (emergencyLatch && *brakeNotch == emergencyNotch) emergencyLatch = false;
    if (serviceLatch && *brakeNotch >= atsNotch) serviceLatch = false;
}

void PatternSupervisor::applyService(std::int32_t speedLimit) {
    serviceLatch = true;
    releaseSpeed = speedLimit;
}

void PatternSupervisor::applyEmergency() {
    emergencyLatch = true;
}

void PatternSupervisor::frameUpdate() {
    const float a = std::fabs(*speed);
    const float travel = travelled(a, *deltaTime);
    stopDistance -= travel;
    speedPointDistance -= travel;
    if (speedPointDistance < 0.0f) speedPointDistance = noSpeedPoint;

    if (static_cast<float>(*reverser) * *speed < rollbackLimit) applyEmergency();

    const float p = brakingDistance(a);
    const float target = static_cast<float>(targetSpeed);
    const float q = (a * a - target * target) / brakingDivisor;

    if (serviceLatch && (static_cast<float>(releaseSpeed) > a ||
                         (stopDistance - stopPointMargin > p && releaseSpeed <= 0))) {
        serviceLatch = false;
    }

    if (serviceLatch || emergencyLatch) return;
    if (p >= stopDistance && a >= minimumSupervisedSpeed && stopDistance > noStopPoint)
        applyService(0);
    if (q >= speedPointDistance && speedPointDistance > 0.0f)
        applyService(targetSpeed - releaseMargin);
    if (a >= static_cast<float>(speedCeiling + 1)) applyService(speedCeiling - releaseMargin);
}

}  // namespace ats
