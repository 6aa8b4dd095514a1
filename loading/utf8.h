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

// The one decoder of UTF-16 here: the n code units that unitAt(i) gives for
// i from 0 to n - 1, in UTF-8. A high surrogate followed by a low one is the
// code point of the pair; any other surrogate (a high one last or before
// anything else, a low one alone) becomes U+FFFD, and the unit after it is
// read afresh. A 0 is a unit like any other.
template <class UnitAt>
std::string utf8FromUtf16Units(std::size_t n, UnitAt unitAt) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(unitAt(i));
        const std::uint32_t low = i + 1 < n ? static_cast<std::uint16_t>(unitAt(i + 1)) : 0;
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

// The n units of UTF-16 text at `units`, in UTF-8, as utf8FromUtf16Units.
template <class Unit>
std::string utf8FromUtf16(const Unit* units, std::size_t n) {
    static_assert(sizeof(Unit) == 2);
    return utf8FromUtf16Units(n, [units](std::size_t i) { return units[i]; });
}

// UTF-16 text in `size` bytes, two a unit, little- or big-endian, in UTF-8 as
// utf8FromUtf16Units; an odd last byte is no unit and is left out.
inline std::string utf8FromUtf16Bytes(const unsigned char* bytes, std::size_t size,
                                      bool bigEndian) {
    return utf8FromUtf16Units(size / 2, [bytes, bigEndian](std::size_t i) {
        const unsigned a = bytes[2 * i];
        const unsigned b = bytes[2 * i + 1];
        return static_cast<std::uint16_t>(bigEndian ? a << 8 | b : b << 8 | a);
    });
}

}  // namespace ats::loading
