// The cab layout: which unit field the frame cycle hands to which entry of the
// host's panel and sound arrays, and what each entry shows a person.
//
// This is the one description of the layout. The frame cycle copies through
// these tables, and the tests name each entry they read by its name here. The
// replacement host makes our ATS's cab description from them
// (simhost/cab/cab_description.h, atsCab()); its outputs (the log, the trace,
// the chart and the cab page) take their slot numbers and words from that
// description, as they do for any plug-in's.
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

// Each entry the plug-in writes, by name: its index in the host's array.
namespace panel {
inline constexpr int normalLamp = 0;
inline constexpr int warningLamp = 1;
inline constexpr int brakeOffLamp = 2;
inline constexpr int brakeLamp = 3;
inline constexpr int selector = 4;
inline constexpr int timedIndicator = 5;
inline constexpr int switchA = 6;
inline constexpr int switchB = 7;
inline constexpr int switchC = 8;
inline constexpr int switchD = 9;
inline constexpr int ammeter = 10;
}  // namespace panel
namespace sound {
inline constexpr int brakeAlarm = 0;
inline constexpr int warningBell = 1;
inline constexpr int chimeA = 2;
inline constexpr int chimeB = 3;
inline constexpr int approachAlarm = 6;
inline constexpr int approachChime = 7;
}  // namespace sound

inline constexpr Slot<TimedCheckAts> panelSlots[] = {
    {{panel::normalLamp, Shows::Lamp, "ATS normal lamp", "normal_lamp"},
     &TimedCheckAts::normalLamp},
    {{panel::warningLamp, Shows::Lamp, "ATS warning lamp", "warning_lamp"},
     &TimedCheckAts::warningLamp},
    {{panel::brakeOffLamp, Shows::Lamp, "brake-off lamp", "brake_off_lamp"},
     &TimedCheckAts::brakeOffLamp},
    {{panel::brakeLamp, Shows::Lamp, "ATS brake lamp", "brake_lamp"}, &TimedCheckAts::brakeLamp},
    {{panel::selector, Shows::Number, "selector", "selector"}, &TimedCheckAts::selector},
    {{panel::timedIndicator, Shows::TimedIndicator, "timed indicator", "timed_indicator"},
     &TimedCheckAts::timedIndicator},
    {{panel::switchA, Shows::Switch, "switch A", "switch_a"}, &TimedCheckAts::switchA},
    {{panel::switchB, Shows::Switch, "switch B", "switch_b"}, &TimedCheckAts::switchB},
    {{panel::switchC, Shows::Switch, "switch C", "switch_c"}, &TimedCheckAts::switchC},
    {{panel::switchD, Shows::Switch, "switch D", "switch_d"}, &TimedCheckAts::switchD},
};
// A float, converted to int32 on its way to the panel.
inline constexpr Slot<TimedCheckAts, float> ammeterSlot = {
    {panel::ammeter, Shows::Ammeter, "ammeter", "ammeter"}, &TimedCheckAts::ammeter};

inline constexpr Slot<TimedCheckAts> timedCheckSoundSlots[] = {
    {{sound::brakeAlarm, Shows::Sound, "brake alarm", "brake_alarm"}, &TimedCheckAts::brakeAlarm},
    {{sound::warningBell, Shows::Sound, "warning bell", "warning_bell"},
     &TimedCheckAts::warningBell},
    {{sound::chimeA, Shows::Sound, "chime A", "chime_a"}, &TimedCheckAts::chimeA},
    {{sound::chimeB, Shows::Sound, "chime B", "chime_b"}, &TimedCheckAts::chimeB},
};
inline constexpr Slot<StopApproachAlarm> alarmSoundSlots[] = {
    {{sound::approachAlarm, Shows::Sound, "stop-approach alarm", "approach_alarm"},
     &StopApproachAlarm::loopOutput},
    {{sound::approachChime, Shows::Sound, "stop-approach chime", "approach_chime"},
     &StopApproachAlarm::onceOutput},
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
