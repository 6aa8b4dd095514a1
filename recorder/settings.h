// The recorder's settings file: its own file name with ".ini" for ".dll",
// beside it.
//
//   plugin = ats.dll        the real plug-in; relative to the recorder's folder
//                           or absolute; required
//   output = recordings     where recordings go (default: the recorder's folder)
//   panel_slots = 16        how many entries of each host array to record,
//   sound_slots = 8         0 .. 256; never more than the host hands over
//   format = 2              the recording format's version, 1 or 2
//   cab = ats.cab.toml      the plug-in's cab description, which each
//                           recording's header names for a replay (default:
//                           none)
//
// One "key = value" per line (lines end with CR LF, LF or CR alone); blank
// lines and lines starting with '#' or ';' are skipped; a value may be quoted
// with double quotes; keys are read in any letter case. The text is UTF-8,
// or UTF-16 with its byte-order mark. Standard library only, so that it is
// tested natively.
//
// Only the plug-in matters to the train: a mistake in anything else is a
// note, and that setting keeps its default (or its limit), so that the
// plug-in is driven whatever the recording's settings say.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "loading/host_arrays.h"
#include "recording/format.h"

namespace ats::recording {

struct Settings {
    std::string plugin;
    std::string output;  // empty: the recorder's folder
    int panelSlots = loading::hostPanelEntries;
    int soundSlots = loading::hostSoundEntries;
    int format = latestVersion;
    std::string cab;  // empty: none named
};

inline constexpr int maxSlots = loading::maxRecordedEntries;

// Reads the settings from the file's text into `settings`. Each mistake that
// concerns only the recording goes to `notes` ("line 4: ..."). Returns false,
// with `error` saying why, only when the file names no plug-in; then
// `settings` is left alone.
bool parseSettings(std::string_view text, Settings& settings, std::vector<std::string>& notes,
                   std::string& error);

// Whether the text is valid UTF-8 (the recorder reads a file that is not, and
// has no UTF-16 mark, in the system's code page).
bool isUtf8(std::string_view text);

}  // namespace ats::recording
