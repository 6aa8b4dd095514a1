// Sound commands: the values the plug-in writes to the host's sound slots.
#pragma once

#include <cstdint>

namespace ats {

constexpr std::int32_t SoundStop = -10000;      // the sound stops
constexpr std::int32_t SoundLoop = 0;           // looped at full volume
constexpr std::int32_t SoundLoopQuiet = -1200;  // looped at reduced volume
constexpr std::int32_t SoundPlayOnce = 1;       // started once
constexpr std::int32_t SoundContinue = 2;       // no new command

}  // namespace ats
