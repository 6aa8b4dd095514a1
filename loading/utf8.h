// UTF-8 from Windows' UTF-16 text (a DLL's version strings, the recorder's
// settings file, the helper's paths): a code point at a time, or a whole
// text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ats::loading {

// c is a Unicode scalar value (a surrogate already paired or replaced).
inline void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// UTF-16 text in UTF-8; a lone surrogate becomes U+FFFD.
template <class Unit>
std::string utf8FromUtf16(const Unit* units, std::size_t n) {
    static_assert(sizeof(Unit) == 2);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(units[i]);
        const std::uint32_t low = i + 1 < n ? static_cast<std::uint16_t>(units[i + 1]) : 0;
        if (c >= 0xd800 && c < 0xdc00 && low >= 0xdc00 && low < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
        }
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace ats::loading
