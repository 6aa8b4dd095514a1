// The words a run is told in: its events (a beacon passed, a driver's
// action), the outputs an expectation checks, its failures, and what the
// event log says of a sound, a panel value and an ATS brake. Every listener
// and message words a run through these.
#pragma once

#include <cstdint>
#include <string>

#include "host/cab_layout.h"
#include "simhost/run/run.h"

namespace simhost {

// "beacon type 1, signal 0, optional 0 passed (name)".
std::string describeBeacon(const Beacon& beacon);
// "driver: power 4, brake 0 (name)": each step in the words of its action kind.
std::string describeAction(const Action& action);
// The beacon's words or the action's.
std::string describeEvent(const Event& event);
// "brake", "panel 3 (ATS brake lamp)", "sound 0 (brake alarm)", "speed".
std::string describeOutput(const Check& check);
// "brake is 0, expected 9"; "never checked: ..."; "the run did not end ...".
std::string describeFailure(const Failure& failure);
// The failure with the file, the line and the place: "file:12: at 08:00:10.000, 200.0 m: ...".
std::string describeFailure(const Failure& failure, const std::string& file);

// A sound command as a change: "stops", "loops", "loops quietly", "plays
// once", or "command N".
std::string soundChange(std::int32_t command);
// A panel value in the words of its kind: "lit", "on", "-24 A", "3".
std::string panelWords(ats::cab::Shows shows, std::int32_t value);

// Which check applied an ATS brake, as far as a frame's outputs show it (the
// same through a DLL as with the built-in plug-in): the timed check lights
// the ATS brake lamp; the rollback brake lights nothing, and comes with the
// train rolling more than 6 km/h against the reverser; the ceiling acts at
// 371 km/h; below that, full service is the speed-point check, or the
// ceiling before the plug-in's first initialisation.
std::string atsEmergencyCause(const FrameRecord& frame);
std::string atsServiceCause(const FrameRecord& frame);

}  // namespace simhost
