// Ammeter: the motor current modelled from speed and the driver's handles.
//
// Under power (notches 1 to 4) the current climbs with speed to the notch's
// peak, holds, then falls to zero; power notch 0 reads zero. Under braking
// (notches 1 to 7, unless switch C is on) it is regenerative, -speed x
// k(notch) above 5 km/h and zero at 5 km/h or less. With the reverser in
// neutral it reads zero whatever the handles. The reading is held: a frame that
// no rule covers keeps the last value.
// Float32 and float64 constants are kept apart on purpose, the results must
// match bit for bit.
#include <cmath>

#include "ats/timed_check_ats.h"

namespace ats {

namespace {

// Power bands of notches 1 to 4: a rises to the peak b1, holds to b2 and falls
// to zero at b3. Lower bounds are exclusive, upper bounds inclusive.
struct PowerBands {
    float b1, b2, b3;
};
constexpr PowerBands powerBands[5] = {
    {}, {2.0f, 3.0f, 11.0f}, {4.0f, 8.0f, 16.0f}, {13.0f, 20.0f, 33.0f}, {25.0f, 35.0f, 60.0f}};

float fallingBand(std::int32_t notch, float a) {
    switch (notch) {
        case 1:
            return static_cast<float>(2.0 - (a - 3.0f) * 0.25);
        case 2:
            return static_cast<float>(4.0 - (a - 8.0f) * 0.5);
        case 3:
            return 13.0f - (a - 20.0f);
        default:
            return 25.0f - (a - 35.0f);
    }
}

// Stores the reading of the band of the power notch that covers a, if any.
void applyPowerBands(std::int32_t notch, float a, float& reading) {
    if (notch < 1 || notch > 4 || !(a > 0.0f)) return;
    const PowerBands& band = powerBands[notch];
    if (a <= band.b1) {
        reading = a;
    } else if (a <= band.b2) {
        reading = band.b1;
    } else if (a <= band.b3) {
        reading = fallingBand(notch, a);
    }
}

constexpr double brakingFactor[8] = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};

}  // namespace

void TimedCheckAts::updateAmmeter() {
    const float a = std::fabs(*speed);
    if (*reverser == 0) {
        ammeter = 0.0f;
        return;
    }
    if (*powerNotch == 0) ammeter = 0.0f;
    applyPowerBands(*powerNotch, a, ammeter);
    if (switchC != 0) return;
    const std::int32_t n = *brakeNotch;
    if (n >= 1 && n <= 7) {
        if (a > 5.0f) {
            ammeter = static_cast<float>(-a * brakingFactor[n]);
        } else if (a >= 0.0f) {
            ammeter = 0.0f;
        }
    }
}

}  // namespace ats
