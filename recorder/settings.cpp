#include "recorder/settings.h"

#include <algorithm>
#include <charconv>

namespace ats::recording {

namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

bool parseSettings(std::string_view text, Settings& settings, std::string& error) {
    Settings s;
    bool seen[4] = {};
    int line = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 mark
    for (std::size_t at = 0; at <= text.size();) {
        ++line;
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view l = trim(text.substr(at, end - at));
        at = end + 1;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(line) + ": " + why;
            return false;
        };
        if (l.empty() || l.front() == '#' || l.front() == ';') continue;
        const std::size_t eq = l.find('=');
        if (eq == std::string_view::npos) return fail("expected key = value");
        const std::string_view key = trim(l.substr(0, eq));
        std::string_view value = trim(l.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        static constexpr std::string_view keys[] = {"plugin", "output", "panel_slots",
                                                    "sound_slots"};
        int k = 0;
        while (k < 4 && keys[k] != key) ++k;
        if (k == 4) {
            return fail("unknown key '" + std::string(key) +
                        "' (the keys are plugin, output, panel_slots and sound_slots)");
        }
        if (seen[k]) return fail(std::string(key) + " is given twice");
        seen[k] = true;
        if (k < 2) {
            if (value.empty()) return fail(std::string(key) + " needs a path");
            (k == 0 ? s.plugin : s.output) = std::string(value);
        } else {
            int n = -1;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
            if (r.ec != std::errc() || r.ptr != value.data() + value.size() || n < 0 ||
                n > maxSlots) {
                return fail(std::string(key) + " must be a whole number from 0 to " +
                            std::to_string(maxSlots) + ", not '" + std::string(value) + "'");
            }
            (k == 2 ? s.panelSlots : s.soundSlots) = n;
        }
    }
    if (s.plugin.empty()) {
        error = "plugin = PATH is missing: it names the plug-in to record";
        return false;
    }
    settings = s;
    return true;
}

}  // namespace ats::recording
