#include "supervisor/pattern_supervisor.h"

#include <cmath>

#include "host/arithmetic.h"

namespace ats {

void PatternSupervisor::wire(const VehicleInputs& inputs) {
    speed = &inputs.speed;
    deltaTime = &inputs.deltaTime;
    brakeNotch = &inputs.brakeNotch;
    reverser = &inputs.reverser;
}

void PatternSupervisor::reset() {
    stopDistance = -75.0f;
    speedPointDistance = 0.0f;
    speedCeiling = 370;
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
    if (speedPointDistance < 0.0f) speedPointDistance = 2000000.0f;

    if (static_cast<float>(*reverser) * *speed < -6.0f) applyEmergency();

    const float p = brakingDistance(a);
    const float target = static_cast<float>(targetSpeed);
    const float q = (a * a - target * target) / 19.5f;

    if (serviceLatch &&
        (static_cast<float>(releaseSpeed) > a || (stopDistance - 50.0f > p && releaseSpeed <= 0))) {
        serviceLatch = false;
    }

    if (serviceLatch || emergencyLatch) return;
    if (p >= stopDistance && a >= 16.0f && stopDistance > -75.0f) applyService(0);
    if (q >= speedPointDistance && speedPointDistance > 0.0f) applyService(targetSpeed - 5);
    if (a >= static_cast<float>(speedCeiling + 1)) applyService(speedCeiling - 5);
}

}  // namespace ats
