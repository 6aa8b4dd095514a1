// simhost validate's checks of timing and manners (InFrameTime, RealTime):
// what a measured drive's Elapse did, and how long it took.
#pragma once

#include <string>
#include <vector>

#include "simhost/transport/dll_port.h"
#include "simhost/validation/checks.h"
#include "simhost/validation/driver.h"

namespace simhost::validation {

// RealTime: what a measured drive's Elapse did, and how long it took, against
// a frame's time.
void checkRealTime(Context& x, const MannersReport& r, const std::string& drive);

// InFrameTime: the frames of a measured drive whose Elapse took longer than
// a simulator's frame. A frame is held against the plug-in only when it took
// that long on both of two fresh loads (again the second time, only when the
// first had such frames): work the plug-in does at that moment of the drive.
// A frame that took long on one load alone was the machine's (another
// process, the scheduler), and is told in the passed check's line.
void checkFrameTime(Context& x, const std::string& drive, const std::vector<Frame>& frames,
                    const MannersReport& first, const MannersReport* again);

}  // namespace simhost::validation
