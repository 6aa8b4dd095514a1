// simhost validate's checks of timing and manners (timing.h).
#include "simhost/validation/timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "simhost/transport/channel/channel.h"
#include "simhost/validation/drives.h"

namespace simhost::validation {

namespace {

// A frame of a simulator at 60 frames a second.
constexpr double frameBudgetUs = channel::frameBudgetNs / 1000.0;

// Elapse's times over a measured drive, in words.
std::string timingText(const MannersReport& r) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Elapse took %.1f us (median), %.1f us (99.9th percentile) and %.1f us at "
                  "most over %u frames, of a frame's %.0f us",
                  r.medianUs, r.p999Us, r.maxUs, static_cast<unsigned>(r.frames), frameBudgetUs);
    return text;
}

// A drive's frame as a finding names it: "frame 725 (clock 28811600 ms,
// speed 80 km/h)".
std::string frameText(const std::vector<Frame>& frames, std::size_t f) {
    if (f >= frames.size()) return "frame " + std::to_string(f);
    char speed[32];
    std::snprintf(speed, sizeof speed, "%g", static_cast<double>(frames[f].speed));
    return "frame " + std::to_string(f) + " (clock " + std::to_string(frames[f].clock) +
           " ms, speed " + speed + " km/h)";
}

}  // namespace

// RealTime: what a measured drive's Elapse did, and how long it took, against
// a frame's time.
void checkRealTime(Context& x, const MannersReport& r, const std::string& drive) {
    if (r.allocations + r.io + r.waits > 0) {
        x.find(RealTime, "in \"" + drive + "\", Elapse on frame " +
                             std::to_string(measuredFrom + r.firstFrame) + " called " +
                             r.firstCall + "; in all " + std::to_string(r.allocations) +
                             " allocation(s), " + std::to_string(r.io) + " I/O call(s), " +
                             std::to_string(r.waits) + " sleep(s) or wait(s), over " +
                             std::to_string(r.frames) + " frames");
    } else if (!x.failed(RealTime)) {
        x.results[RealTime].finding =
            "none of those calls in " + std::to_string(r.frames) + " frames measured";
    }
    // The allocations of the exceptions that Elapse threw and caught: the
    // C++ runtime's for the object, and what the throw allocated and freed
    // while it lived, its message among them (the helper's
    // measures/manners.cpp says how they are told).
    if (r.exceptionAllocations > 0) {
        x.results[RealTime].warnings.push_back(
            "in \"" + drive + "\", Elapse on frame " +
            std::to_string(measuredFrom + r.exceptionFrame) +
            " threw and caught a C++ exception, whose object the C++ runtime allocated (malloc), "
            "with what the throw allocated and freed again (its message); "
            "in all " +
            std::to_string(r.exceptionAllocations) +
            " such allocation(s), not counted against the plug-in, but a frame pays for them");
    }
}

// InFrameTime: the frames of a measured drive whose Elapse took longer than
// a simulator's frame. A frame is held against the plug-in only when it took
// that long on both of two fresh loads (again the second time, only when the
// first had such frames): work the plug-in does at that moment of the drive.
// A frame that took long on one load alone was the machine's (another
// process, the scheduler), and is told in the passed check's line.
void checkFrameTime(Context& x, const std::string& drive, const std::vector<Frame>& frames,
                    const MannersReport& first, const MannersReport* again) {
    std::vector<std::uint32_t> both;
    if (again != nullptr) {
        for (const std::uint32_t f : first.overFrames) {
            if (std::find(again->overFrames.begin(), again->overFrames.end(), f) !=
                again->overFrames.end()) {
                both.push_back(f);
            }
        }
    }
    if (!both.empty()) {
        std::string list;
        for (const std::uint32_t f : both) {
            list += (list.empty() ? "" : ", ") + std::to_string(measuredFrom + f);
        }
        char longest[64];
        std::snprintf(longest, sizeof longest, "%.1f us", first.maxUs);
        x.find(InFrameTime,
               "in \"" + drive + "\", Elapse on " + frameText(frames, measuredFrom + both[0]) +
                   " took longer than a frame's " + std::to_string(std::lround(frameBudgetUs)) +
                   " us after each of two fresh loads; " + std::to_string(first.overBudget) +
                   " and " + std::to_string(again->overBudget) + " of " +
                   std::to_string(first.frames) + " frames took longer, on the same frames " +
                   list + "; the longest " + longest + " on frame " +
                   std::to_string(measuredFrom + first.maxFrame));
        return;
    }
    if (x.failed(InFrameTime)) return;
    std::string& line = x.results[InFrameTime].finding;
    line = timingText(first);
    if (first.overBudget > 0) {
        line += "; " + std::to_string(first.overBudget) +
                " frame(s) took longer after one load and not after another: the machine's, "
                "not the plug-in's";
    }
}

}  // namespace simhost::validation
