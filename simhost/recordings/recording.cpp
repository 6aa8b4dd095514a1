/*
 * Writes plug-in calls to a recording as they are made, reads such a recording back with its
 * fields checked, and plays it again to see whether a plug-in still answers the same.
 * RecordingPort wraps another port and logs the calls it passes on. checkRecording() reads the
 * whole file and yields the array sizes, which replayRecording() needs in its summary before it
 * can build a Replay. Replay then takes the calls in order, plays each on the plug-in, tells the
 * listener, and stops at the first call whose answer differs.
 */
#include "simhost/recordings/recording.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "recorder/recording_format.h"
#include "simhost/outputs/report.h"
#include "simhost/scenario/action_kinds.h"
#include "simhost/text/format.h"
#include "simhost/transport/channel.h"

namespace simhost {

namespace {

using ats::binding::Handles;
using namespace channel;

// ---------------------------------------------------------------- writing

struct StreamSink {
    std::ostream& out;
    // Adds no line end of its own: the text handed in is written as it stands.
    void write(std::string_view line) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
};

// Passes each call to inner_ first and writes it down afterwards, so a call that throws in the
// plug-in is not written. Elapse differs, as its inputs go to the writer before the call.
class RecordingPort final : public PluginPort {
  public:
    RecordingPort(PluginPort& inner, std::ostream& out, int panelEntries, int soundEntries)
        : inner_(inner), sink_{out}, writer_(sink_, panelEntries, soundEntries) {
        // Runs before any call can be made through the port, so whatever it writes comes first in
        // the recording.
        writer_.begin();
    }
    void Load() override { inner_.Load(), writer_.call("Load"); }
    void Dispose() override { inner_.Dispose(), writer_.call("Dispose"); }
    std::int32_t GetPluginVersion() override {
        const std::int32_t v = inner_.GetPluginVersion();
        writer_.version(v);
        return v;
    }
    void SetVehicleSpec(const VehicleSpec& spec) override {
        inner_.SetVehicleSpec(spec), writer_.vehicleSpec(spec);
    }
    void Initialize(std::int32_t mode) override {
        inner_.Initialize(mode), writer_.call("Initialize", mode);
    }
    HandleOutputs Elapse(const VehicleState& state, std::int32_t* panel,
                         std::int32_t* sound) override {
        // The plug-in puts its outputs into the same two arrays that bring its inputs, so the
        // inputs must reach the writer before the call and the outputs after it. In the other
        // order the inputs would already be overwritten.
        writer_.elapseIn(state, panel, sound);
        const HandleOutputs h = inner_.Elapse(state, panel, sound);
        writer_.elapseOut(Handles{h.brake, h.power, h.reverser}, panel, sound);
        return h;
    }
    void SetPower(std::int32_t v) override { inner_.SetPower(v), writer_.call("SetPower", v); }
    void SetBrake(std::int32_t v) override { inner_.SetBrake(v), writer_.call("SetBrake", v); }
    void SetReverser(std::int32_t v) override {
        inner_.SetReverser(v), writer_.call("SetReverser", v);
    }
    void KeyDown(std::int32_t v) override { inner_.KeyDown(v), writer_.call("KeyDown", v); }
    void KeyUp(std::int32_t v) override { inner_.KeyUp(v), writer_.call("KeyUp", v); }
    void HornBlow(std::int32_t v) override { inner_.HornBlow(v), writer_.call("HornBlow", v); }
    void DoorOpen() override { inner_.DoorOpen(), writer_.call("DoorOpen"); }
    void DoorClose() override { inner_.DoorClose(), writer_.call("DoorClose"); }
    void SetSignal(std::int32_t v) override { inner_.SetSignal(v), writer_.call("SetSignal", v); }
    void SetBeaconData(const BeaconData& b) override {
        inner_.SetBeaconData(b), writer_.beaconData(b);
    }

  private:
    PluginPort& inner_;
    // Must stay declared before writer_, which is constructed from it: members are initialised in
    // the order of declaration, whatever the initialiser list says.
    StreamSink sink_;
    ats::recording::CallWriter<StreamSink> writer_;
};

// ---------------------------------------------------------------- reading

// One recorded call.
struct Call {
    // Tells which of the fields below hold data: parse() fills those its call uses, and the others
    // keep their defaults.
    Op op = OpLoad;
    int line = 0;
    std::string text;
    std::int32_t value = 0;  // the argument of a one-integer call; GetPluginVersion's result
    VehicleSpec spec{};
    BeaconData beacon{};
    VehicleState state{};
    // Entries handed in that differ from the frame before: the index counts
    // the panel's entries first, then the sound's.
    std::vector<std::pair<int, std::int32_t>> in;
    // What Elapse returned and left in the two arrays when the recording was made; Replay compares
    // its own answers with these.
    Handles result{};
    std::vector<std::int32_t> panel;
    std::vector<std::int32_t> sound;
};

// The recording, line by line; each line's fields, checked.
class Reader {
  public:
    // Accepts only the exact first line of the format. The checks go from the general to the
    // particular, so that an unreadable file, an empty one, one cut in its first line, one of
    // another kind and one of another version each get their own message.
    explicit Reader(const std::string& path) : path_(path) {
        file_.open(path, std::ios::binary);
        if (!file_) failInput(path, 0, "cannot read the recording");
        std::string first;
        if (!std::getline(file_, first) || (first.empty() && file_.eof()))
            failInput(path, 1, "empty: not a recording");
        line_ = 1;
        // After a successful getline() the end-of-file flag is set only if no line feed was found,
        // so it marks a line that was never finished.
        if (file_.eof()) failInput(path, 1, "the recording ends in its first line");
        // The stream is binary, so the CR of a CRLF line end is still in the text and would make
        // the comparison below fail.
        if (!first.empty() && first.back() == '\r') first.pop_back();
        const std::string_view prefix = "ats-recording ";
        // A first line of 'ats-recording 2' passes this test and fails the next one, which then
        // names version 2 in its message.
        if (first.compare(0, prefix.size(), prefix) != 0)
            failInput(path, 1,
                      "not a recording: the first line is not '" +
                          std::string(ats::recording::firstLine) + "'");
        if (first != ats::recording::firstLine)
            failInput(path, 1,
                      "version " + first.substr(prefix.size()) +
                          " of the recording format is not supported (this simhost "
                          "reads version 1)");
    }

    // The next call; nullopt at the end of the file.
    std::optional<Call> next() {
        std::string text;
        if (!std::getline(file_, text)) return std::nullopt;
        ++line_;
        // The last line must end in a line feed too. Without one it may have lost characters and
        // still parse: 'SetPower 12' cut to 'SetPower 1' would be played with the wrong value.
        if (file_.eof())
            fail(
                "the recording is cut short: its last line has no end (a recording "
                "stopped in the middle of a line)");
        if (!text.empty() && text.back() == '\r') text.pop_back();
        Call c;
        c.line = line_;
        // Kept for the notes and the divergence report. The tokens that parse() works on are views
        // into this string, so it must not change while parse() runs.
        c.text = text;
        parse(c);
        return c;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const { failInput(path_, line_, what); }

    // Text from the file, for a message: bytes that are not printable ASCII
    // shown as \xNN.
    static std::string shown(std::string_view s) {
        std::string out;
        for (const char ch : s) {
            // A plain char may be negative, so it is made unsigned before it is compared and
            // printed: the byte 0xe9 has to come out as \xe9, not sign-extended.
            const auto c = static_cast<unsigned char>(ch);
            if (c >= 0x20 && c < 0x7f) {
                out += ch;
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
        return out;
    }

    // The line's tokens, split at single spaces.
    std::vector<std::string_view> tokens(std::string_view s) const {
        // For the last token space is npos, and substr() clamps the length to what is left. Two
        // spaces in a row give an empty token between them and a space at the end gives one after
        // it; both are refused. The tokens point into s and are valid only as long as its
        // characters are.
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

    // Takes the whole of s as one decimal number. from_chars() stops without an error at the first
    // character it cannot use, so '12x' would pass as 12 if the end pointer were not compared. A
    // leading '+' or space is refused as well.
    std::int32_t integer(std::string_view s, std::string_view what) const {
        std::int32_t v = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec == std::errc::result_out_of_range)
            fail(std::string(what) + ": '" + shown(s) + "' is out of the 32-bit range");
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty())
            fail(std::string(what) + ": '" + shown(s) + "' is not an integer");
        return v;
    }
    // Reads the digits as an unsigned value and then takes it as signed, so that all 32 bits can
    // be given: 0xffffffff becomes -1, where a signed parse would report it as out of range.
    std::int32_t word(std::string_view s, std::string_view what) const {
        std::uint32_t v = 0;
        // At least one digit has to follow 0x. Without the prefix from_chars() gets an empty
        // range, and the !hex test below refuses the text.
        const bool hex = s.size() > 2 && s[0] == '0' && s[1] == 'x';
        const auto r = hex ? std::from_chars(s.data() + 2, s.data() + s.size(), v, 16)
                           : std::from_chars(s.data(), s.data(), v);
        if (!hex || r.ec != std::errc() || r.ptr != s.data() + s.size())
            fail(std::string(what) + ": '" + shown(s) +
                 "' is not a hexadecimal 32-bit word (0x...)");
        return static_cast<std::int32_t>(v);
    }
    float speed(std::string_view s) const {
        float v = 0;
        // A NaN comes as its bits in hexadecimal, which keeps the exact pattern. 'nan:7fc00000' is
        // accepted, while 'nan:3f800000', the bits of 1.0, is refused by the isnan() test.
        if (s.substr(0, 4) == "nan:") {
            std::uint32_t bits = 0;
            const auto r = std::from_chars(s.data() + 4, s.data() + s.size(), bits, 16);
            std::memcpy(&v, &bits, 4);
            if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.size() == 4 ||
                !std::isnan(v))
                fail("speed: '" + shown(s) + "' is not a NaN's bits");
            return v;
        }
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty())
            fail("speed: '" + shown(s) + "' is not a number");
        return v;
    }
    // "key=value": the value.
    std::string_view field(const std::vector<std::string_view>& t, std::size_t i,
                           std::string_view key) const {
        // Fields are taken by position and not searched for, so their order in the line is fixed.
        // An empty value passes here: 'panel=' is a list without entries, while integer() refuses
        // an empty number.
        if (i >= t.size()) fail("the line is cut short: " + std::string(key) + "= is missing");
        // The size test has to come before the look at t[i][key.size()], which would lie outside a
        // token that is no longer than the key.
        if (t[i].substr(0, key.size()) != key || t[i].size() <= key.size() ||
            t[i][key.size()] != '=')
            fail("expected " + std::string(key) + "=..., found '" + shown(t[i]) + "'");
        return t[i].substr(key.size() + 1);
    }
    // Splits at commas. An empty string gives no items rather than one empty item, but '1,,2' does
    // give an empty one in the middle, which integer() or word() then refuses.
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
    // out must have room for n values; the number of items is checked before the first is stored.
    void words(std::string_view s, std::int32_t* out, std::size_t n, const char* what) const {
        const auto items = list(s);
        if (items.size() != n)
            fail(std::string(what) + ": " + std::to_string(n) + " words expected, found " +
                 std::to_string(items.size()));
        for (std::size_t k = 0; k < n; ++k) out[k] = word(items[k], what);
    }
    // n includes the name of the call: 'SetPower 3' is checked with n = 2, and the message for a
    // short line speaks of the n - 1 fields after the name.
    void count(const std::vector<std::string_view>& t, std::size_t n) const {
        if (t.size() < n)
            fail("the line is cut short: " + std::to_string(n - 1) + " field(s) expected after " +
                 shown(t[0]));
        if (t.size() > n) fail("unexpected '" + shown(t[n]) + "' at the end of the line");
    }

    // Fills the fields of c that belong to its call. Except for Elapse, the number of tokens is
    // checked before they are read, so t[1] and t[2] exist where they are used directly.
    void parse(Call& c) const {
        if (c.text.empty()) fail("an empty line");
        const auto t = tokens(c.text);
        int op = -1;
        // The index of the name found becomes the Op, so opNames must keep the order of the Op
        // values. OpSetBeaconData has to be the last of them: a call numbered after it would be
        // refused as unknown.
        for (int k = 0; k <= static_cast<int>(OpSetBeaconData); ++k) {
            if (t[0] == opNames[k]) op = k;
        }
        if (op < 0) fail("'" + shown(t[0]) + "' is not a plug-in call");
        c.op = static_cast<Op>(op);
        switch (c.op) {
            case OpLoad:
            case OpDispose:
            case OpDoorOpen:
            case OpDoorClose:
                count(t, 1);
                return;
            case OpGetPluginVersion:
                count(t, 3);
                if (t[1] != "->") fail("expected '->' and the result after GetPluginVersion");
                c.value = integer(t[2], "the result");
                return;
            case OpSetVehicleSpec:
                count(t, 6);
                c.spec.serviceNotches = integer(field(t, 1, "serviceNotches"), "serviceNotches");
                c.spec.notRead4 = word(field(t, 2, "unread4"), "unread4");
                c.spec.atsNotch = integer(field(t, 3, "atsNotch"), "atsNotch");
                c.spec.notRead12 = word(field(t, 4, "unread12"), "unread12");
                c.spec.notRead16 = word(field(t, 5, "unread16"), "unread16");
                return;
            case OpSetBeaconData:
                count(t, 5);
                c.beacon.type = integer(field(t, 1, "type"), "type");
                c.beacon.signal = integer(field(t, 2, "signal"), "signal");
                c.beacon.notRead8 = word(field(t, 3, "unread8"), "unread8");
                c.beacon.optional = integer(field(t, 4, "optional"), "optional");
                return;
            case OpElapse:
                parseElapse(c, t);
                return;
            default:
                // The calls with one integer arrive here: Initialize, SetPower, SetBrake,
                // SetReverser, KeyDown, KeyUp, HornBlow and SetSignal.
                count(t, 2);
                c.value = integer(t[1], "the argument");
                return;
        }
    }

    // The order in the line is time, speed, two groups of unread words, an optional in= list,
    // '->', the three handles, then the panel and sound lists.
    void parseElapse(Call& c, const std::vector<std::string_view>& t) const {
        c.state.time = integer(field(t, 1, "time"), "time");
        c.state.speed = speed(field(t, 2, "speed"));
        words(field(t, 3, "unread0"), c.state.notRead0, 2, "unread0");
        words(field(t, 4, "unread16"), c.state.notRead16, 6, "unread16");
        std::size_t i = 5;
        std::string_view in;
        // Without in=, i stays at 5 and '->' must stand there; with it, i moves on to 6.
        if (i < t.size() && t[i].substr(0, 3) == "in=") in = field(t, i++, "in");
        if (i >= t.size()) fail("the line is cut short: '->' and the results are missing");
        if (t[i] != "->") fail("expected '->', found '" + shown(t[i]) + "'");
        // Five results follow the '->' at i, which makes 11 tokens without in= and 12 with it.
        count(t, i + 6);
        c.result.brake = integer(field(t, i + 1, "brake"), "brake");
        c.result.power = integer(field(t, i + 2, "power"), "power");
        c.result.reverser = integer(field(t, i + 3, "reverser"), "reverser");
        for (const auto& [key, out] :
             {std::pair{"panel", &c.panel}, std::pair{"sound", &c.sound}}) {
            // One loop reads both lists, and the address of the target tells them apart: panel is
            // the fourth field after '->', sound the fifth.
            const auto items = list(field(t, i + (out == &c.panel ? 4 : 5), key));
            if (items.size() > static_cast<std::size_t>(ats::recording::maxEntries))
                fail(std::string(key) + ": more than " +
                     std::to_string(ats::recording::maxEntries) + " entries");
            for (const auto item : items) out->push_back(integer(item, key));
        }
        const int panelEntries = static_cast<int>(c.panel.size());
        // Read last although in= stands before the results, because an index can be checked only
        // once the sizes of both lists are known.
        for (const auto entry : list(in)) {
            const bool panel = entry.substr(0, 5) == "panel";
            const std::size_t colon = entry.find(':');
            if ((!panel && entry.substr(0, 5) != "sound") || colon == std::string_view::npos)
                fail("in: '" + shown(entry) + "' is not panelN:VALUE or soundN:VALUE");
            // The first five characters are known to be 'panel' or 'sound', so the colon cannot
            // come before position 5 and colon - 5 cannot wrap.
            const std::int32_t index = integer(entry.substr(5, colon - 5), "in: the entry");
            const int size = panel ? panelEntries : static_cast<int>(c.sound.size());
            if (index < 0 || index >= size)
                fail("in: " + shown(entry.substr(0, colon)) + " is beyond the " +
                     std::to_string(size) + " entries recorded");
            // Both arrays share one numbering: with 256 panel entries, panel7 becomes 7 and sound3
            // becomes 259. elapse() splits it again by the same panel size.
            const int at = panel ? index : panelEntries + index;
            // Refuses a repeated entry as well as a falling one, so an entry can be set at most
            // once in a frame.
            if (!c.in.empty() && c.in.back().first >= at)
                fail("in: the entries are not in order (panel, then sound, each rising)");
            c.in.emplace_back(at, integer(entry.substr(colon + 1), "in: the value"));
        }
    }

    std::string path_;
    std::ifstream file_;
    int line_ = 0;
};

// ---------------------------------------------------------------- replay

std::string outputName(bool panel, int index) {
    // Each table is read only within its own size, as a recording may have more entries than that.
    // An entry without a slot is named by its number alone, such as 'sound 12'.
    const ats::cab::SlotInfo* slot = nullptr;
    if (panel && index < ats::cab::panelSize) slot = ats::cab::panelByIndex[index];
    if (!panel && index < ats::cab::soundSize) slot = ats::cab::soundByIndex[index];
    std::string name = std::string(panel ? "panel " : "sound ") + std::to_string(index);
    if (slot != nullptr) name += std::string(" (") + slot->name + ")";
    return name;
}

// Plays one recording, once: the reader, the arrays, the frame record and the result carry on from
// call to call and are not reset.
class Replay {
  public:
    Replay(const std::string& path, const RecordingSummary& summary, PluginPort& plugin,
           RunListener& listener, std::ostream& out)
        : reader_(path),
          plugin_(plugin),
          listener_(listener),
          out_(out),
          panel_(static_cast<std::size_t>(summary.replayPanelEntries())),
          sound_(static_cast<std::size_t>(summary.replaySoundEntries())) {}

    ReplayResult run() {
        // A frame's event calls are logged with the clock of the Elapse that
        // follows them, as a run logs them: they wait here for it.
        std::vector<Call> waiting;
        while (std::optional<Call> c = reader_.next()) {
            if (c->op != OpElapse) {
                waiting.push_back(std::move(*c));
                continue;
            }
            // Moves the frame on before the waiting calls are played, so the listener gets them
            // with the new speed and position too. The Elapse is played after them, which keeps
            // the recorded order.
            beginFrame(c->state);
            for (Call& w : waiting) {
                if (!event(w)) return result_;
            }
            waiting.clear();
            if (!elapse(*c)) return result_;
        }
        // Calls after the last Elapse have no frame to wait for, so they are logged with the
        // record of the last one played.
        for (Call& w : waiting) {
            if (!event(w)) return result_;
        }
        return result_;
    }

    ReplayResult result_;

  private:
    // Runs before the call is played, so a call that diverges is already counted and stands last
    // in the list that diverged() prints.
    void remember(const Call& c) {
        ++result_.calls;
        recent_.emplace_back(c.line, c.text);
        if (recent_.size() > 6) recent_.pop_front();
    }

    void beginFrame(const VehicleState& s) {
        // The clocks are subtracted as unsigned and the result is read as signed, so a wrapping
        // clock does no harm: from 2147483647 to -2147483648 the step is 1. A clock set back gives
        // a negative step. The first frame has no earlier clock, so its step is 0.
        const std::int64_t step =
            result_.frames == 0
                ? 0
                : static_cast<std::int32_t>(static_cast<std::uint32_t>(s.time) -
                                            static_cast<std::uint32_t>(frame_.clock));
        frame_.index = result_.frames;
        frame_.time = result_.frames == 0 ? s.time : frame_.time + step;
        frame_.clock = s.time;
        // A NaN or an infinity counts as 0 here, since adding it would spoil the position for the
        // rest of the run. The plug-in still gets the recorded value, from the call's own state.
        frame_.speed = std::isfinite(s.speed) ? s.speed : 0.0;
        // A speed of 72 over a step of 1000 ms adds 72 / 3600 * 1000 = 20 to the position.
        frame_.position += frame_.speed / 3600.0 * static_cast<double>(step);
    }

    // A call between frames: played, then logged. False when it diverged.
    bool event(const Call& c) {
        remember(c);
        // Stays null for the calls that the switch plays itself. A call that sets it is not played
        // in the switch but below, through the kind's apply().
        const ActionKind* kind = nullptr;
        std::int32_t value = c.value;
        switch (c.op) {
            case OpLoad:
                plugin_.Load();
                break;
            case OpDispose:
                plugin_.Dispose();
                break;
            case OpGetPluginVersion: {
                const std::int32_t v = plugin_.GetPluginVersion();
                if (v != c.value) {
                    diverged(c, result_.frames,
                             {"GetPluginVersion: recorded " + std::to_string(c.value) +
                              ", replayed " + std::to_string(v)});
                    return false;
                }
                break;
            }
            case OpSetVehicleSpec:
                plugin_.SetVehicleSpec(c.spec);
                break;
            case OpInitialize:
                plugin_.Initialize(c.value);
                break;
            case OpSetBeaconData: {
                plugin_.SetBeaconData(c.beacon);
                // A recorded beacon has no position, so it gets the one that beginFrame() has
                // summed up. b is a local, and the pointer in the Event is good only until
                // onEvent() returns.
                const Beacon b{
                    frame_.position, c.beacon.type, c.beacon.signal, c.beacon.optional, "", c.line};
                listener_.onEvent(frame_, Event{&b, nullptr});
                return true;
            }
            case OpSetPower:
                kind = &actionKind("power");
                break;
            case OpSetBrake:
                kind = &actionKind("brake");
                break;
            case OpSetReverser:
                kind = &actionKind("reverser");
                break;
            case OpKeyDown:
                kind = &actionKind("key_down");
                break;
            case OpKeyUp:
                kind = &actionKind("key_up");
                break;
            case OpHornBlow:
                kind = &actionKind("horn");
                break;
            case OpDoorOpen:
            case OpDoorClose:
                kind = &actionKind("doors");
                // The two door calls are one kind of action, told apart by 1 for open and 0 for
                // close; the lines themselves have no argument.
                value = c.op == OpDoorOpen;
                break;
            case OpSetSignal:
                plugin_.SetSignal(c.value);
                break;
            default:
                break;
        }
        if (kind != nullptr) {
            kind->apply(plugin_, value);
            // handle points to a member of DriverHandles and is null for a kind that moves none.
            // The frame record takes driver_ over only in elapse(), so the events before an Elapse
            // are logged with the handles of the frame before.
            if (kind->handle) driver_.*kind->handle = value;
            Action a;
            a.line = c.line;
            a.steps.push_back(ActionStep{kind, value});
            listener_.onEvent(frame_, Event{nullptr, &a});
        } else if (c.op != OpGetPluginVersion) {
            // A call without an action kind is logged as a note holding its recorded line; a
            // GetPluginVersion that matched is not logged.
            listener_.onNote(frame_, "host: " + c.text);
        }
        return true;
    }

    bool elapse(const Call& c) {
        remember(c);
        const std::size_t p = c.panel.size();
        // The arrays still hold what the plug-in left in them at the last frame, so only the
        // entries that changed in between are set. That base is right only while all earlier
        // frames matched, so a replay cannot go on past a difference.
        for (const auto& [at, value] : c.in) {
            // Undoes the numbering of parseElapse(): with p = 256, an at of 259 is sound_[3].
            if (static_cast<std::size_t>(at) < p)
                panel_[static_cast<std::size_t>(at)] = value;
            else
                sound_[static_cast<std::size_t>(at) - p] = value;
        }
        const HandleOutputs h = plugin_.Elapse(c.state, panel_.data(), sound_.data());
        ++result_.frames;
        frame_.driver = driver_;
        frame_.handles = h;
        // Copies as many values as the frame record holds, not as many as the recording has, so
        // panel_ and sound_ must be at least that long.
        std::copy_n(panel_.begin(), frame_.panel.size(), frame_.panel.begin());
        std::copy_n(sound_.begin(), frame_.sound.size(), frame_.sound.begin());
        // Comes before the comparison, so the listener gets a diverging frame as well.
        listener_.onFrame(frame_);

        std::vector<std::string> differences;
        // Only notes a difference and goes on, so the report lists all those of the frame and not
        // just the first.
        const auto compare = [&](const std::string& what, std::int32_t recorded,
                                 std::int32_t replayed) {
            if (recorded != replayed)
                differences.push_back(what + ": recorded " + std::to_string(recorded) +
                                      ", replayed " + std::to_string(replayed));
        };
        compare("brake", c.result.brake, h.brake);
        compare("power", c.result.power, h.power);
        compare("reverser", c.result.reverser, h.reverser);
        for (std::size_t i = 0; i < p; ++i)
            compare(outputName(true, static_cast<int>(i)), c.panel[i], panel_[i]);
        for (std::size_t i = 0; i < c.sound.size(); ++i)
            compare(outputName(false, static_cast<int>(i)), c.sound[i], sound_[i]);
        if (!differences.empty()) {
            // frames has already been raised for this Elapse, so the frame just played is one
            // less: the first Elapse is frame 0.
            diverged(c, result_.frames - 1, differences);
            return false;
        }
        return true;
    }

    // Frames count from 0, the first Elapse; a call between frames belongs to
    // the frame it precedes.
    void diverged(const Call& c, std::int64_t frame, const std::vector<std::string>& differences) {
        // Marks the result and writes the report, but does not end the run: the caller does that
        // by returning false.
        result_.diverged = true;
        out_ << "DIVERGED at call " << result_.calls << " (line " << c.line << "), frame " << frame
             << ", clock " << formatClock(frame_.clock) << " (" << frame_.clock << " ms)\n";
        out_ << "  the calls up to it:\n";
        for (const auto& [line, text] : recent_) {
            out_ << "    line " << line << ": "
                 << (text.size() > 150 ? text.substr(0, 150) + " ..." : text) << '\n';
        }
        out_ << "  what differs:\n";
        for (const std::string& d : differences) out_ << "    " << d << '\n';
    }

    Reader reader_;
    PluginPort& plugin_;
    RunListener& listener_;
    std::ostream& out_;
    // Both arrays are sized once and start as zeros, on which the entries of the first frame's in=
    // list are set.
    std::vector<std::int32_t> panel_;
    std::vector<std::int32_t> sound_;
    FrameRecord frame_;
    DriverHandles driver_;
    std::deque<std::pair<int, std::string>> recent_;  // the last calls: line and text
};

}  // namespace

// The port keeps references to inner and out and owns neither, so both must outlive it.
std::unique_ptr<PluginPort> makeRecordingPort(PluginPort& inner, std::ostream& out,
                                              int panelEntries, int soundEntries) {
    return std::make_unique<RecordingPort>(inner, out, panelEntries, soundEntries);
}

RecordingSummary checkRecording(const std::string& path) {
    // Reads to the end of the file, so a fault in its last line is found here and not halfway
    // through a replay, when the plug-in has already been called.
    Reader reader(path);
    RecordingSummary s;
    int firstElapse = 0;
    while (const std::optional<Call> c = reader.next()) {
        ++s.calls;
        // Keeps the first vehicle spec; later ones are counted as calls but do not replace it.
        if (c->op == OpSetVehicleSpec && !s.spec) s.spec = c->spec;
        if (c->op != OpElapse) continue;
        const int p = static_cast<int>(c->panel.size());
        const int n = static_cast<int>(c->sound.size());
        // The first Elapse fixes the sizes and later ones must match them, because Replay sizes
        // its arrays once for the whole run.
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
    return s;
}

ReplayResult replayRecording(const std::string& path, const RecordingSummary& summary,
                             PluginPort& plugin, RunListener& listener, std::ostream& out) {
    // Opens the file again and reads it from its first line. The summary must come from this same
    // recording, as elapse() indexes arrays sized by the summary with the sizes found in each
    // line.
    Replay replay(path, summary, plugin, listener, out);
    return replay.run();
}

}  // namespace simhost
