// The words a run is told in: its events (a beacon passed, a driver's
// action), the outputs an expectation checks, its failures, and what the
// event log says of a sound, a panel value and an ATS brake. Every listener
// and message words a run through these.
#pragma once

#include <cstdint>
#include <string>

#include "ground/brake_cause.h"
#include "simhost/cab/cab_description.h"
#include "simhost/run/run.h"

namespace simhost {

// "beacon type 1, signal 0, optional 0 passed (name)".
std::string describeBeacon(const Beacon& beacon);
// "driver: power 4, brake 0 (name)": each step in the words of its action kind.
std::string describeAction(const Action& action);
// The beacon's words or the action's.
std::string describeEvent(const Event& event);
// "brake", "panel 3 (ATS brake lamp)", "sound 0 (brake alarm)", "speed":
// each entry by its number and, where the cab description names it, its name.
std::string describeOutput(const Check& check, const CabDescription& cab);
// "brake is 0, expected 9" (over a window: "... throughout 08:00:10.000 to
// 08:00:12.000"); "no frame from 08:00:10.000 to 08:00:12.000 had sound 0
// (brake alarm) = once"; "never checked: ..."; "the run did not end ...".
std::string describeFailure(const Failure& failure, const CabDescription& cab);
// The failure with the file, the line and the place: "file:12: at 08:00:10.000, 200.0 m: ...".
std::string describeFailure(const Failure& failure, const std::string& file,
                            const CabDescription& cab);

// The words for the check of our own ATS that holds its brake, as the
// built-in plug-in tells it (FrameRecord::brakeCause), with the frame's speed
// where they give it: "timed check, the pair passed too fast", "rollback,
// 6.0 km/h against the reverser", "speed ceiling, 371.0 km/h, over 370".
std::string describeBrakeCause(ats::BrakeCause cause, double speed);

}  // namespace simhost
