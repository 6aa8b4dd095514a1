// The stop-approach alarm: armed by a beacon, counted down each frame, fired
// once against the braking curve.
#include "alarm/stop_approach_alarm.h"

#include <cmath>
#include <cstdlib>

#include "binding/interface/plugin_interface.h"
#include "ground/arithmetic.h"

namespace ats {

void StopApproachAlarm::wire(const VehicleInputs& inputs) {
    speed = &inputs.speed;
    deltaTime = &inputs.deltaTime;
    brakeNotch = &inputs.brakeNotch;
}

void StopApproachAlarm::reset() {
    remaining = 0.0f;
    loopCommand = binding::SoundStop;
    onceCommand = binding::SoundStop;
}

void StopApproachAlarm::arm(std::int32_t optional) {
    loudMode = optional >= 0;
    // Widened first: the magnitude of the most negative int32 does not fit.
    remaining = static_cast<float>(std::llabs(optional)) - 0.5f;
    fired = false;
    loopCommand = binding::SoundStop;
}

void StopApproachAlarm::onBrakeChanged() {
    if (loopCommand == binding::SoundLoop && *brakeNotch >= atsNotch)
        loopCommand = binding::SoundLoopQuiet;
}

void StopApproachAlarm::onDoorOpen() {
    loopCommand = binding::SoundStop;
}

void StopApproachAlarm::frameUpdate() {
    const float a = std::fabs(*speed);
    remaining -= travelled(a, *deltaTime);
    if (remaining - 50.0f <= brakingDistance(a) && remaining > 0.0f && !fired) {
        fired = true;
        if (loudMode) {
            loopCommand = *brakeNotch < atsNotch ? binding::SoundLoop : binding::SoundLoopQuiet;
        } else {
            onceCommand = binding::SoundPlayOnce;
        }
    }
    loopOutput = loopCommand;
    onceOutput = onceCommand;
    onceCommand = binding::SoundContinue;
}

}  // namespace ats
