// The frame cycle: clock and speed, the unit updates in their fixed order, the
// handle arbitration, and the copy of the unit outputs through the cab layout.
#include "ground/arithmetic.h"
#include "host/cab_layout.h"
#include "host/plugin.h"

namespace ats {

binding::Handles Plugin::Elapse(float speed, std::int32_t clock, std::int32_t* panel,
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
    for (const auto& slot : cab::panelSlots) panel[slot.info.index] = timedCheck_.*slot.field;
    panel[cab::ammeterSlot.info.index] = truncateToInt32(timedCheck_.*cab::ammeterSlot.field);
    for (const auto& slot : cab::timedCheckSoundSlots)
        sound[slot.info.index] = timedCheck_.*slot.field;
    for (const auto& slot : cab::alarmSoundSlots) sound[slot.info.index] = alarm_.*slot.field;
}

}  // namespace ats
