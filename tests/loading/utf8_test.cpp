// The one UTF-16 decoder (loading/utf8.h), which the version strings, the
// recorder's settings file and the helper's texts read through: pairs,
// surrogates that are not one of a pair, and the byte orders of a file.
#include "loading/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ats::loading::utf8FromUtf16;
using ats::loading::utf8FromUtf16Bytes;

// Must stay defined above the table of cases, whose entries are built from it: globals in one
// source file are initialised in the order of their definitions.
const std::string replacement = "\xef\xbf\xbd";  // U+FFFD

struct Case {
    const char* what;
    // Holds unpaired surrogates and a 0 as plain code units, so its size, not a terminator, says
    // where the text ends.
    std::u16string units;
    std::string utf8;
};

const Case cases[] = {
    {"ASCII", u"ab", "ab"},
    {"two and three bytes", u"\u00e4\u20ac", "\xc3\xa4\xe2\x82\xac"},
    {"a pair", u"\U0001F686", "\xf0\x9f\x9a\x86"},
    {"the last pair of the range", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
    {"a high surrogate last", std::u16string(u"a") + char16_t(0xd800), "a" + replacement},
    {"a high surrogate before a letter", std::u16string(1, char16_t(0xdbff)) + u"b",
     replacement + "b"},
    {"a high surrogate before a pair", std::u16string(1, char16_t(0xd800)) + u"\U0001F686",
     replacement + "\xf0\x9f\x9a\x86"},
    {"a low surrogate alone", std::u16string(1, char16_t(0xdc00)) + u"c", replacement + "c"},
    {"a low surrogate before a high one", std::u16string{char16_t(0xdfff), char16_t(0xd800)},
     replacement + replacement},
    {"the code points beside the surrogates", u"\ud7ff\ue000", "\xed\x9f\xbf\xee\x80\x80"},
    {"a high surrogate before U+E000", std::u16string{char16_t(0xdbff), char16_t(0xe000)},
     replacement + "\xee\x80\x80"},
    {"two high surrogates", std::u16string{char16_t(0xd800), char16_t(0xdbff)},
     replacement + replacement},
    {"a 0 inside", std::u16string{u'a', 0, u'b'}, std::string("a\0b", 3)},
};

TEST(Utf16Decoding, DecodesPairsAndReplacesEachSurrogateThatIsNotOneOfAPair) {
    for (const Case& c : cases) {
        EXPECT_EQ(utf8FromUtf16(c.units.data(), c.units.size()), c.utf8) << c.what;
    }
}

// Splits each unit into two bytes in the order asked for: 0x20ac becomes ac 20 in little-endian
// and 20 ac in big-endian.
std::vector<unsigned char> bytesOf(const std::u16string& units, bool bigEndian) {
    std::vector<unsigned char> bytes;
    for (const char16_t u : units) {
        const auto high = static_cast<unsigned char>(u >> 8);
        const auto low = static_cast<unsigned char>(u & 0xff);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

TEST(Utf16Decoding, ReadsBytesInEitherOrderAsTheSameUnits) {
    for (const bool bigEndian : {false, true}) {
        // The same table serves both orders, so the expected text cannot depend on the byte order.
        for (const Case& c : cases) {
            const std::vector<unsigned char> bytes = bytesOf(c.units, bigEndian);
            EXPECT_EQ(utf8FromUtf16Bytes(bytes.data(), bytes.size(), bigEndian), c.utf8)
                << c.what << (bigEndian ? ", big-endian" : ", little-endian");
        }
    }
}

TEST(Utf16Decoding, LeavesOutAnOddLastByteAndReplacesAHighSurrogateItCuts) {
    for (const bool bigEndian : {false, true}) {
        const std::string order = bigEndian ? "big-endian" : "little-endian";
        std::vector<unsigned char> bytes = bytesOf(u"a", bigEndian);
        // A third byte with no partner: it adds neither a character nor a replacement to the "a".
        bytes.push_back(0x42);
        EXPECT_EQ(utf8FromUtf16Bytes(bytes.data(), bytes.size(), bigEndian), "a") << order;
        // A pair whose low surrogate has lost its last byte.
        bytes = bytesOf(u"\U0001F686", bigEndian);
        // The pair is d83d de86, so three bytes remain, 3d d8 86 or d8 3d de. The odd one is
        // dropped and d83d stands last, which gives one replacement, not two.
        bytes.pop_back();
        EXPECT_EQ(utf8FromUtf16Bytes(bytes.data(), bytes.size(), bigEndian), replacement) << order;
    }
}

}  // namespace
