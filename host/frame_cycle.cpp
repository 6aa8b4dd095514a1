// The frame cycle: clock and speed, the unit updates in their fixed order, the
// handle arbitration and the panel and sound slot tables.
#include "host/arithmetic.h"
#include "host/plugin.h"

namespace ats {

namespace {

template <class Unit>
struct Slot {
    int index;
    std::int32_t Unit::*field;
};

// Panel slot 10, the ammeter, is a float and is converted on its own.
constexpr Slot<TimedCheckAts> panelSlots[] = {
    {0, &TimedCheckAts::normalLamp},   {1, &TimedCheckAts::warningLamp},
    {2, &TimedCheckAts::brakeOffLamp}, {3, &TimedCheckAts::brakeLamp},
    {4, &TimedCheckAts::selector},     {5, &TimedCheckAts::timedIndicator},
    {6, &TimedCheckAts::switchA},      {7, &TimedCheckAts::switchB},
    {8, &TimedCheckAts::switchC},      {9, &TimedCheckAts::switchD},
};
constexpr int ammeterSlot = 10;

constexpr Slot<TimedCheckAts> timedCheckSoundSlots[] = {
    {0, &TimedCheckAts::brakeAlarm},
    {1, &TimedCheckAts::warningBell},
    {2, &TimedCheckAts::chimeA},
    {3, &TimedCheckAts::chimeB},
};

constexpr Slot<StopApproachAlarm> alarmSoundSlots[] = {
    {6, &StopApproachAlarm::loopOutput},
    {7, &StopApproachAlarm::onceOutput},
};

}  // namespace

HandleOutputs Plugin::Elapse(float speed, std::int32_t clock, std::int32_t* panel,
                             std::int32_t* sound) {
    inputs_.deltaTime = wrappingSub(clock, inputs_.time);
    inputs_.time = clock;
    inputs_.speed = speed;

    timedCheck_.frameUpdate();
    supervisor_.frameUpdate();
    alarm_.frameUpdate();

    outputs_.brake = brakeOutput();
    outputs_.reverser = inputs_.doorsClosed ? inputs_.reverser : 0;
    outputs_.power = inputs_.powerNotch;

    writeSlots(panel, sound);
    return outputs_;
}

std::int32_t Plugin::brakeOutput() const {
    if (timedCheck_.emergencyLatch || supervisor_.emergencyLatch) return inputs_.emergencyNotch;
    if (supervisor_.serviceLatch && inputs_.brakeNotch != inputs_.emergencyNotch) {
        return inputs_.serviceNotches;
    }
    return inputs_.brakeNotch;
}

void Plugin::writeSlots(std::int32_t* panel, std::int32_t* sound) const {
    for (const auto& slot : panelSlots) panel[slot.index] = timedCheck_.*slot.field;
    panel[ammeterSlot] = truncateToInt32(timedCheck_.ammeter);
    for (const auto& slot : timedCheckSoundSlots) sound[slot.index] = timedCheck_.*slot.field;
    for (const auto& slot : alarmSoundSlots) sound[slot.index] = alarm_.*slot.field;
}

}  // namespace ats
