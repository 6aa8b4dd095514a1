// The cab layout: which unit field the frame cycle hands to which entry of the
// host's panel and sound arrays, and what each entry shows a person.
//
// This is the one description of the layout. The frame cycle copies through
// these tables; the replacement host's log, trace and chart and the tests take
// their slot numbers and words from them.
#pragma once

#include <array>
#include <cstdint>

#include "alarm/stop_approach_alarm.h"
#include "ats/timed_check_ats.h"

namespace ats::cab {

// How a panel value reads.
enum class Shows {
    Lamp,            // 0 dark, 1 lit
    Number,          // the value itself
    TimedIndicator,  // -1 on, 0 off
    Switch,          // 0 off, 1 on
    Ammeter,         // amperes, truncated toward zero
    Sound,           // a sound command
};

struct SlotInfo {
    int index;  // in the host's array
    Shows shows;
    const char* name;    // in the event log and the chart
    const char* column;  // in the CSV trace, after "panelN_" or "soundN_"
};

template <class Unit, class Field = std::int32_t>
struct Slot {
    SlotInfo info;
    Field Unit::*field;
};

inline constexpr Slot<TimedCheckAts> panelSlots[] = {
    {{0, Shows::Lamp, "ATS normal lamp", "normal_lamp"}, &TimedCheckAts::normalLamp},
    {{1, Shows::Lamp, "ATS warning lamp", "warning_lamp"}, &TimedCheckAts::warningLamp},
    {{2, Shows::Lamp, "brake-off lamp", "brake_off_lamp"}, &TimedCheckAts::brakeOffLamp},
    {{3, Shows::Lamp, "ATS brake lamp", "brake_lamp"}, &TimedCheckAts::brakeLamp},
    {{4, Shows::Number, "selector", "selector"}, &TimedCheckAts::selector},
    {{5, Shows::TimedIndicator, "timed indicator", "timed_indicator"},
     &TimedCheckAts::timedIndicator},
    {{6, Shows::Switch, "switch A", "switch_a"}, &TimedCheckAts::switchA},
    {{7, Shows::Switch, "switch B", "switch_b"}, &TimedCheckAts::switchB},
    {{8, Shows::Switch, "switch C", "switch_c"}, &TimedCheckAts::switchC},
    {{9, Shows::Switch, "switch D", "switch_d"}, &TimedCheckAts::switchD},
};
// A float, converted to int32 on its way to the panel.
inline constexpr Slot<TimedCheckAts, float> ammeterSlot = {
    {10, Shows::Ammeter, "ammeter", "ammeter"}, &TimedCheckAts::ammeter};

inline constexpr Slot<TimedCheckAts> timedCheckSoundSlots[] = {
    {{0, Shows::Sound, "brake alarm", "brake_alarm"}, &TimedCheckAts::brakeAlarm},
    {{1, Shows::Sound, "warning bell", "warning_bell"}, &TimedCheckAts::warningBell},
    {{2, Shows::Sound, "chime A", "chime_a"}, &TimedCheckAts::chimeA},
    {{3, Shows::Sound, "chime B", "chime_b"}, &TimedCheckAts::chimeB},
};
inline constexpr Slot<StopApproachAlarm> alarmSoundSlots[] = {
    {{6, Shows::Sound, "stop-approach alarm", "approach_alarm"}, &StopApproachAlarm::loopOutput},
    {{7, Shows::Sound, "stop-approach chime", "approach_chime"}, &StopApproachAlarm::onceOutput},
};

namespace detail {
template <class Table>
constexpr int end(const Table& table, int from) {
    for (const auto& slot : table) from = slot.info.index + 1 > from ? slot.info.index + 1 : from;
    return from;
}
}  // namespace detail

// The host's arrays must hold at least this many entries: 11 and 8.
inline constexpr int panelSize = detail::end(panelSlots, ammeterSlot.info.index + 1);
inline constexpr int soundSize = detail::end(alarmSoundSlots, detail::end(timedCheckSoundSlots, 0));

// Every written entry by its index; null for an entry the plug-in leaves alone.
inline constexpr auto panelByIndex = [] {
    std::array<const SlotInfo*, panelSize> byIndex{};
    for (const auto& slot : panelSlots) byIndex[slot.info.index] = &slot.info;
    byIndex[ammeterSlot.info.index] = &ammeterSlot.info;
    return byIndex;
}();
inline constexpr auto soundByIndex = [] {
    std::array<const SlotInfo*, soundSize> byIndex{};
    for (const auto& slot : timedCheckSoundSlots) byIndex[slot.info.index] = &slot.info;
    for (const auto& slot : alarmSoundSlots) byIndex[slot.info.index] = &slot.info;
    return byIndex;
}();

}  // namespace ats::cab
