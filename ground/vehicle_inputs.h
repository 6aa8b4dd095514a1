// VehicleInputs: what the host has last reported about the train.
//
// One set per loaded plug-in. Only the host operations write it; the units read
// it through the pointers that Load() hands them, so every event between two
// frames sees the clock and speed of the last frame (a speed of 0 after
// Initialize, which sets it so).
#pragma once

#include <cstdint>

#include "binding/interface/plugin_interface.h"
#include "ground/arithmetic.h"

namespace ats {

struct VehicleInputs {
    std::int32_t time = 0;       // ms, clock of the most recent frame
    std::int32_t deltaTime = 0;  // ms, time minus the clock of the frame before
    float speed = 0.0f;          // km/h, negative when moving backwards
    std::int32_t brakeNotch = 0;
    std::int32_t powerNotch = 0;
    std::int32_t reverser = 0;  // 0 neutral, the sign gives the direction
    std::int32_t serviceNotches = 0;
    std::int32_t emergencyNotch = 0;
    bool doorsClosed = false;
};

// The emergency notch is the one after the last service notch (the
// interface's rule).
using binding::emergencyNotchFor;

}  // namespace ats
