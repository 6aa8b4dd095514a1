// StopApproachAlarm: warns of a stopping point ahead.
//
// A type 8 beacon gives the distance to the point; its sign chooses a looped
// alarm (loopOutput) or a single chime (onceOutput). The alarm fires once per
// beacon, when the braking distance plus 50 m reaches the point, and not once
// the point is passed. The looped alarm turns quiet once the driver brakes to
// the ATS notch and stops when the doors open, when the next type 8 beacon
// arrives (which arms the alarm afresh: a beacon of any other type leaves it
// sounding) or when Initialize resets the unit. The cab layout (host/cab_layout.h) gives the two
// outputs their sound entries.
#pragma once

#include <cstdint>

#include "ground/vehicle_inputs.h"

namespace ats {

class StopApproachAlarm {
  public:
    constexpr StopApproachAlarm() = default;
    virtual ~StopApproachAlarm() = default;

    void wire(const VehicleInputs& inputs);
    void reset();
    void arm(std::int32_t optional);  // beacon type 8
    void onBrakeChanged();
    void onDoorOpen();
    void frameUpdate();

    float remaining = 0.0f;  // m
    bool fired = false;
    bool loudMode = false;
    std::int32_t loopCommand = 0;
    std::int32_t onceCommand = 0;
    const float* speed = nullptr;
    const std::int32_t* deltaTime = nullptr;
    const std::int32_t* brakeNotch = nullptr;
    std::int32_t loopOutput = 0;  // the looped alarm's command this frame
    std::int32_t onceOutput = 0;  // the chime's command this frame
    std::int32_t atsNotch = 0;
};

}  // namespace ats
