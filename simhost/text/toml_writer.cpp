// TOML written to read back exactly (toml_writer.h).
#include "simhost/text/toml_writer.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace simhost {

namespace {

// The length of the well-formed UTF-8 sequence at the start of text, or 0:
// no overlong form, no surrogate, nothing past U+10FFFF.
std::size_t utf8Length(std::string_view text) {
    // Reads bytes as unsigned so that the range tests work where char is signed. text must not be
    // empty, since the lead byte is read at once.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // The lead bytes 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF only continue
    // a sequence, so all of them are refused.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, which keeps byte(1) and the loop below inside the text when a
    // sequence is cut off.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string tomlText(std::string_view text) {
    std::string out = "\"";
    // The loop header does not advance; each branch moves at by what it consumed.
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const std::size_t length = utf8Length(text.substr(at));
            // A bad byte becomes one U+FFFD and only that byte is skipped, so 0xE9 followed by "a"
            // keeps the "a".
            out += length ? text.substr(at, length) : "\xEF\xBF\xBD";
            at += length ? length : 1;
            continue;
        }
        ++at;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string tomlNumber(double value) {
    char buf[64];
    // to_chars writes the shortest digits that read back to the same double, ignores the locale
    // and adds no terminator, so written.ptr marks the end. 5.0 is written as "5", which TOML
    // would read as an integer; the ending added below keeps it a float.
    const auto written = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, written.ptr);
    // "inf" and "nan" are floats as they are.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

}  // namespace simhost
