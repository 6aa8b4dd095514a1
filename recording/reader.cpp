#include "simhost/recordings/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "recorder/recording_format.h"
#include "simhost/recordings/recording.h"
#include "simhost/text/input_error.h"
#include "simhost/text/utf8.h"

namespace simhost {

// The recording, line by line; each line's fields, checked.
class RecordingReader::Lines {
  public:
    explicit Lines(const std::string& path) : path_(path) {
        file_.open(filePath(path), std::ios::binary);
        if (!file_) failInput(path, 0, "cannot read the recording");
        std::string first;
        if (!std::getline(file_, first) || (first.empty() && file_.eof()))
            failInput(path, 1, "empty: not a recording");
        line_ = 1;
        // A recording saved by an editor that marks UTF-8.
        if (first.rfind("\xEF\xBB\xBF", 0) == 0) first.erase(0, 3);
        if (file_.eof()) failInput(path, 1, "the recording ends in its first line");
        if (!first.empty() && first.back() == '\r') first.pop_back();
        const std::string prefix = std::string(ats::recording::formatName) + ' ';
        if (first.compare(0, prefix.size(), prefix) != 0)
            failInput(path, 1,
                      "not a recording: the first line is not '" +
                          std::string(ats::recording::firstLine) + "'");
        if (first == ats::recording::firstLine) return;
        // Version 2 names the arrays' entries in its first line.
        const auto t = tokens(first);
        if (t.size() < 2 || t[1] != "2")
            failInput(path, 1,
                      "version " + shown(std::string_view(first).substr(prefix.size())) +
                          " of the recording format is not supported (this simhost "
                          "reads versions 1 and 2)");
        version_ = 2;
        count(t, 4);
        panelEntries_ = entries(field(t, 2, "panel"), "panel");
        soundEntries_ = entries(field(t, 3, "sound"), "sound");
        outPanel_.assign(static_cast<std::size_t>(panelEntries_), 0);
        outSound_.assign(static_cast<std::size_t>(soundEntries_), 0);
    }

    std::optional<RecordedCall> next() {
        std::string text;
        if (cut_ != 0 || !std::getline(file_, text)) return std::nullopt;
        ++line_;
        // A last line without its end was cut (a full disk, a crash): the
        // calls before it stand, the cut is reported.
        if (file_.eof()) {
            cut_ = line_;
            // The call it was, when its name is whole.
            const std::string name = text.substr(0, text.find(' '));
            for (const std::string_view known : ats::binding::callNames) {
                if (known == name && name.size() < text.size()) cutCall_ = name;
            }
            return std::nullopt;
        }
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.size() > ats::recording::maxLineBytes)
            fail("a line of " + std::to_string(text.size()) +
                 " bytes, longer than any recording's: '" + shown(text) + "'");
        if (const std::size_t at = text.find(" raised 0x"); at != std::string::npos) {
            raisedLine(text, at);
            return std::nullopt;
        }
        RecordedCall c;
        c.line = line_;
        c.text = text;
        parse(c);
        // One Load, and before every other call: a recording is one.
        if ((c.call == Call::Load) == loaded_) {
            if (loaded_) fail("a second Load: a recording holds one, from its Load on");
            std::string what = "'";
            what.append(shown(c.text))
                .append("' before Load: a recording starts with the plug-in's Load");
            fail(what);
        }
        loaded_ = true;
        return c;
    }

    // The line at which the recording is cut, or 0.
    int cut() const { return cut_; }
    const std::string& cutCall() const { return cutCall_; }
    const RaisedCall& raised() const { return raised_; }

  private:
    [[noreturn]] void fail(const std::string& what) const { failInput(path_, line_, what); }

    // "CALL ... raised 0xCODE (WORDS)": a call that an exception ended, as the
    // recorder writes it when one leaves the plug-in; the recording's last line.
    void raisedLine(const std::string& text, std::size_t at) {
        const std::string_view rest = std::string_view(text).substr(at + 8);
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos || rest.size() < space + 3 || rest[space + 1] != '(' ||
            rest.back() != ')')
            fail("expected 'raised 0xCODE (what it is)', found '" + shown(rest) + "'");
        raised_.code = static_cast<std::uint32_t>(word(rest.substr(0, space), "raised"));
        raised_.what = std::string(rest.substr(space + 2, rest.size() - space - 3));
        const auto t = tokens(std::string_view(text).substr(0, at));
        int call = -1;
        for (int k = 0; k < ats::binding::callCount; ++k) {
            if (t[0] == ats::binding::callNames[k]) call = k;
        }
        if (call < 0) fail("'" + shown(t[0]) + "' is not a plug-in call");
        if (!loaded_ && static_cast<Call>(call) != Call::Load)
            fail("'" + shown(t[0]) + "' before Load: a recording starts with the plug-in's Load");
        raised_.call = static_cast<Call>(call);
        raised_.line = line_;
        std::string more;
        if (std::getline(file_, more)) {
            ++line_;
            fail("a line after the call that raised an exception on line " +
                 std::to_string(raised_.line) + ": the recording ends there");
        }
    }

    // Text from the file, for a message: its first 100 bytes, those that are
    // not printable ASCII shown as \xNN.
    static std::string shown(std::string_view s) {
        std::string out;
        const bool more = s.size() > 100;
        if (more) s = s.substr(0, 100);
        for (const char ch : s) {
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

    // A value has one text, the one the recorder writes: an integer without
    // a sign on 0 or leading zeros, a word in lower-case hexadecimal without
    // leading zeros, a speed as the shortest decimal, a NaN with its bits.
    template <class T>
    void canonical(std::string_view s, T value, int base, std::string_view what,
                   std::string_view prefix = "") const {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, value, base);
        const std::string written = std::string(prefix) + std::string(buf, r.ptr);
        if (s != written)
            fail(std::string(what) + ": '" + shown(s) + "' is not as a recording writes it ('" +
                 written + "')");
    }

    // The line's tokens, split at single spaces.
    std::vector<std::string_view> tokens(std::string_view s) const {
        std::vector<std::string_view> t;
        std::size_t at = 0;
        for (;;) {
            const std::size_t space = s.find(' ', at);
            const std::string_view token = s.substr(at, space - at);
            if (token.empty()) fail("an empty field (two spaces, or one at an end)");
            t.push_back(token);
            if (space == std::string_view::npos) return t;
            at = space + 1;
        }
    }

    std::int32_t integer(std::string_view s, std::string_view what) const {
        std::int32_t v = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec == std::errc::result_out_of_range)
            fail(std::string(what) + ": '" + shown(s) + "' is out of the 32-bit range");
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty())
            fail(std::string(what) + ": '" + shown(s) + "' is not an integer");
        canonical(s, v, 10, what);
        return v;
    }
    std::int32_t word(std::string_view s, std::string_view what) const {
        std::uint32_t v = 0;
        const bool hex = s.size() > 2 && s[0] == '0' && s[1] == 'x';
        const auto r = hex ? std::from_chars(s.data() + 2, s.data() + s.size(), v, 16)
                           : std::from_chars(s.data(), s.data(), v);
        if (!hex || r.ec != std::errc() || r.ptr != s.data() + s.size())
            fail(std::string(what) + ": '" + shown(s) +
                 "' is not a hexadecimal 32-bit word (0x...)");
        canonical(s, v, 16, what, "0x");
        return static_cast<std::int32_t>(v);
    }
    float speed(std::string_view s) const {
        float v = 0;
        if (s.substr(0, 4) == "nan:") {
            std::uint32_t bits = 0;
            const auto r = std::from_chars(s.data() + 4, s.data() + s.size(), bits, 16);
            std::memcpy(&v, &bits, 4);
            if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.size() == 4 ||
                !std::isnan(v))
                fail("speed: '" + shown(s) + "' is not a NaN's bits");
            canonical(s, bits, 16, "speed", "nan:");
            return v;
        }
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty())
            fail("speed: '" + shown(s) + "' is not a number");
        if (std::isnan(v)) fail("speed: '" + shown(s) + "' is a NaN without its bits (nan:HEX)");
        char buf[64];
        const auto w = std::to_chars(buf, buf + sizeof buf, v);
        if (s != std::string_view(buf, static_cast<std::size_t>(w.ptr - buf)))
            fail("speed: '" + shown(s) + "' is not as a recording writes it ('" +
                 std::string(buf, w.ptr) + "')");
        return v;
    }
    // "key=value": the value.
    std::string_view field(const std::vector<std::string_view>& t, std::size_t i,
                           std::string_view key) const {
        if (i >= t.size()) fail("the line is cut short: " + std::string(key) + "= is missing");
        if (t[i].substr(0, key.size()) != key || t[i].size() <= key.size() ||
            t[i][key.size()] != '=')
            fail("expected " + std::string(key) + "=..., found '" + shown(t[i]) + "'");
        return t[i].substr(key.size() + 1);
    }
    std::vector<std::string_view> list(std::string_view s) const {
        std::vector<std::string_view> items;
        if (s.empty()) return items;
        std::size_t at = 0;
        for (;;) {
            const std::size_t comma = s.find(',', at);
            items.push_back(s.substr(at, comma - at));
            if (comma == std::string_view::npos) return items;
            at = comma + 1;
        }
    }
    void words(std::string_view s, std::int32_t* out, std::size_t n, const char* what) const {
        const auto items = list(s);
        if (items.size() != n)
            fail(std::string(what) + ": " + std::to_string(n) + " words expected, found " +
                 std::to_string(items.size()));
        for (std::size_t k = 0; k < n; ++k) out[k] = word(items[k], what);
    }
    void count(const std::vector<std::string_view>& t, std::size_t n) const {
        if (t.size() < n)
            fail("the line is cut short: " + std::to_string(n - 1) + " field(s) expected after " +
                 shown(t[0]));
        if (t.size() > n) fail("unexpected '" + shown(t[n]) + "' at the end of the line");
    }

    // The record's fields from the tokens from `first` on, by the record's
    // field list.
    template <class Record>
    void record(const std::vector<std::string_view>& t, std::size_t first, Record& r) const {
        std::size_t i = first;
        ats::recording::forEachField(
            r, [&](std::string_view name, auto& value, ats::recording::FieldKind kind) {
                read(field(t, i++, name), name, value, kind);
            });
    }
    void read(std::string_view s, std::string_view name, std::int32_t& value,
              ats::recording::FieldKind kind) const {
        value = kind == ats::recording::FieldKind::Unread ? word(s, name) : integer(s, name);
    }
    void read(std::string_view s, std::string_view, float& value, ats::recording::FieldKind) const {
        value = speed(s);
    }
    template <std::size_t n>
    void read(std::string_view s, std::string_view name, std::int32_t (&value)[n],
              ats::recording::FieldKind) const {
        words(s, value, n, name.data());
    }

    void parse(RecordedCall& c) {
        if (c.text.empty()) fail("an empty line");
        const auto t = tokens(c.text);
        int call = -1;
        for (int k = 0; k < ats::binding::callCount; ++k) {
            if (t[0] == ats::binding::callNames[k]) call = k;
        }
        if (call < 0) fail("'" + shown(t[0]) + "' is not a plug-in call");
        c.call = static_cast<Call>(call);
        switch (c.call) {
            case Call::Load:
            case Call::Dispose:
            case Call::DoorOpen:
            case Call::DoorClose:
                count(t, 1);
                return;
            case Call::GetPluginVersion:
                count(t, 3);
                if (t[1] != "->")
                    fail("expected '->' and the result after " +
                         std::string(ats::binding::callName(c.call)));
                c.value = integer(t[2], "the result");
                return;
            case Call::SetVehicleSpec:
                count(t, 1 + ats::recording::fieldCount<VehicleSpec>());
                record(t, 1, c.spec);
                return;
            case Call::SetBeaconData:
                count(t, 1 + ats::recording::fieldCount<BeaconData>());
                record(t, 1, c.beacon);
                return;
            case Call::Elapse:
                parseElapse(c, t);
                return;
            default:
                count(t, 2);
                c.value = integer(t[1], "the argument");
                return;
        }
    }

    // A count of entries in the first line.
    int entries(std::string_view s, const char* what) const {
        const std::int32_t n = integer(s, what);
        if (n < 0 || n > ats::recording::maxEntries)
            fail(std::string(what) + ": " + std::to_string(n) +
                 " entries, where a recording holds 0 to " +
                 std::to_string(ats::recording::maxEntries));
        return n;
    }

    // "panelN:VALUE,...,soundN:VALUE": the entries, indexed with the panel's
    // first, in rising order.
    std::vector<std::pair<int, std::int32_t>> entryList(std::string_view s, const char* what,
                                                        int panelEntries, int soundEntries) const {
        std::vector<std::pair<int, std::int32_t>> out;
        const std::string key(what);
        for (const auto entry : list(s)) {
            const bool panel = entry.substr(0, 5) == "panel";
            const std::size_t colon = entry.find(':');
            if ((!panel && entry.substr(0, 5) != "sound") || colon == std::string_view::npos)
                fail(key + ": '" + shown(entry) + "' is not panelN:VALUE or soundN:VALUE");
            const std::int32_t index = integer(entry.substr(5, colon - 5), key + ": the entry");
            const int size = panel ? panelEntries : soundEntries;
            if (index < 0 || index >= size)
                fail(key + ": " + shown(entry.substr(0, colon)) + " is beyond the " +
                     std::to_string(size) + " entries recorded");
            const int at = panel ? index : panelEntries + index;
            if (!out.empty() && out.back().first >= at)
                fail(key + ": the entries are not in order (panel, then sound, each rising)");
            out.emplace_back(at, integer(entry.substr(colon + 1), key + ": the value"));
        }
        return out;
    }

    // Version 2: the clock as its step, the speed, the unread words and the
    // handles where they changed, and the entries that changed, going in and
    // coming out; the whole call is rebuilt from the frame before.
    void parseElapse2(RecordedCall& c, const std::vector<std::string_view>& t) {
        std::size_t i = 1;
        const auto next = [&](const char* what) {
            if (i >= t.size()) fail(std::string("the line is cut short: ") + what + " is missing");
            return t[i++];
        };
        c.state = state_;
        if (frames_ == 0) {
            c.state.time = integer(field(t, i++, "time"), "time");
        } else {
            const std::string_view step = next("the clock's step");
            if (step.empty() || (step[0] != '+' && step[0] != '-'))
                fail("expected the clock's step (+N or -N), found '" + shown(step) + "'");
            const std::int32_t d =
                integer(step[0] == '+' ? step.substr(1) : step, "the clock's step");
            if (step[0] == '+' && (d < 0 || step.substr(1, 1) == "+"))
                fail("the clock's step: '" + shown(step) + "' is not as a recording writes it");
            c.state.time = static_cast<std::int32_t>(static_cast<std::uint32_t>(state_.time) +
                                                     static_cast<std::uint32_t>(d));
        }
        c.state.speed = speed(next("the speed"));
        // Whether the next token is "key=...": a field given because it changed.
        const auto given = [&](std::string_view key) {
            return i < t.size() && t[i].size() > key.size() && t[i].substr(0, key.size()) == key &&
                   t[i][key.size()] == '=';
        };
        const auto changedWords = [&](const char* key, std::int32_t* words, std::size_t n,
                                      const std::int32_t* before) {
            if (!given(key)) return;
            this->words(field(t, i++, key), words, n, key);
            if (std::equal(words, words + n, before))
                fail(std::string(key) + ": given though it did not change");
        };
        changedWords("unread0", c.state.notRead0, 2, state_.notRead0);
        changedWords("unread16", c.state.notRead16, 6, state_.notRead16);
        std::string_view in;
        if (i < t.size() && t[i].substr(0, 3) == "in=") in = field(t, i++, "in");
        if (i >= t.size()) fail("the line is cut short: '->' and the results are missing");
        if (t[i] != "->") fail("expected '->', found '" + shown(t[i]) + "'");
        ++i;
        c.result = handles_;
        ats::recording::forEachField(
            c.result, [&](std::string_view key, std::int32_t& v, ats::recording::FieldKind) {
                if (!given(key)) return;
                const std::int32_t before = v;
                v = integer(field(t, i++, key), key);
                if (v == before) fail(std::string(key) + ": given though it did not change");
            });
        std::string_view out;
        if (i < t.size() && t[i].substr(0, 4) == "out=") out = field(t, i++, "out");
        if (i < t.size()) fail("unexpected '" + shown(t[i]) + "' at the end of the line");
        c.in = entryList(in, "in", panelEntries_, soundEntries_);
        // The arrays handed in: as the plug-in left them, with the host's
        // changes; then what the plug-in changed in them.
        std::vector<std::int32_t> panel = outPanel_, sound = outSound_;
        const auto apply = [&](const std::vector<std::pair<int, std::int32_t>>& changes,
                               const char* what) {
            for (const auto& [at, value] : changes) {
                std::int32_t& entry = at < panelEntries_
                                          ? panel[static_cast<std::size_t>(at)]
                                          : sound[static_cast<std::size_t>(at - panelEntries_)];
                if (entry == value)
                    fail(std::string(what) + ": " + (at < panelEntries_ ? "panel" : "sound") +
                         std::to_string(at < panelEntries_ ? at : at - panelEntries_) +
                         " is given though it did not change");
                entry = value;
            }
        };
        apply(c.in, "in");
        apply(entryList(out, "out", panelEntries_, soundEntries_), "out");
        c.panel = panel;
        c.sound = sound;
        outPanel_ = std::move(panel);
        outSound_ = std::move(sound);
        state_ = c.state;
        handles_ = c.result;
        ++frames_;
    }

    void parseElapse(RecordedCall& c, const std::vector<std::string_view>& t) {
        if (version_ == 2) {
            parseElapse2(c, t);
            return;
        }
        record(t, 1, c.state);
        std::size_t i = 1 + ats::recording::fieldCount<VehicleState>();
        std::string_view in;
        if (i < t.size() && t[i].substr(0, 3) == "in=") in = field(t, i++, "in");
        if (i >= t.size()) fail("the line is cut short: '->' and the results are missing");
        if (t[i] != "->") fail("expected '->', found '" + shown(t[i]) + "'");
        constexpr std::size_t results = ats::recording::fieldCount<Handles>();
        count(t, i + 1 + results + 2);
        record(t, i + 1, c.result);
        for (const auto& [key, out] :
             {std::pair{"panel", &c.panel}, std::pair{"sound", &c.sound}}) {
            const auto items = list(field(t, i + 1 + results + (out == &c.panel ? 0 : 1), key));
            if (items.size() > static_cast<std::size_t>(ats::recording::maxEntries))
                fail(std::string(key) + ": more than " +
                     std::to_string(ats::recording::maxEntries) + " entries");
            for (const auto item : items) out->push_back(integer(item, key));
        }
        c.in =
            entryList(in, "in", static_cast<int>(c.panel.size()), static_cast<int>(c.sound.size()));
    }

    std::string path_;
    std::ifstream file_;
    int line_ = 0;
    int cut_ = 0;
    std::string cutCall_;
    RaisedCall raised_;
    bool loaded_ = false;
    // Version 2: the arrays' entries, and the frame before as rebuilt.
    int version_ = 1;
    int panelEntries_ = 0;
    int soundEntries_ = 0;
    std::int64_t frames_ = 0;
    VehicleState state_{};
    Handles handles_{};
    std::vector<std::int32_t> outPanel_;
    std::vector<std::int32_t> outSound_;
};

RecordingReader::RecordingReader(const std::string& path) : lines_(std::make_unique<Lines>(path)) {}
RecordingReader::~RecordingReader() = default;

std::optional<RecordedCall> RecordingReader::next() {
    return lines_->next();
}

int RecordingReader::cut() const {
    return lines_->cut();
}

const std::string& RecordingReader::cutCall() const {
    return lines_->cutCall();
}

const RaisedCall& RecordingReader::raised() const {
    return lines_->raised();
}

RecordingSummary checkRecording(const std::string& path) {
    RecordingReader reader(path);
    RecordingSummary s;
    int firstElapse = 0;
    while (const std::optional<RecordedCall> c = reader.next()) {
        ++s.calls;
        s.disposed = c->call == Call::Dispose;
        if (c->call == Call::SetVehicleSpec && !s.spec) s.spec = c->spec;
        if (c->call != Call::Elapse) continue;
        const int p = static_cast<int>(c->panel.size());
        const int n = static_cast<int>(c->sound.size());
        if (s.frames++ == 0) {
            s.panelEntries = p;
            s.soundEntries = n;
            firstElapse = c->line;
        } else if (p != s.panelEntries || n != s.soundEntries) {
            failInput(path, c->line,
                      std::to_string(p) + " panel and " + std::to_string(n) +
                          " sound entries, where line " + std::to_string(firstElapse) + " has " +
                          std::to_string(s.panelEntries) + " and " +
                          std::to_string(s.soundEntries));
        }
    }
    s.raised = reader.raised();
    s.cutAtLine = reader.cut();
    s.cutCall = reader.cutCall();
    return s;
}

}  // namespace simhost
