// Scenario files: the TOML schema of a scenario, read and checked, and a
// scenario written as a file.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "simhost/scenario/scenario.h"

namespace simhost {

// The keys a reading asked for, by table (toml_reader.h's, without its parser).
using AskedKeys = std::vector<std::pair<std::string, std::string>>;

// Reads and checks a scenario file, a regular file of at most maxScenarioBytes;
// throws ScenarioError with every mistake of the file (and of a cab file it
// names), a line each (Mistakes), unless a syntax error stops the reading.
constexpr std::size_t maxScenarioBytes = 64u << 20;
Scenario loadScenario(const std::string& path);
// The same, from text already in memory (path is used in messages); with
// `asked`, every key the reading asked for is added there (a cab file that
// `cab` names apart).
Scenario parseScenario(const std::string& text, const std::string& path,
                       AskedKeys* asked = nullptr);

// The scenario as the text of a file that parseScenario reads back to it: a
// scenario a program made (a live drive kept as a scenario), or one read.
//
// It writes every field the reader reads, so that
// parseScenario(writeScenario(s), s.file) equals s but for the line numbers
// (of the beacons, actions, expectations and record words), `file`, and the
// source of a cab read from a cab file of its own. A time is clock text
// ("08:00:00", "08:00:00.016") where clock text holds it, 0 to
// 99:59:59.999, else milliseconds (a negative clock, or past 100 hours); a
// number, the shortest text that reads back as the same double; a record
// word, the shorter of its integer and its float reading (the integer on a
// tie), which reads back to its bits; text, a TOML string kept in UTF-8.
//
// plugin: the reader takes the file's path from the file's folder, so the
// writer writes it for a file at s.file, which the caller sets to the path
// the text will be saved at (a Scenario's own file is where its text lives,
// as parseScenario pairs them). A DLL inside that folder is named from it,
// the reader's join undone to its very text; any other by its whole path:
// as given when whole, from the working folder when relative to it (as a
// plug-in given on a command line is), unless a path from the file's folder
// names it just as surely. A scenario read and written back to its file so
// names its DLL as the file did, and a folder of scenarios with their DLL
// can move; one saved elsewhere still names the same DLL.
//
// The cab the scenario carries (ownCab) is written inline, as [cab], and
// reads back with "FILE [cab]" as its source. A cab a run was given apart
// from the file (a --cab, with no ownCab), and the host's arrays that follow
// from the cab, are not the file's: s.cab and the host's entries read back
// as parseScenario makes them, from ownCab and [host] (givenPanelEntries,
// givenSoundEntries).
//
// It is no check: a value the reader refuses (out of its range, actions or
// beacons out of order, an entry past the host's arrays, a name given twice)
// is written as it is, and the reading refuses it. What the file has no form
// for throws std::invalid_argument: an action due after a name, an [end] due
// otherwise than at a time or a position or at two of one kind, two steps of
// one kind in an action or a word step past its words, an expectation that
// checks one handle, the speed or one entry twice. Read back in the
// reader's order, which means the same: an action's steps (the action
// table's order), an expectation's checks (brake, power, reverser, speed,
// then the panel's and the sound's entries, each by the text of their
// numbers, "10" before "2"), the end's time before its position, the record
// words by offset. Not kept: an expectation's when beside its window, which
// the run does not ask; a check's fields that its output does not use; a
// cab's `neutral`; bytes that are not UTF-8, written as U+FFFD.
std::string writeScenario(const Scenario& scenario);

}  // namespace simhost
