// PatternSupervisor: rollback and speed-ceiling supervision.
//
// Demands the emergency brake when the train rolls more than 6 km/h against the
// reverser, and full service braking above the speed ceiling or when the braking
// curve reaches one of its distance registers. Its demands are two latches that
// the frame cycle turns into the brake output; key 3 releases them, and every
// beacon of types 0 to 7 resets the unit.
#pragma once

#include <cstdint>

#include "host/vehicle_inputs.h"

namespace ats {

class PatternSupervisor {
  public:
    constexpr PatternSupervisor() = default;
    virtual ~PatternSupervisor() = default;

    void wire(const VehicleInputs& inputs);
    void reset();
    void release();  // key 3
    void frameUpdate();

    float stopDistance = 0.0f;        // m
    float speedPointDistance = 0.0f;  // m
    std::int32_t releaseSpeed = 0;    // km/h
    std::int32_t targetSpeed = 0;     // km/h
    std::int32_t speedCeiling = 0;    // km/h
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
