// Train: the replacement host's simple train model.
//
// Constant acceleration per power notch (only with the reverser set and the
// brake released), constant deceleration per brake notch and for the emergency
// notch, and a constant gradient. It moves with the handle outputs the plug-in
// returned, so an ATS brake really stops it.
#pragma once

#include "simhost/port/plugin_port.h"
#include "simhost/scenario/scenario.h"

namespace simhost {

class Train {
  public:
    Train(const Vehicle& vehicle, double position, double speed)
        : vehicle_(vehicle), position_(position), speed_(speed) {}

    // Advances dtMs milliseconds under the given handle outputs.
    void move(const HandleOutputs& handles, int dtMs);

    double position() const { return position_; }  // m
    double speed() const { return speed_; }        // km/h, negative backwards

    // km/h/s from traction and gradient, and the brake's deceleration.
    double drive(const HandleOutputs& handles) const;
    double braking(const HandleOutputs& handles) const;

  private:
    const Vehicle& vehicle_;
    double position_;
    double speed_;
};

}  // namespace simhost
