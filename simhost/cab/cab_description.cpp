// Cab descriptions (cab_description.h): our ATS's and the neutral one, and
// the look-ups every output makes.
#include "simhost/cab/cab_description.h"

#include <algorithm>
#include <filesystem>

#include "host/cab_layout.h"
#include "loading/host_arrays.h"
#include "simhost/text/format.h"
#include "simhost/text/utf8.h"

namespace simhost {

// Indexed by plug-in key: 0 to 9 are the digits, 10 is KeyQ and 15 is KeyY. If pluginKeyCount grew
// without a string added here, the extra entry would be null, and keyCode() cannot build a string
// from that.
const char* const defaultKeyCodes[ats::binding::pluginKeyCount] = {
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7",
    "Digit8", "Digit9", "KeyQ",   "KeyW",   "KeyE",   "KeyR",   "KeyT",   "KeyY"};

// None of these codes is among the defaults above; a change to either table has to keep them
// apart.
const DriverKey driverKeys[13] = {{"ArrowUp", "power: a notch up"},
                                  {"ArrowDown", "power: a notch down"},
                                  {"ArrowRight", "brake: a notch more"},
                                  {"ArrowLeft", "brake: a notch less"},
                                  {"End", "brake: the emergency notch"},
                                  {"Home", "brake: released"},
                                  {"PageUp", "reverser: a step forward"},
                                  {"PageDown", "reverser: a step back"},
                                  {"KeyD", "doors: open, or close"},
                                  {"KeyH", "horn 0"},
                                  {"KeyJ", "horn 1"},
                                  {"KeyK", "horn 2"},
                                  {"Escape", "the page: pause, or go on"}};
static_assert(ats::binding::hornKindCount == 3, "a horn key for each kind of horn");

// The description's own choice wins. Without one, a key outside 0 .. pluginKeyCount - 1 gives an
// empty string instead of reading past the table.
std::string keyCode(const CabDescription& cab, int key) {
    const auto it = cab.keys.find(key);
    if (it != cab.keys.end()) return it->second;
    return key >= 0 && key < ats::binding::pluginKeyCount ? defaultKeyCodes[key] : "";
}

// An absolute file name is used as it stands; a relative one is joined to the folder, so
// "bell.wav" in folder "cabs" becomes bell.wav inside cabs. Whether the file exists is not checked
// here.
std::string soundFilePath(const CabDescription& cab, const CabSlot& slot) {
    if (slot.file.empty()) return {};
    const std::filesystem::path file = filePath(slot.file);
    return utf8Path(file.is_absolute() ? file : filePath(cab.folder) / file);
}

namespace {

// A binary search, so the slots must be in ascending order of index; in an unsorted vector a slot
// could be missed. With slots 2, 5 and 9, looking for 6 stops at 9, which is not equal, and gives
// null. The pointer is into the vector and lasts only until that changes.
const CabSlot* find(const std::vector<CabSlot>& slots, int index) {
    const auto it = std::lower_bound(slots.begin(), slots.end(), index,
                                     [](const CabSlot& s, int i) { return s.index < i; });
    return it != slots.end() && it->index == index ? &*it : nullptr;
}

// A slot of the cab layout as its description says it. (Strings are built
// whole and moved in: GCC 12 warns falsely of overlaps in an assignment of
// a literal to a string here.)
CabSlot fromLayout(const ats::cab::SlotInfo& info) {
    using ats::cab::Shows;
    CabSlot slot;
    slot.index = info.index;
    slot.name = std::string(info.name);
    slot.column = std::string(info.column);
    // The group for every kind that does not set its own below.
    const char* group = "Indicators";
    switch (info.shows) {
        case Shows::Lamp:
            slot.kind = SlotKind::Lamp;
            group = "ATS lamps";
            break;
        case Shows::Number:
            slot.kind = SlotKind::Number;
            break;
        case Shows::TimedIndicator:
            slot.kind = SlotKind::Lamp;
            // Only -1 lights this one, unlike the ATS lamps, where any value but 0 does.
            // valueWords() looks in the words first, so -1 reads "on" and 0 "off"; a value such as
            // 1 has no word and falls through to the lamp's "dark".
            slot.on = -1;
            slot.words = {{-1, std::string("on")}, {0, std::string("off")}};
            break;
        case Shows::Switch:
            slot.kind = SlotKind::Switch;
            break;
        case Shows::Ammeter:
            slot.kind = SlotKind::Dial;
            slot.unit = std::string("A");
            slot.min = -20.0;
            slot.max = 20.0;
            slot.quiet = true;
            break;
        case Shows::Sound:
            slot.kind = SlotKind::Sound;
            group = "Sounds";
            break;
    }
    slot.group = std::string(group);
    return slot;
}

// Our ATS's cab, in the arrays this project's hosts hand over.
static_assert(ats::loading::hostPanelEntries >= ats::cab::panelSize &&
              ats::loading::hostSoundEntries >= ats::cab::soundSize);

// Builds the description in steps: slots first, then colours, which need the slots to be there,
// then the sounds and the keys' meanings.
CabDescription makeAtsCab() {
    CabDescription cab;
    cab.name = std::string("ATS plug-in");
    cab.source = std::string("the ATS plug-in's own cab");
    cab.panelEntries = ats::loading::hostPanelEntries;
    cab.soundEntries = ats::loading::hostSoundEntries;
    // Indexes without a slot are null in the table and are skipped. find() relies on the slots
    // being added in ascending order of index.
    for (const ats::cab::SlotInfo* info : ats::cab::panelByIndex) {
        if (info != nullptr) cab.panel.push_back(fromLayout(*info));
    }
    // The lamps' colours in the cab: normal green, warning amber, brake-off
    // blue, brake red; the timed indicator yellow.
    const std::pair<int, const char*> colours[] = {{ats::cab::panel::normalLamp, "#3ecf6e"},
                                                   {ats::cab::panel::warningLamp, "#f5a623"},
                                                   {ats::cab::panel::brakeOffLamp, "#4aa3ff"},
                                                   {ats::cab::panel::brakeLamp, "#ff4d4d"},
                                                   {ats::cab::panel::timedIndicator, "#ffd84d"}};
    // A colour whose index has no slot changes nothing. The repeated walk over the slots costs
    // little, as atsCab() builds the cab once.
    for (const auto& [index, colour] : colours) {
        for (CabSlot& slot : cab.panel) {
            if (slot.index == index) slot.colour = std::string(colour);
        }
    }
    for (const ats::cab::SlotInfo* info : ats::cab::soundByIndex) {
        if (info != nullptr) cab.sound.push_back(fromLayout(*info));
    }
    // What our keys do (host/plugin.cpp's key table; the guide's "Keys").
    const std::pair<int, const char*> meanings[] = {
        {0, "acknowledge"},      {1, "warning test"}, {3, "reset"},    {5, "selector up"},
        {6, "selector down"},    {7, "switch B"},     {8, "switch C"}, {9, "switch D"},
        {12, "timed indicator"}, {13, "switch A"},    {14, "chime A"}, {15, "chime B"}};
    // Keys 2, 4, 10 and 11 get no entry.
    for (const auto& [key, does] : meanings) cab.keyMeanings[key] = std::string(does);
    return cab;
}

// Both slot lists stay empty, so every look-up gives null and the outputs fall back to numbers.
CabDescription makeNeutralCab() {
    CabDescription cab;
    cab.source = std::string("no cab description");
    cab.panelEntries = ats::binding::simulatorEntries;
    cab.soundEntries = ats::binding::simulatorEntries;
    cab.neutral = true;
    return cab;
}

// A notch that is negative, past the end of the list or given an empty name is written as its
// number. With the names "released", "B1" and "", notch 1 gives "B1", notch 2 gives "2" and notch
// -1 gives "-1".
std::string notchName(const std::vector<std::string>& names, std::int32_t notch) {
    if (notch >= 0 && static_cast<std::size_t>(notch) < names.size() &&
        !names[static_cast<std::size_t>(notch)].empty())
        return names[static_cast<std::size_t>(notch)];
    return std::to_string(notch);
}

struct KindName {
    SlotKind kind;
    const char* name;
};
// Read in both directions, by kindName() and kindByName(), so the two agree. A new SlotKind needs
// a row here, or its name would come out as "number".
constexpr KindName kindNames[] = {
    {SlotKind::Lamp, "lamp"},     {SlotKind::Number, "number"}, {SlotKind::Dial, "dial"},
    {SlotKind::Switch, "switch"}, {SlotKind::Digit, "digit"},   {SlotKind::Sound, "sound"},
};

}  // namespace

const CabSlot* CabDescription::panelSlot(int index) const {
    return find(panel, index);
}
const CabSlot* CabDescription::soundSlot(int index) const {
    return find(sound, index);
}

// Built on the first call and kept until the program ends, so callers may hold the reference and
// pointers to its slots.
const CabDescription& atsCab() {
    static const CabDescription cab = makeAtsCab();
    return cab;
}

const CabDescription& neutralCab() {
    static const CabDescription cab = makeNeutralCab();
    return cab;
}

std::string entryName(const CabDescription& cab, bool panel, int index) {
    std::string text = (panel ? "panel " : "sound ") + std::to_string(index);
    // Null, for an entry not described, leaves just the array and the number.
    if (const CabSlot* slot = cab.slot(panel, index)) text += " (" + slot->name + ")";
    return text;
}

bool isOn(const CabSlot& slot, std::int32_t value) {
    // Tests whether a value was given, not what it is: a slot whose "on" is 0 is lit at 0 and dark
    // at 1.
    return slot.on ? value == *slot.on : value != 0;
}

// Goes from the most particular to the most general: the slot's own word for the value, then the
// kind's words, then the number with its unit. An entry without a slot is answered first, as there
// is nothing to look in.
std::string valueWords(const CabDescription& cab, bool panel, int index, std::int32_t value) {
    const CabSlot* slot = cab.slot(panel, index);
    if (slot == nullptr) return panel ? "is " + std::to_string(value) : soundChange(value);
    if (const auto it = slot->words.find(value); it != slot->words.end()) return it->second;
    switch (slot->kind) {
        case SlotKind::Lamp:
            return isOn(*slot, value) ? "lit" : "dark";
        case SlotKind::Switch:
            return isOn(*slot, value) ? "on" : "off";
        case SlotKind::Sound:
            return soundChange(value);
        case SlotKind::Number:
        case SlotKind::Dial:
        case SlotKind::Digit:
            // These kinds have no words of their own and go on to the number below: 12 with the
            // unit "A" gives "12 A", without a unit "12".
            break;
    }
    return std::to_string(value) + (slot->unit.empty() ? "" : " " + slot->unit);
}

std::string brakeNotchName(const CabDescription& cab, std::int32_t notch) {
    return notchName(cab.brakeNotches, notch);
}
std::string powerNotchName(const CabDescription& cab, std::int32_t notch) {
    return notchName(cab.powerNotches, notch);
}

const char* kindName(SlotKind kind) {
    for (const KindName& k : kindNames) {
        if (k.kind == kind) return k.name;
    }
    return "number";
}

// The name must match exactly, capitals included: "lamp" is found, "Lamp" is not. An unknown name
// gives an empty optional, not a default kind, so the caller can tell.
std::optional<SlotKind> kindByName(const std::string& name) {
    for (const KindName& k : kindNames) {
        if (name == k.name) return k.kind;
    }
    return std::nullopt;
}

}  // namespace simhost
