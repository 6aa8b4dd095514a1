// The caller's state that every call of the plug-in must leave as it found
// it, since the simulator's own code runs on with it: the floating-point
// modes (the x87 control word; the MXCSR's control bits, not its sticky
// flags) and the process's current directory. Taken before a call and
// compared after it: each difference is a note (notes.h) naming the call and
// what changed, from what to what, and is then put back, so that the drive
// goes on as a simulator's would have gone on had the plug-in been fit.
#pragma once

#include <cstdint>
#include <string>

namespace helper {

struct CallerState {
    std::uint16_t x87 = 0;    // the x87 control word
    std::uint32_t mxcsr = 0;  // the MXCSR, its sticky flags cleared
    std::wstring directory;   // the current directory
};

// The state now.
CallerState callerState();
// After call op (a channel op, or OpHello for the DllMain of loading) made
// on this frame (the Elapse calls before it): notes what it left changed
// since before ("Load on frame 0 changed ..."), and puts that back.
void checkCallerState(const CallerState& before, std::uint32_t op, std::uint32_t frame);

// The control bits' meaning, for the notes: "0x037F (64-bit precision, to
// nearest, every exception masked)".
std::string x87Text(std::uint16_t word);
std::string mxcsrText(std::uint32_t word);

}  // namespace helper
