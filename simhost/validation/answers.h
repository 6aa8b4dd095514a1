// simhost validate's checks of the answers (InRange, SameTwice, and the
// comparison Reloads makes): the handles and sound commands in range, and two
// series of answers to the same calls alike.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "simhost/validation/checks.h"
#include "simhost/validation/driver.h"

namespace simhost::validation {

// InRange: the first frame of a drive whose handles or sound commands are
// out of range for the vehicle it had then. The sound entries start as
// commands, so only those a frame changes are to be read.
void checkInRange(Context& x, const std::string& drive, const std::vector<Frame>& frames);

// The bytes that fill the memory a plug-in gets uninitialised in the loads
// of a drive made twice (and in the drive loaded again): zeros in the first (and in the plain load
// again that tells the fill's doing), as a fresh page holds them, so that what a stack or a heap
// happened to hold in one process or another makes no difference; in the second, a byte that as an
// int, a float and a double is large and positive.
constexpr int firstLoadFill = 0x00;
constexpr int secondLoadFill = 0x7F;

// How two series of answers to the same calls are told apart, in a finding.
struct TwoSeries {
    Check check;
    const char* first;   // "after one load"
    const char* second;  // "after another"
};
inline constexpr TwoSeries twoLoads{SameTwice, "after one load", "after another"};
inline constexpr TwoSeries loadedAgain{Reloads, "after the first Load",
                                       "after Dispose and Load again"};

// SameTwice and Reloads: the first frame that two series of answers to the
// same calls differ in, the finding ending with what may have caused it.
// Up to it, both series' arrays were the same, and are kept here.
void checkSameAnswers(Context& x, const TwoSeries& t, const std::string& drive,
                      const std::vector<Frame>& first, const std::vector<Frame>& second,
                      const std::string& cause = "");

// SameTwice: two fresh loads, the second with uninitialised memory filled.
// A plain load again (again()) that answers as the first up to the frame
// they differ in makes the fill the likely cause, and the finding says so.
void checkSameTwice(Context& x, const std::string& drive, const std::vector<Frame>& first,
                    const std::vector<Frame>& second,
                    const std::function<std::optional<std::vector<Frame>>()>& again);

}  // namespace simhost::validation
