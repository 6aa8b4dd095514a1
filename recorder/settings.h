// The recorder's settings file: its own file name with ".ini" for ".dll",
// beside it.
//
//   plugin = ats.dll        the real plug-in; relative to the recorder's folder
//                           or absolute; required
//   output = recordings     where recordings go (default: the recorder's folder)
//   panel_slots = 16        how many entries of each host array to record,
//   sound_slots = 8         0 .. 256; never more than the host hands over
//
// One "key = value" per line; blank lines and lines starting with '#' or ';'
// are skipped; a value may be quoted with double quotes. Standard library
// only, so that it is tested natively.
#pragma once

#include <string>
#include <string_view>

#include "binding/host_arrays.h"

namespace ats::recording {

struct Settings {
    std::string plugin;
    std::string output;  // empty: the recorder's folder
    int panelSlots = cab::hostPanelEntries;
    int soundSlots = cab::hostSoundEntries;
};

inline constexpr int maxSlots = binding::maxRecordedEntries;

// Reads the settings from the file's text. On a fault, returns false with
// `error` saying which line and why.
bool parseSettings(std::string_view text, Settings& settings, std::string& error);

}  // namespace ats::recording
