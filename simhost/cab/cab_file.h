// Cab description files: the TOML an author writes for a plug-in's cab, read
// and checked; and a description written back as such a file.
//
//   name = "My plug-in"          # whose cab, for headings
//   panel_entries = 256          # the host's arrays
//   sound_entries = 256
//   [panel.20]                   # an entry of the panel array, by index
//   name = "stop lamp"
//   kind = "lamp"                # lamp, number, dial, switch or digit
//   [sound.3]
//   name = "bell"
//   words = { once = "rings" }   # what the log says of a command
//   file = "bell.wav"            # what a live drive's page plays, from this folder
//   [notches]
//   brake = ["N", "B1", "B2", "EB"]
//   [keys]                       # the keyboard keys of the plug-in keys
//   0 = "Space"                  # by KeyboardEvent.code; default Digit0..Digit9, KeyQ..KeyY
//
// A scenario carries the same keys inline under [cab], or names a file with
// cab = "FILE", relative to the scenario's folder.
#pragma once

#include <cstddef>
#include <string>

#include "simhost/cab/cab_description.h"
#include "simhost/text/toml_reader.h"

namespace simhost {

constexpr std::size_t maxCabBytes = 4u << 20;

// Reads and checks a description file; throws InputError with every mistake
// of the file, a line each naming the file and the line (Mistakes), unless a
// syntax error stops the reading.
CabDescription loadCab(const std::string& path);
CabDescription parseCab(const std::string& text, const std::string& path);
// The description in a table already open: a file's root, or a scenario's
// [cab], its relative file names read from the folder given. Finishes the
// table.
CabDescription readCab(TomlSection& table, const std::string& source, const std::string& folder);

// The description as a file that reads back to the same description (all
// but its source, and neutral, which no file says). With a table name, as
// that table of another file and the tables under it, [cab] and
// [cab.panel.20] for a scenario's: what readCab reads from that table.
std::string writeCab(const CabDescription& cab, const std::string& table = {});

}  // namespace simhost
