// A recording's line split into fields and each value read (line_reader.h).
#include "recording/line_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ats::recording {

namespace {

// A value has one text, the one the writer writes: an integer without a sign
// on 0 or leading zeros, a word in lower-case hexadecimal without leading
// zeros, a speed as the shortest decimal, a NaN with its bits.
template <class T>
void canonical(const LineReader& r, std::string_view s, T value, int base, std::string_view what,
               std::string_view prefix = "") {
    // The longest text built here is 11 characters (-2147483648), so w.ptr marks the end of a
    // whole number and its error code needs no look.
    char buf[64];
    const auto w = std::to_chars(buf, buf + sizeof buf, value, base);
    const std::string written = std::string(prefix) + std::string(buf, w.ptr);
    // Parsing alone would let several texts stand for one value: "007" reads as 7 but is written
    // back as "7", so it is refused, as are "-0" and "0x0A".
    if (s != written)
        r.fail(std::string(what) + ": '" + LineReader::shown(s) +
               "' is not as a recording writes it ('" + written + "')");
}

}  // namespace

std::string LineReader::shown(std::string_view s) {
    std::string out;
    // Taken before s is shortened, as the return still has to know whether to add the dots.
    const bool more = s.size() > 100;
    if (more) s = s.substr(0, 100);
    for (const char ch : s) {
        // Where char is signed, a byte from 0x80 up would be negative: it would be printed with
        // its sign extended, as \xffffffe9 instead of \xe9.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f) {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return more ? out + " ..." : out;
}

std::vector<std::string_view> LineReader::tokens(std::string_view s) const {
    std::vector<std::string_view> t;
    std::size_t at = 0;
    for (;;) {
        const std::size_t space = s.find(' ', at);
        // At the last token space is npos, and npos - at still reaches past the end, so substr
        // stops at the end of s. The views point into the caller's text, which has to outlive
        // them. An empty s fails here as well, so a returned vector has at least one token and
        // callers may use t[0].
        const std::string_view token = s.substr(at, space - at);
        if (token.empty()) fail("an empty field (two spaces, or one at an end)");
        t.push_back(token);
        if (space == std::string_view::npos) return t;
        at = space + 1;
    }
}

binding::Call LineReader::call(std::string_view name) const {
    int call = -1;
    for (int k = 0; k < binding::callCount; ++k) {
        if (name == binding::callNames[k]) call = k;
    }
    if (call < 0) fail("'" + shown(name) + "' is not a plug-in call");
    // The position in callNames becomes the enum's value, so the names have to stay in the order
    // of binding::Call.
    return static_cast<binding::Call>(call);
}

// n counts the call's name too, hence n - 1 fields in the message.
void LineReader::count(const std::vector<std::string_view>& t, std::size_t n) const {
    if (t.size() < n)
        fail("the line is cut short: " + std::to_string(n - 1) + " field(s) expected after " +
             shown(t[0]));
    if (t.size() > n) fail("unexpected '" + shown(t[n]) + "' at the end of the line");
}

bool LineReader::given(const std::vector<std::string_view>& t, std::size_t i,
                       std::string_view key) {
    // The size test comes before the index, which keeps t[i][key.size()] inside the token; the
    // assign sign after the key stops "in" from matching a longer name such as "index=1". A
    // missing token is just false, so an optional field can be tried without a fault.
    return i < t.size() && t[i].size() > key.size() && t[i].substr(0, key.size()) == key &&
           t[i][key.size()] == token::assign;
}

std::string_view LineReader::field(const std::vector<std::string_view>& t, std::size_t i,
                                   std::string_view key) const {
    if (i >= t.size()) fail("the line is cut short: " + std::string(key) + "= is missing");
    if (t[i].substr(0, key.size()) != key || t[i].size() <= key.size() ||
        t[i][key.size()] != token::assign)
        fail("expected " + std::string(key) + "=..., found '" + shown(t[i]) + "'");
    // May be empty, as for "panel="; whether that is allowed is up to whoever reads the value.
    return t[i].substr(key.size() + 1);
}

std::vector<std::string_view> LineReader::list(std::string_view s) {
    std::vector<std::string_view> items;
    // No text is no items, not one empty item. An empty item elsewhere, as in "1,,2" or "1,", is
    // kept and is refused when its value is read.
    if (s.empty()) return items;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = s.find(token::listed, at);
        items.push_back(s.substr(at, comma - at));
        if (comma == std::string_view::npos) return items;
        at = comma + 1;
    }
}

std::int32_t LineReader::integer(std::string_view s, std::string_view what) const {
    std::int32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range)
        fail(std::string(what) + ": '" + shown(s) + "' is out of the 32-bit range");
    // from_chars stops at the first character it cannot use, so "12x" succeeds with 12; only the
    // end pointer shows that something is left over.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty())
        fail(std::string(what) + ": '" + shown(s) + "' is not an integer");
    canonical(*this, s, v, 10, what);
    return v;
}

std::int32_t LineReader::word(std::string_view s, std::string_view what) const {
    std::uint32_t v = 0;
    const bool hex = s.size() > token::hex.size() && s.substr(0, token::hex.size()) == token::hex;
    // Without the prefix an empty range is parsed, only to give both branches one type; !hex then
    // refuses the text.
    const auto r = hex ? std::from_chars(s.data() + token::hex.size(), s.data() + s.size(), v, 16)
                       : std::from_chars(s.data(), s.data(), v);
    if (!hex || r.ec != std::errc() || r.ptr != s.data() + s.size())
        fail(std::string(what) + ": '" + shown(s) + "' is not a hexadecimal 32-bit word (0x...)");
    canonical(*this, s, v, 16, what, token::hex);
    // Parsed unsigned so that all 32 bits fit, then kept as the signed field's bits: 0xffffffff
    // becomes -1.
    return static_cast<std::int32_t>(v);
}

float LineReader::speed(std::string_view s) const {
    float v = 0;
    if (s.substr(0, token::nan.size()) == token::nan) {
        std::uint32_t bits = 0;
        const auto r = std::from_chars(s.data() + token::nan.size(), s.data() + s.size(), bits, 16);
        std::memcpy(&v, &bits, 4);
        // The bits must really be a NaN's: 7fc00000 is one, 7f800000 is an infinity and is
        // refused. Copying the bits keeps the NaN's sign and payload.
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.size() == token::nan.size() ||
            !std::isnan(v))
            fail("speed: '" + shown(s) + "' is not a NaN's bits");
        canonical(*this, s, bits, 16, "speed", token::nan);
        return v;
    }
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty())
        fail("speed: '" + shown(s) + "' is not a number");
    // from_chars also takes a bare "nan", which would lose the bits.
    if (std::isnan(v)) fail("speed: '" + shown(s) + "' is a NaN without its bits (nan:HEX)");
    char buf[64];
    // Without a precision to_chars gives the shortest text that reads back as v, so "0.10" is
    // refused in favour of "0.1".
    const auto w = std::to_chars(buf, buf + sizeof buf, v);
    if (s != std::string_view(buf, static_cast<std::size_t>(w.ptr - buf)))
        fail("speed: '" + shown(s) + "' is not as a recording writes it ('" +
             std::string(buf, w.ptr) + "')");
    return v;
}

void LineReader::words(std::string_view s, std::int32_t* out, std::size_t n,
                       std::string_view what) const {
    const auto items = list(s);
    // Checked before anything is stored, so out is never written past its n words.
    if (items.size() != n)
        fail(std::string(what) + ": " + std::to_string(n) + " words expected, found " +
             std::to_string(items.size()));
    for (std::size_t k = 0; k < n; ++k) out[k] = word(items[k], what);
}

int LineReader::entries(std::string_view s, std::string_view what) const {
    const std::int32_t n = integer(s, what);
    if (n < 0 || n > maxEntries)
        fail(std::string(what) + ": " + std::to_string(n) +
             " entries, where a recording holds 0 to " + std::to_string(maxEntries));
    return n;
}

std::vector<std::pair<int, std::int32_t>> LineReader::entryList(std::string_view s,
                                                                std::string_view what,
                                                                int panelEntries,
                                                                int soundEntries) const {
    std::vector<std::pair<int, std::int32_t>> out;
    const std::string key(what);
    const std::size_t n = token::panel.size();
    // One length n cuts both prefixes off below.
    static_assert(token::panel.size() == token::sound.size());
    for (const auto entry : list(s)) {
        const bool panel = entry.substr(0, n) == token::panel;
        const std::size_t colon = entry.find(token::entryValue);
        if ((!panel && entry.substr(0, n) != token::sound) || colon == std::string_view::npos)
            fail(key + ": '" + shown(entry) + "' is not panelN:VALUE or soundN:VALUE");
        const std::int32_t index = integer(entry.substr(n, colon - n), key + ": the entry");
        const int size = panel ? panelEntries : soundEntries;
        if (index < 0 || index >= size)
            fail(key + ": " + shown(entry.substr(0, colon)) + " is beyond the " +
                 std::to_string(size) + " entries recorded");
        // With 4 panel entries, panel1 is 1 and sound1 is 5.
        const int at = panel ? index : panelEntries + index;
        // Equal counts as out of order too, so an entry given twice is refused, and so is a panel
        // entry after a sound entry.
        if (!out.empty() && out.back().first >= at)
            fail(key + ": the entries are not in order (panel, then sound, each rising)");
        out.emplace_back(at, integer(entry.substr(colon + 1), key + ": the value"));
    }
    return out;
}

}  // namespace ats::recording
