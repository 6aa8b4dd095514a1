// Words and numbers as the replacement host prints them (format.h).
#include "simhost/text/format.h"

#include <cstdio>

#include "binding/interface/plugin_interface.h"

namespace simhost {

// Turns clock times, positions, speeds and command numbers into display text, each call building
// its own string and keeping no state between calls. The sound functions all scan
// soundCommandWords in format.h, so a row added there reaches the lookups in both directions and
// the printed list at once. formatWhere is put together from formatClock and formatMetres, so a
// change to either shows there too. Escaping is a separate step: nothing here calls xmlEscape, so
// text bound for markup has to be passed through it.
std::string formatClock(std::int64_t ms) {
    // The sign comes off first because C++ division and remainder round toward zero, which would
    // put a minus in several fields: -1500 must print as "-00:00:01.500".
    const bool negative = ms < 0;
    // Magnitudes from the run's timeline stay far below the int64 limit.
    const std::int64_t v = negative ? -ms : ms;
    char buf[32];
    // Hours are not wrapped at a day, so 90000000 prints "25:00:00.000"; 29105250 gives
    // "08:05:05.250".
    std::snprintf(buf, sizeof buf, "%s%02lld:%02lld:%02lld.%03lld", negative ? "-" : "",
                  static_cast<long long>(v / 3600000), static_cast<long long>(v / 60000 % 60),
                  static_cast<long long>(v / 1000 % 60), static_cast<long long>(v % 1000));
    return buf;
}

std::string soundName(std::int32_t command) {
    for (const auto& words : soundCommandWords) {
        if (words.value == command) return words.name;
    }
    // An unlisted number still prints, but soundByName takes only the listed words and will not
    // read it back.
    return std::to_string(command);
}

std::optional<std::int32_t> soundByName(const std::string& name) {
    for (const auto& words : soundCommandWords) {
        if (name == words.name) return words.value;
    }
    return std::nullopt;
}

std::string soundNameList() {
    std::string list;
    for (const auto& words : soundCommandWords) {
        // The std::string is needed: without it the sum would add two char pointers.
        list += (list.empty() ? "" : ", ") + std::string(words.name);
    }
    return list;
}

std::string reverserWord(std::int32_t position) {
    return position > 0 ? "forward" : position < 0 ? "reverse" : "neutral";
}

std::string formatMetres(double position) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f m", position);
    return buf;
}

std::string formatSpeed(double kmh) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f km/h", kmh);
    return buf;
}

std::string formatWhere(std::int64_t time, double position) {
    return "at " + formatClock(time) + ", " + formatMetres(position);
}

std::string xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            // Bytes of multi-byte UTF-8 text land here too. Where char is signed they are
            // negative, so without the unsigned cast they would all count as control characters.
            default:
                // XML 1.0 allows no other control character, not even as a
                // reference: each shows as U+FFFD.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    out += "\xEF\xBF\xBD";
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string soundChange(std::int32_t command) {
    for (const auto& words : soundCommandWords) {
        if (words.value == command) return words.change;
    }
    return "command " + std::to_string(command);
}

}  // namespace simhost
