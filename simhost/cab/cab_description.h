// A cab description: what the host's panel and sound arrays mean for one
// plug-in, as its author writes it (cab_file.h reads and writes it as TOML).
//
// It gives the sizes of the host's two arrays and, for each entry the author
// cares about, a name and what it shows: a lamp, a number with its unit, a
// dial with its range, a switch, a digit, or a sound with words for its
// commands; and, where wanted, names for the vehicle's notches. Every output
// of a run (the log, the CSV trace, the chart, the page, a replay's report)
// and the validator's findings speak of the cab through it. Our own ATS's
// description is made from its cab layout (atsCab()); a plug-in run without
// one gets neutralCab(): every entry by number, and no word of ours.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "binding/interface/plugin_interface.h"

namespace simhost {

enum class SlotKind { Lamp, Number, Dial, Switch, Digit, Sound };

struct CabSlot {
    int index = 0;  // in the host's array
    SlotKind kind = SlotKind::Number;
    std::string name;    // in the log, the chart, the page and messages
    std::string column;  // in the CSV trace, after "panelN_" or "soundN_"; may be empty
    std::string group;   // the page's group it is drawn in
    std::string unit;    // of a number, a digit or a dial
    std::string colour;  // of a lamp, "#rrggbb"; empty for the page's own
    double min = 0.0;    // a dial's range
    double max = 0.0;
    // A lamp or a switch: the value that lights it or turns it on; by
    // default any value but 0.
    std::optional<std::int32_t> on;
    // What the log says of a value (a sound's command, a lamp's state), in
    // place of the kind's own words.
    std::map<std::int32_t, std::string> words;
    bool quiet = false;  // its changes are logged only with --verbose
    // A sound's file, which a live drive's page plays as the slot's command
    // says: as written, relative to the description's folder.
    std::string file;

    bool operator==(const CabSlot&) const = default;
};

struct CabDescription {
    std::string name;    // whose cab it is, for headings; empty when neutral
    std::string source;  // the file it was read from, or how it was made
    int panelEntries = ats::binding::simulatorEntries;
    int soundEntries = ats::binding::simulatorEntries;
    std::vector<CabSlot> panel;  // by index, each index once
    std::vector<CabSlot> sound;
    // Names for the notches of the brake (0 released, then each service
    // notch, then the emergency notch) and of the power handle; by number
    // where none is given.
    std::vector<std::string> brakeNotches;
    std::vector<std::string> powerNotches;
    // Neutral: nothing is described, and every entry the plug-in writes is
    // shown by its number.
    bool neutral = false;
    // The keyboard keys (KeyboardEvent.code names) that press the plug-in's
    // keys on a live drive's page, by plug-in key; the others keep
    // defaultKeyCodes'.
    std::map<int, std::string> keys;
    // What each plug-in key does, in a few words ("reset"), for a live
    // drive's page, by plug-in key; a key not given is shown by its number.
    std::map<int, std::string> keyMeanings;
    // The folder that relative file names are read from: the description's
    // own, or its scenario's.
    std::string folder;

    const CabSlot* panelSlot(int index) const;
    const CabSlot* soundSlot(int index) const;
    const CabSlot* slot(bool panel, int index) const {
        return panel ? panelSlot(index) : soundSlot(index);
    }

    bool operator==(const CabDescription&) const = default;
};

// The keyboard key that presses each plug-in key on a live drive's page
// unless the description says another.
extern const char* const defaultKeyCodes[ats::binding::pluginKeyCount];
// The keyboard keys the page keeps for the driver's handles, the doors and
// the horn, none of which a plug-in key may take: its code, and the input
// it gives in words, for the page and for messages.
struct DriverKey {
    const char* code;
    const char* does;
};
extern const DriverKey driverKeys[13];
// The keyboard key of a plug-in key, the description's or the default.
std::string keyCode(const CabDescription& cab, int key);
// A sound slot's file as a path, resolved from the description's folder;
// empty when the slot names none. A page is served files of at most
// maxSoundBytes.
inline constexpr std::uintmax_t maxSoundBytes = 64u << 20;
std::string soundFilePath(const CabDescription& cab, const CabSlot& slot);

// Our ATS's own cab, from its cab layout; the arrays as this project's hosts
// hand them over.
const CabDescription& atsCab();
// No word of any plug-in: a simulator's arrays (ats::binding::
// simulatorEntries), every entry by number.
const CabDescription& neutralCab();

// "panel 20 (stop lamp)" or "panel 20"; "sound 3 (bell)" or "sound 3".
std::string entryName(const CabDescription& cab, bool panel, int index);
// A value in the words of its slot: "lit", "on", "-24 A", "3"; a sound's
// command as a change: "plays once", "loops"; for an entry the description
// leaves alone, "is 1" (a panel value) or the sound's change.
std::string valueWords(const CabDescription& cab, bool panel, int index, std::int32_t value);
// "8", or the notch's name where the description gives one.
std::string brakeNotchName(const CabDescription& cab, std::int32_t notch);
std::string powerNotchName(const CabDescription& cab, std::int32_t notch);
// Whether a lamp or switch shows lit or on at this value.
bool isOn(const CabSlot& slot, std::int32_t value);
// "lamp", "number", "dial", "switch", "digit", "sound": the names a
// description file uses, and the page's.
const char* kindName(SlotKind kind);
std::optional<SlotKind> kindByName(const std::string& name);

}  // namespace simhost
