// Arithmetic on host values with a defined result for every input.
//
// The host's clock is a signed 32-bit millisecond count that may jump and wrap;
// clock sums and differences wrap as two's complement instead of overflowing.
// The shared motion formulas live here too, so the supervisor and the alarm
// integrate travel identically.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace ats {

constexpr std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrappingSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The host's clock at a moment of a longer timeline: its low 32 bits, as two's
// complement (the clock wraps where the timeline does not).
constexpr std::int32_t wrappedClock(std::int64_t timeline) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(timeline)));
}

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
