// The recorder's settings file read (settings.h).
#include "recorder/settings.h"

#include <algorithm>
#include <charconv>

#include "loading/utf8.h"

namespace ats::recording {

namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Only A to Z change, whatever the locale; the bytes of a multi-byte UTF-8 character pass through
// as they are.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the sequence's length: 0xC3 shifted right by 5 is 6, so
        // two bytes. A stray continuation byte such as 0xA9 matches no case and gives 0.
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        // The length test has to come before the loop below, which would otherwise read past the
        // end when a sequence is cut short.
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        }
        i += n;
    }
    return true;
}

bool parseSettings(std::string_view text, Settings& settings, std::vector<std::string>& notes,
                   std::string& error) {
    // Declared outside the if because text becomes a view of it and is read until the function
    // returns.
    std::string converted;
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
        // UTF-16 after its byte-order mark; an unpaired surrogate becomes U+FFFD.
        converted = ats::loading::utf8FromUtf16Bytes(
            reinterpret_cast<const unsigned char*>(text.data()) + 2, text.size() - 2,
            text[0] == '\xFE');
        text = converted;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 mark
    // The positions are the k of the branches below: 0 plugin, 1 output, 4 format, 5 cab, and the
    // last else takes 2 and 3. A new key needs its own branch and a larger keyCount.
    static constexpr std::string_view keys[] = {"plugin",      "output", "panel_slots",
                                                "sound_slots", "format", "cab"};
    constexpr int keyCount = 6;
    Settings s;
    // The line each key was taken from; lines count from 1, so 0 means not yet.
    int seenOn[keyCount] = {};
    int emptyPlugin = 0;  // the line of a plugin = without a path
    int line = 0;
    // When at equals the size, the pass sees an empty line; end is then the size too, and at moves
    // one past it, which ends the loop.
    for (std::size_t at = 0; at <= text.size();) {
        ++line;
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        const std::string_view l = trim(text.substr(at, end - at));
        // CR LF counts as one break, or the line numbers in the notes would run ahead: in "a\r\nb"
        // end is 1 and the next line starts at 3.
        at = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        const auto note = [&](const std::string& what) {
            notes.push_back("line " + std::to_string(line) + ": " + what);
        };
        if (l.empty() || l.front() == '#' || l.front() == ';') continue;
        const std::size_t eq = l.find('=');
        if (eq == std::string_view::npos) {
            note("expected key = value; skipped");
            continue;
        }
        const std::string_view key = trim(l.substr(0, eq));
        std::string_view value = trim(l.substr(eq + 1));
        // Quotes go after the trim, so blanks inside them stay. The size test keeps a lone quote
        // from counting as both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        int k = 0;
        while (k < keyCount && !sameLetters(keys[k], key)) ++k;
        if (k == keyCount) {
            note("unknown key '" + std::string(key) +
                 "' (the keys are plugin, output, panel_slots, sound_slots, format and cab); "
                 "skipped");
            continue;
        }
        const std::string name(keys[k]);
        if (key != keys[k]) {
            std::string read = "'";
            read.append(key).append("' read as '").append(name).append("'");
            note(read);
        }
        // The first line kept need not be a good one: a bad format or slot count marks its key
        // too, while an empty plugin, output or cab leaves it open for a later line.
        if (seenOn[k] != 0) {
            note(name + " is given again; the first, on line " + std::to_string(seenOn[k]) +
                 ", is kept");
            continue;
        }
        if (k == 0) {
            if (value.empty()) {
                emptyPlugin = line;
                continue;
            }
            s.plugin = std::string(value);
        } else if (k == 1) {
            if (value.empty()) {
                note("output needs a folder; recordings go beside the recorder");
                continue;
            }
            s.output = std::string(value);
        } else if (k == 5) {
            if (value.empty()) {
                note("cab needs a file; the recordings name none");
                continue;
            }
            s.cab = std::string(value);
        } else if (k == 4) {
            if (value == "1" || value == "2") {
                s.format = value[0] - '0';
            } else {
                note("format must be 1 or 2, not '" + std::string(value) + "'; version " +
                     std::to_string(s.format) + " is written");
            }
        } else {
            int& slots = k == 2 ? s.panelSlots : s.soundSlots;
            long long n = -1;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
            // from_chars leaves n at -1 when the number overflows, so twenty nines are recognised
            // by the error code; 300 with a limit of 256 is caught by the comparison.
            if (r.ec == std::errc::result_out_of_range ||
                (r.ec == std::errc() && r.ptr == value.data() + value.size() && n > maxSlots)) {
                slots = maxSlots;
                note(name + " = " + std::string(value) + " is more than a host hands over; " +
                     std::to_string(maxSlots) + " entries are recorded");
            } else if (r.ec != std::errc() || r.ptr != value.data() + value.size() || n < 0) {
                // Reached by an empty value, by text after the digits as in 12x, and by negatives
                // such as -3; slots still holds its default.
                note(name + " must be a whole number from 0 to " + std::to_string(maxSlots) +
                     ", not '" + std::string(value) + "'; " + std::to_string(slots) +
                     " entries are recorded");
            } else {
                slots = static_cast<int>(n);
            }
        }
        seenOn[k] = line;
    }
    if (s.plugin.empty()) {
        error = emptyPlugin != 0 ? "line " + std::to_string(emptyPlugin) + ": plugin needs a path"
                                 : "plugin = PATH is missing: it names the plug-in to record";
        return false;
    }
    settings = s;
    return true;
}

}  // namespace ats::recording
