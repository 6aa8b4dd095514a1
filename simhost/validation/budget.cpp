// simhost validate's budget of time (budget.h).
#include "simhost/validation/budget.h"

#include <algorithm>
#include <cstdio>

namespace simhost::validation {

namespace {

// A validation keeps to a budget of time. The drives of random calls, by far
// the longest (randomFrames), are shortened when the plug-in's frames are
// slow, so that each takes about randomDriveSeconds a strictness; but to no
// fewer than randomFloorFrames, so that every check still sees thousands of
// frames of random calls. The frame's time is the mean of the frames of the
// drives made before the first of them, and every one of them is as long:
// the two loads of a drive made twice make the same drive.
constexpr double randomDriveSeconds = 1.0;
constexpr int randomFloorFrames = 2000;

}  // namespace

// The frames of each drive of random calls: full, or fewer for a slow
// plug-in; and, when fewer, the note that says so.
int randomLength(const Context& x, int full, std::vector<std::string>& notes) {
    if (x.framesMade == 0) return full;
    const double perFrame = x.framesSeconds / static_cast<double>(x.framesMade);
    const double budget = randomDriveSeconds * x.options.strictness;
    if (perFrame * full <= budget) return full;
    const int length = std::max(std::min(full, randomFloorFrames),
                                static_cast<int>(std::min<double>(full, budget / perFrame)));
    if (length == full) return full;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Elapse took %.*f %s a frame: the drives of random calls were shortened to %d "
                  "frames of their %d, to keep each within about %.0f s",
                  perFrame >= 1e-3 ? 1 : 0, perFrame >= 1e-3 ? perFrame * 1e3 : perFrame * 1e6,
                  perFrame >= 1e-3 ? "ms" : "us", length, full, budget);
    notes.push_back(text);
    return length;
}

// Whether a load of a drive could find nothing more: every check it is read
// for (those of every frame and of its end, SameTwice when it is made for
// it, Reloads when it loads again, RealTime and InFrameTime when it is
// measured) has failed already. Such a load is left out.
bool nothingMore(const Context& x, const Made& m, bool forSameTwice) {
    for (const CheckInfo& c : checks) {
        const bool readFor =
            c.drives == Drives::Every || (c.drives == Drives::Twice && forSameTwice) ||
            (c.drives == Drives::Again && m.reload) || (c.drives == Drives::Measured && m.measured);
        if (readFor && !x.failed(c.check)) return false;
    }
    return true;
}

}  // namespace simhost::validation
