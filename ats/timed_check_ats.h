// TimedCheckAts: the beacon-pair timed speed check and the cab equipment.
//
// A beacon arms a timing window and a second beacon checks it: reaching the
// check before the window has run out latches the emergency brake and loops the
// brake alarm, reaching it later rings the warning bell. The same unit carries
// the cab controls (selector, toggle switches, timed indicator, chimes) and the
// ammeter. Outputs are fields that only the operation changing them writes; the
// frame cycle copies them to the host's panel and sound slots.
#pragma once

#include <cstdint>

#include "ground/vehicle_inputs.h"

namespace ats {

enum AtsState : std::int32_t {
    Normal = 0,
    Warning = 1,
    Braking = 2,
    TimingA = 4,
    TimingB = 5,
    TimingC = 6,
    TimingD = 7,
};

class TimedCheckAts {
  public:
    constexpr TimedCheckAts() = default;
    virtual ~TimedCheckAts() = default;

    void wire(const VehicleInputs& inputs);

    // Timed check.
    void reset();
    void acknowledge();          // key 0 pressed
    void requestWarning();       // key 1 pressed
    void releaseWarningLatch();  // key 0 released
    void onBrakeChanged();
    void resetEmergency();  // key 3
    void cutOut();          // beacon type 6 or 7
    void armFirst(std::int32_t signal);
    void armSecond(std::int32_t signal);
    void check(AtsState expected);

    // Cab controls.
    void selectorUp();
    void selectorDown();
    void toggleSwitchA();
    void toggleSwitchB();
    void toggleSwitchC();
    void toggleSwitchD();
    void toggleTimedIndicator();
    void ringChimeA();
    void ringChimeB();

    void frameUpdate();

    std::int32_t state = Normal;
    std::int32_t deadline = 0;
    bool warningLatch = false;
    std::int32_t timedIndicatorOn = 0;
    std::int32_t timedIndicatorDeadline = 0;
    const std::int32_t* time = nullptr;
    const std::int32_t* brakeNotch = nullptr;
    const std::int32_t* powerNotch = nullptr;
    const std::int32_t* reverser = nullptr;
    const float* speed = nullptr;
    std::int32_t emergencyNotch = 0;
    bool emergencyLatch = false;
    std::int32_t brakeAlarm = 0;
    std::int32_t warningBell = 0;
    std::int32_t warningLamp = 0;
    std::int32_t normalLamp = 0;
    std::int32_t brakeLamp = 0;
    std::int32_t brakeOffLamp = 0;
    std::int32_t chimeA = 0;
    std::int32_t chimeB = 0;
    std::int32_t selector = 0;
    std::int32_t timedIndicator = 0;
    std::int32_t switchA = 0;
    std::int32_t switchB = 0;
    std::int32_t switchC = 0;
    std::int32_t switchD = 0;
    float ammeter = 0.0f;
    // A chime press that no frame has handed to the host yet.
    bool chimeAPending = false;
    bool chimeBPending = false;

  private:
    void enterWarning();
    void enterBraking();
    void updateTimedIndicator();
    void updateAmmeter();
    void settleChimes();
};

}  // namespace ats
