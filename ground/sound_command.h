// Sound commands: the values the plug-in writes to the host's sound slots.
#pragma once

#include <cstdint>

namespace ats {

constexpr std::int32_t SoundStop = -10000;      // the sound stops
constexpr std::int32_t SoundLoop = 0;           // looped at full volume
constexpr std::int32_t SoundLoopQuiet = -1200;  // looped at reduced volume
constexpr std::int32_t SoundPlayOnce = 1;       // started once
constexpr std::int32_t SoundContinue = 2;       // no new command

// The commands in words, for the tools: the name a scenario file uses and the
// phrase the event log prints when a slot takes the command.
struct SoundCommandWords {
    std::int32_t value;
    const char* name;
    const char* change;
};

inline constexpr SoundCommandWords soundCommandWords[] = {
    {SoundStop, "stop", "stops"},
    {SoundLoop, "loop", "loops"},
    {SoundLoopQuiet, "quiet", "loops quietly"},
    {SoundPlayOnce, "once", "plays once"},
    {SoundContinue, "continue", "continues"},
};

}  // namespace ats
