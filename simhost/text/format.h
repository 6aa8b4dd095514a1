// Words and numbers as the replacement host prints them: clock times, sound
// commands by name, handle positions, places, and XML-safe text. Every listener and message
// formats through these, so one change here shows everywhere alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "binding/interface/plugin_interface.h"

namespace simhost {

// The sound commands in words: the name a scenario file uses and the phrase
// the event log prints when a slot takes the command.
struct SoundCommandWords {
    std::int32_t value;
    const char* name;
    const char* change;
};

inline constexpr SoundCommandWords soundCommandWords[] = {
    {ats::binding::SoundStop, "stop", "stops"},
    {ats::binding::SoundLoop, "loop", "loops"},
    {ats::binding::SoundLoopQuiet, "quiet", "loops quietly"},
    {ats::binding::SoundPlayOnce, "once", "plays once"},
    {ats::binding::SoundContinue, "continue", "continues"},
};

// "08:00:00.000"; negative clocks get a leading "-".
std::string formatClock(std::int64_t ms);
// "stop", "loop", "quiet", "once", "continue", or the number.
std::string soundName(std::int32_t command);
// A sound command as a change: "stops", "loops", "loops quietly", "plays
// once", or "command N".
std::string soundChange(std::int32_t command);
// The command by its name in a scenario file.
std::optional<std::int32_t> soundByName(const std::string& name);
// "stop, loop, quiet, once, continue": the names a scenario file may use.
std::string soundNameList();
// "forward", "reverse" or "neutral".
std::string reverserWord(std::int32_t position);
// "at 08:00:00.000, 12.5 m".
std::string formatWhere(std::int64_t time, double position);
// "12.5 m".
std::string formatMetres(double position);
// "72.0 km/h".
std::string formatSpeed(double kmh);
// Text for an SVG or HTML document: markup characters escaped, control
// characters that XML forbids replaced by U+FFFD.
std::string xmlEscape(const std::string& text);

}  // namespace simhost
