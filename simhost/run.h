// The closed-loop run: the host's side of a scenario, frame after frame.
//
// Each frame advances the clock, moves the train with the handle outputs of
// the frame before, delivers the driver's due actions and the beacons the
// train's front has passed, calls Elapse, and checks the expectations due.
// What happens is reported to a RunListener.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "simhost/plugin_port.h"
#include "simhost/scenario.h"

namespace simhost {

struct FrameRecord {
    std::int64_t index = 0;
    std::int32_t clock = 0;
    double position = 0.0;
    double speed = 0.0;
    std::int32_t driverBrake = 0;
    HandleOutputs handles;
    std::array<std::int32_t, panelSlots> panel{};
    std::array<std::int32_t, soundSlots> sound{};
};

struct Failure {
    int line = 0;  // of the expectation in the scenario
    std::string what;
};

class RunListener {
  public:
    virtual ~RunListener() = default;
    // A host event (a beacon passed, a driver action), before the frame's Elapse.
    virtual void onEvent(const FrameRecord& /*at*/, const std::string& /*what*/) {}
    virtual void onFrame(const FrameRecord& /*frame*/) {}
    virtual void onFailure(const FrameRecord& /*at*/, const Failure& /*failure*/) {}
};

struct RunResult {
    std::int64_t frames = 0;
    std::int32_t endClock = 0;
    double endPosition = 0.0;
    int expectationsChecked = 0;
    std::vector<Failure> failures;
};

RunResult runScenario(const Scenario& scenario, PluginPort& plugin, RunListener& listener);

// How a check is described in messages: "brake", "panel 3", "sound 0".
std::string describeOutput(const Check& check);
std::string describeSound(std::int32_t command);

}  // namespace simhost
