// simhost validate's drives: the call sequences a simulator makes or may
// make, fixed and random, as a validation makes them at its strictness.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "simhost/validation/driver.h"
#include "simhost/validation/validation.h"

namespace simhost::validation {

// A drive whose Elapse is measured once the plug-in has settled, from this
// frame on, for a minute of the simulator's time at 60 frames a second:
// what its own imports do there, and how long it takes, so that work a
// plug-in does only every few seconds is among it.
constexpr int measuredFrom = 100;
constexpr int measuredFrames = 60 * 60;

// A drive as a validation makes it: the fixed ones and the random ones
// from the seed, each with what it is made for. A drive of random calls
// takes the number of frames it is to make, which the budget may shorten; the
// others, of fixed length, are given 0.
struct Made {
    std::string name;
    std::function<void(Driver&, int frames)> run;
    bool twice;           // made again after a fresh load, for SameTwice
    bool measured;        // its Elapse measured, for RealTime and InFrameTime
    int frames;           // a drive of random calls: its frames in full; else 0
    bool reload = false;  // made again after Dispose and Load again, for Reloads
};

// The drives at the options' strictness, in their order.
std::vector<Made> drivesFor(const Options& o);

}  // namespace simhost::validation
