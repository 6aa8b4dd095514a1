// The train model (train.h): a frame's motion from the handles.
#include "simhost/run/train.h"

#include <algorithm>
#include <cmath>

namespace simhost {

namespace {
constexpr double gravity = 9.80665;  // m/s²
}

double Train::drive(const HandleOutputs& h) const {
    double traction = 0.0;
    const auto notches = static_cast<std::int32_t>(vehicle_.acceleration.size());
    if (h.reverser != 0 && h.brake == 0 && h.power >= 1) {
        traction = vehicle_.acceleration[static_cast<std::size_t>(std::min(h.power, notches) - 1)];
        if (h.reverser < 0) traction = -traction;
    }
    // Uphill slows a train moving forwards: km/h/s from m/s².
    const double slope = -vehicle_.gradient / 1000.0 * gravity * 3.6;
    return traction + slope;
}

double Train::braking(const HandleOutputs& h) const {
    if (h.brake <= 0) return 0.0;
    if (h.brake > vehicle_.serviceNotches) return vehicle_.emergencyDeceleration;
    return vehicle_.deceleration[static_cast<std::size_t>(h.brake - 1)];
}

void Train::move(const HandleOutputs& h, int dtMs) {
    const double dt = dtMs / 1000.0;
    const double before = speed_;
    double after = before + drive(h) * dt;
    // The brake works against the motion and never reverses it; a standing
    // train stays put while the brake holds more than the drive.
    const double brake = braking(h) * dt;
    if (after > 0.0) {
        after = std::max(0.0, after - brake);
    } else if (after < 0.0) {
        after = std::min(0.0, after + brake);
    }
    if (before == 0.0 && std::fabs(drive(h) * dt) <= brake) after = 0.0;
    speed_ = after;
    position_ += (before + after) / 2.0 * dt / 3.6;
}

}  // namespace simhost
