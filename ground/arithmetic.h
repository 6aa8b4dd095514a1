// Arithmetic on host values with a defined result for every input.
//
// The host's clock is a signed 32-bit millisecond count that may jump and wrap;
// clock sums and differences wrap as two's complement instead of overflowing
// (the interface's wrappingAdd, wrappingSub and wrappedClock, which the units
// use by these names). The shared motion formulas live here too, so the
// supervisor and the alarm integrate travel identically.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "binding/interface/plugin_interface.h"

namespace ats {

using binding::wrappedClock;
using binding::wrappingAdd;
using binding::wrappingSub;

// Float to int32, truncating toward zero; saturates outside the int32 range and
// maps NaN to 0.
constexpr std::int32_t truncateToInt32(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Metres covered in deltaTime milliseconds at absSpeed km/h (float32).
inline float travelled(float absSpeed, std::int32_t deltaTime) {
    return absSpeed / 3600.0f * static_cast<float>(deltaTime);
}

// The braking curve's deceleration, about 2.71 km/h/s, as the squared speed
// it sheds a metre: 19.5 (km/h)^2 a metre. A braking distance in metres is a
// difference of squared speeds in km/h divided by it.
inline constexpr float brakingDivisor = 19.5f;

// Braking distance in metres from absSpeed km/h (float32) to a stop.
inline float brakingDistance(float absSpeed) {
    return absSpeed * absSpeed / brakingDivisor;
}

}  // namespace ats
