// Scenarios and cab descriptions are read the same in UTF-8 with or without
// a byte-order mark, with LF or CRLF line ends: the same scenario, the same
// cab, and a mistake on the same line.
#include <gtest/gtest.h>

#include <string>

#include "simhost/cab/cab_file.h"
#include "simhost/scenario/scenario_file.h"
#include "simhost/text/input_error.h"

namespace simhost {
namespace {

struct Encoding {
    const char* name;
    bool mark;  // the UTF-8 byte-order mark first
    bool crlf;  // CRLF line ends, else LF
};
constexpr Encoding encodings[] = {
    {"LF", false, false},
    {"CRLF", false, true},
    {"byte-order mark and LF", true, false},
    {"byte-order mark and CRLF", true, true},
};

// The LF text in the encoding.
std::string encoded(const std::string& text, const Encoding& e) {
    std::string out = e.mark ? "\xEF\xBB\xBF" : "";
    for (const char c : text) {
        if (c == '\n' && e.crlf) out += '\r';
        out += c;
    }
    return out;
}

const std::string scenario =
    "title = \"Gr\xC3\xBC\xC3\x9F"
    "e\"\n"
    "[vehicle]\n"
    "acceleration = [1.0]\n"
    "deceleration = [1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0]\n"
    "[[beacon]]\n"
    "position = 10.0\n"
    "type = 3\n"
    "name = \"\xE9\xA7\x85\"\n"
    "[end]\n"
    "time = 1000\n";
const std::string cab =
    "name = \"\xE9\xA7\x85 cab\"\n"
    "panel_entries = 24\n"
    "[panel.20]\n"
    "name = \"stop lamp\"\n"
    "kind = \"lamp\"\n";

// The text's mistake, one line.
template <class Read>
std::string mistakeOf(Read&& read) {
    try {
        read();
    } catch (const InputError& e) {
        return e.what();
    }
    return "no mistake";
}

TEST(Encodings, AScenarioReadsTheSameInEach) {
    const Scenario plain = parseScenario(scenario, "s.toml");
    for (const Encoding& e : encodings) {
        EXPECT_EQ(parseScenario(encoded(scenario, e), "s.toml"), plain) << e.name;
        EXPECT_EQ(
            mistakeOf([&] { parseScenario(encoded(scenario + "speeed = 1\n", e), "s.toml"); }),
            "s.toml:11: unknown key 'speeed' in [end]; the keys there are time, position and "
            "stopped")
            << e.name;
    }
}

TEST(Encodings, ACabDescriptionReadsTheSameInEach) {
    const CabDescription plain = parseCab(cab, "c.toml");
    for (const Encoding& e : encodings) {
        EXPECT_EQ(parseCab(encoded(cab, e), "c.toml"), plain) << e.name;
        EXPECT_EQ(mistakeOf([&] { parseCab(encoded(cab + "colour = \"red\"\n", e), "c.toml"); }),
                  "c.toml:6: 'colour' in [panel.20] must be \"#rrggbb\", such as \"#3ecf6e\"")
            << e.name;
    }
}

}  // namespace
}  // namespace simhost
