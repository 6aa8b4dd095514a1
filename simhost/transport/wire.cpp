/*
 * Turns scenarios, frames, events, failures and results into 32-bit words and back. A record's
 * fields are named once, in its fields() overload, and Count, Out and In walk that list to size,
 * write and read it, so the two directions keep the same order. In checks counts, enumerations and
 * ranges as it reads and throws on a bad stream. Frames go another way: FrameChanges sends what
 * changed since the frame before, so encoder and decoder must go through the same frames in the
 * same order. Stream messages begin with a tag, which the caller reads to pick the decoder.
 */
#include "simhost/transport/wire.h"

#include <algorithm>
#include <concepts>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "simhost/scenario/action_kinds.h"
#include "simhost/transport/channel.h"

namespace simhost::wire {

namespace {

[[noreturn]] void broken(const char* what) {
    throw std::runtime_error(std::string("the run's stream is broken: ") + what);
}

// ---------------------------------------------------------------- the records

// What crosses of each record, field by field in the order of the words: the
// one description from which the encoder, the decoder and the sizes checked
// on reading are made. io(fields...) is called once; R may be const.
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, When>
void fields(Io& io, R& w) {
    io(w.kind, w.time, w.position, w.after);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, Vehicle>
void fields(Io& io, R& v) {
    io(v.serviceNotches, v.atsNotch, v.acceleration, v.deceleration, v.emergencyDeceleration,
       v.gradient);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, Start>
void fields(Io& io, R& s) {
    io(s.clock, s.position, s.speed, s.power, s.brake, s.reverser, s.doorsClosed);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, Beacon>
void fields(Io& io, R& b) {
    io(b.position, b.type, b.signal, b.optional, b.name, b.line);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, ActionStep>
void fields(Io& io, R& step) {
    io(step.kind, step.value);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, Action>
void fields(Io& io, R& a) {
    io(a.when, a.name, a.line, a.steps);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, Check>
void fields(Io& io, R& c) {
    io(c.output, c.index, c.value, c.speed, c.tolerance);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, Expectation>
void fields(Io& io, R& e) {
    io(e.when, e.line, e.checks);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, End>
void fields(Io& io, R& e) {
    io(e.whens, e.stopped);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, Scenario>
void fields(Io& io, R& sc) {
    io(sc.file, sc.title, sc.frameMs, sc.hostPanelEntries, sc.hostSoundEntries, sc.vehicle,
       sc.start, sc.beacons, sc.actions, sc.expectations, sc.end);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, Failure>
void fields(Io& io, R& f) {
    io(f.kind, f.line, f.time, f.position, f.check, f.actual, f.actualSpeed, f.waitingFor);
}
// The result's failures go as messages of their own, ahead of it.
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, RunResult>
void fields(Io& io, R& result) {
    io(result.frames, result.endTime, result.endPosition, result.expectationsChecked);
}
// Where an event came: the frame it precedes, as it stood then.
struct EventPlace {
    // A reference, so that reading the fields fills the caller's record directly.
    FrameRecord& at;
};
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, EventPlace>
void fields(Io& io, R& place) {
    io(place.at.index, place.at.time, place.at.clock, place.at.position, place.at.speed);
}

// True of a record that has a fields() overload. Only the declaration is looked at, not the body,
// so a plain function pointer will do for io.
template <class R>
concept Described = requires(R& r, void (*io)()) {
    fields(io, r);
};

// The values an enumeration may take on the wire, and what one out of range is.
template <class E>
struct EnumRange;
template <>
struct EnumRange<When::Kind> {
    // An exclusive bound: 0, 1 and 2 pass. A new enumerator needs a higher count, or In refuses
    // it.
    static constexpr std::uint32_t count = 3;
    static constexpr const char* unknown = "a time of an unknown kind";
};
template <>
struct EnumRange<Output> {
    static constexpr std::uint32_t count = 6;
    static constexpr const char* unknown = "a check of an unknown output";
};
template <>
struct EnumRange<Failure::Kind> {
    static constexpr std::uint32_t count = 5;
    static constexpr const char* unknown = "a failure of an unknown kind";
};

// What a decoded record must hold besides its fields' own ranges.
void validate(const Check& c) {
    // One test serves whatever the output is, so the bound is the larger of the two sizes.
    if (c.index < 0 || c.index >= std::max(ats::cab::panelSize, ats::cab::soundSize)) {
        broken("a check of a slot out of range");
    }
}
void validate(const Scenario& sc) {
    const Vehicle& v = sc.vehicle;
    // The host's arrays must hold at least the cab's slots and at most what the channel has room
    // for. Deceleration needs one entry for each service notch, and acceleration at least one
    // entry.
    if (sc.frameMs < 1 || sc.hostPanelEntries < ats::cab::panelSize ||
        sc.hostSoundEntries < ats::cab::soundSize || sc.hostPanelEntries > channel::maxPanelWords ||
        sc.hostSoundEntries > channel::maxSoundWords ||
        static_cast<std::int32_t>(v.deceleration.size()) != v.serviceNotches ||
        v.acceleration.empty()) {
        broken("a scenario out of range");
    }
}
// Records without rules of their own land here; for Check and Scenario the overloads above are the
// better match.
template <class R>
void validate(const R&) {}

// The fewest words a value takes: a list or a text its count alone.
struct Count {
    std::size_t words = 0;
    template <class... T>
    void operator()(const T&... v) {
        (add(v), ...);
    }
    void add(std::int32_t) { words += 1; }
    void add(std::int64_t) { words += 2; }
    void add(double) { words += 2; }
    void add(bool) { words += 1; }
    void add(const std::string&) { words += 1; }
    void add(const ActionKind*) { words += 1; }
    template <class E>
    requires std::is_enum_v<E>
    void add(E) { words += 1; }
    template <class T>
    void add(const std::vector<T>&) {
        words += 1;
    }
    template <Described R>
    void add(const R& r) {
        // A nested record adds its own fields in turn, so the sum goes down to single words.
        fields(*this, r);
    }
};
// Sizes a default-made value. Lists and texts count one word whatever they hold, so the sum is a
// lower bound for any value of the type.
template <class T>
std::size_t leastWords() {
    Count c;
    c.add(T{});
    return c.words;
}

// Refuses a count the remaining words cannot hold, before the caller makes room for it. With 10
// words left and items of at least 4, a count of 2 passes and 3 does not. Dividing, rather than
// multiplying n, cannot overflow.
std::uint32_t count(Reader& r, std::size_t wordsEach) {
    const std::uint32_t n = r.u32();
    if (n > r.left() / wordsEach) broken("a list longer than the stream");
    return n;
}

// Writes values as their words.
struct Out {
    Writer& w;
    template <class... T>
    void operator()(const T&... v) {
        (put(v), ...);
    }
    void put(std::int32_t v) { w.i32(v); }
    void put(std::int64_t v) { w.i64(v); }
    void put(double v) { w.f64(v); }
    void put(bool v) { w.u32(v ? 1 : 0); }
    void put(const std::string& s) { w.text(s); }
    // An action kind by its row in the table.
    void put(const ActionKind* kind) {
        // The pointer must be into the table itself: the row is its distance from the first entry,
        // which a copy elsewhere would not give. Both sides need the table in the same order.
        w.u32(static_cast<std::uint32_t>(kind - actionKinds().data()));
    }
    template <class E>
    requires std::is_enum_v<E>
    void put(E e) { w.u32(static_cast<std::uint32_t>(e)); }
    template <class T>
    void put(const std::vector<T>& list) {
        w.u32(static_cast<std::uint32_t>(list.size()));
        for (const T& item : list) put(item);
    }
    template <Described R>
    void put(const R& r) {
        fields(*this, r);
    }
};

// Reads values from their words, each checked against what is left and
// against its range.
struct In {
    Reader& r;
    template <class... T>
    void operator()(T&... v) {
        (get(v), ...);
    }
    void get(std::int32_t& v) { v = r.i32(); }
    void get(std::int64_t& v) { v = r.i64(); }
    void get(double& v) { v = r.f64(); }
    // Any word but zero reads as true.
    void get(bool& v) { v = r.u32() != 0; }
    void get(std::string& s) { s = r.text(); }
    void get(const ActionKind*& kind) {
        const auto kinds = actionKinds();
        const std::uint32_t row = r.u32();
        if (row >= kinds.size()) broken("an action of an unknown kind");
        // An address would mean nothing in another process, so the row is turned into a pointer
        // into this one's table.
        kind = &kinds[row];
    }
    template <class E>
    requires std::is_enum_v<E>
    void get(E& e) {
        const std::uint32_t v = r.u32();
        // Checked before the cast, so no value outside the range reaches a switch or a table.
        if (v >= EnumRange<E>::count) broken(EnumRange<E>::unknown);
        e = static_cast<E>(v);
    }
    template <class T>
    void get(std::vector<T>& list) {
        list.resize(count(r, leastWords<T>()));
        for (T& item : list) get(item);
    }
    template <Described R>
    void get(R& rec) {
        fields(*this, rec);
        // Comes after the fields, as a rule may compare several of them. Nested records have been
        // through their own get() by then, so a scenario's checks are already validated here.
        validate(rec);
    }
};

}  // namespace

// The low word goes first: 4294967298, which is 2^32 + 2, is sent as 2 and then 1. Negative values
// keep their two's complement bits.
void Writer::i64(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    u32(static_cast<std::uint32_t>(u));
    u32(static_cast<std::uint32_t>(u >> 32));
}

void Writer::f64(double v) {
    std::uint64_t u = 0;
    // The bits are copied, not the value converted, so the reader gets back exactly the same
    // double.
    std::memcpy(&u, &v, 8);
    i64(static_cast<std::int64_t>(u));
}

// The length in bytes, then four bytes to a word, the first in the lowest bits. "abcde" becomes 5,
// 0x64636261 and 0x65.
void Writer::text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Through unsigned char, as a negative char would be widened with ones and overwrite the
        // bytes above it.
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * (i % 4));
        if (i % 4 == 3) {
            u32(word);
            word = 0;
        }
    }
    // The last word is sent part filled, its unused bytes zero; an empty text is its length alone.
    if (s.size() % 4 != 0) u32(word);
}

// The other reads take their words through here, so this one test keeps them from running past the
// end.
std::uint32_t Reader::u32() {
    if (at_ == end_) broken("it ends early");
    return *at_++;
}

std::int64_t Reader::i64() {
    // Two statements, because the order of two calls within one expression is not fixed.
    const std::uint64_t low = u32();
    const std::uint64_t high = u32();
    return static_cast<std::int64_t>(low | high << 32);
}

double Reader::f64() {
    const auto u = static_cast<std::uint64_t>(i64());
    double v = 0;
    std::memcpy(&v, &u, 8);
    return v;
}

std::string Reader::text() {
    const std::uint32_t n = u32();
    // Tested before the string is made. With 2 words left, 8 bytes pass and 9 do not.
    if (n > 4 * left()) broken("a text longer than the stream");
    std::string s(n, '\0');
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 4 == 0) word = u32();
        s[i] = static_cast<char>((word >> (8 * (i % 4))) & 0xff);
    }
    return s;
}

// No tag goes ahead of a scenario, unlike the messages of the run's stream.
void encode(Writer& w, const Scenario& sc) {
    Out{w}.put(sc);
}

Scenario decodeScenario(Reader& r) {
    Scenario sc;
    In{r}.get(sc);
    return sc;
}

namespace {

// The fields of a frame after index, time and clock, as 32-bit words.
constexpr int plainFields = 2 + 3 + 3 + ats::cab::panelSize + ats::cab::soundSize;
// The mask's lowest three bits stand for index, time and clock; the plain fields follow from bit
// 3.
static_assert(3 + plainFields <= 32, "one bit a field in one word");

// Calls field(&f.x, &old.x, bit) for every plain field x.
template <class Record, class F>
void forEachPlain(Record& f, const FrameRecord& old, F&& field) {
    // These numbers and their order are the format: encoder and decoder both walk the fields
    // through here, and the values follow the mask in this order.
    field(&f.position, &old.position, 0);
    field(&f.speed, &old.speed, 1);
    field(&f.driver.brake, &old.driver.brake, 2);
    field(&f.driver.power, &old.driver.power, 3);
    field(&f.driver.reverser, &old.driver.reverser, 4);
    field(&f.handles.brake, &old.handles.brake, 5);
    field(&f.handles.power, &old.handles.power, 6);
    field(&f.handles.reverser, &old.handles.reverser, 7);
    // Eight fields come before the arrays, so panel slot 0 is field 8 and has bit 11 of the mask.
    // The sound slots go on where the panel ends.
    int bit = 8;
    for (std::size_t i = 0; i < f.panel.size(); ++i) field(&f.panel[i], &old.panel[i], bit++);
    for (std::size_t i = 0; i < f.sound.size(); ++i) field(&f.sound[i], &old.sound[i], bit++);
}

}  // namespace

void FrameChanges::encode(Writer& w, const FrameRecord& frame) {
    std::uint32_t mask = 0;
    // True when the decoder can work out index, time and clock by itself: with frames of 20 ms,
    // index 4 at 80 ms is followed by 5 at 100. If one of the three is off, all three are sent.
    // The clock is added unsigned, where wrapping is defined.
    const bool advanced =
        !first_ && frame.index == last_.index + 1 && frame.time == last_.time + frameMs_ &&
        frame.clock == static_cast<std::int32_t>(static_cast<std::uint32_t>(last_.clock) +
                                                 static_cast<std::uint32_t>(frameMs_));
    if (!advanced) mask |= 7u;
    // Most frames change the position and the speed only: the rest is looked
    // at field by field only when it differs as a whole.
    const bool restSame =
        !first_ && std::memcmp(&frame.driver, &last_.driver, sizeof frame.driver) == 0 &&
        frame.handles == last_.handles && frame.panel == last_.panel && frame.sound == last_.sound;
    // Bit for bit, so that -0.0 and NaN travel too.
    const auto differs = [&](const auto* v, const auto* old) {
        // The first frame counts as different throughout, so it is sent whole.
        return first_ || std::memcmp(v, old, sizeof *v) != 0;
    };
    // Bits 3 and 4 are fields 0 and 1 of forEachPlain. Both branches thus write the same layout,
    // and the decoder need not know which was taken.
    if (restSame) {
        if (differs(&frame.position, &last_.position)) mask |= 1u << 3;
        if (differs(&frame.speed, &last_.speed)) mask |= 1u << 4;
    } else {
        forEachPlain(frame, last_, [&](const auto* v, const auto* old, int bit) {
            if (differs(v, old)) mask |= 1u << (3 + bit);
        });
    }
    // Tag and mask, then the values from the lowest bit up. A usual frame with a new position and
    // speed has mask 24 and takes 6 words: tag, mask and two for each double.
    w.u32(TagFrameChange);
    w.u32(mask);
    if (mask & 1u) w.i64(frame.index);
    if (mask & 2u) w.i64(frame.time);
    if (mask & 4u) w.i32(frame.clock);
    if (restSame) {
        if (mask & 1u << 3) w.f64(frame.position);
        if (mask & 1u << 4) w.f64(frame.speed);
    } else {
        forEachPlain(frame, last_, [&](const auto* v, const auto*, int bit) {
            if (!(mask & 1u << (3 + bit))) return;
            // Chosen at compile time by the field's type: a double takes two words, the rest one.
            if constexpr (std::is_same_v<decltype(v), const double*>) {
                w.f64(*v);
            } else {
                w.i32(*v);
            }
        });
    }
    // What the next frame is compared with; the decoder keeps the same frame at this point.
    last_ = frame;
    first_ = false;
}

// Starts after the tag. Fields whose bit is clear keep the last frame's value, while index, time
// and clock move on by one frame.
FrameRecord FrameChanges::decode(Reader& r) {
    const std::uint32_t mask = r.u32();
    FrameRecord frame = last_;
    frame.index = mask & 1u ? r.i64() : last_.index + 1;
    frame.time = mask & 2u ? r.i64() : last_.time + frameMs_;
    frame.clock = mask & 4u ? r.i32()
                            : static_cast<std::int32_t>(static_cast<std::uint32_t>(last_.clock) +
                                                        static_cast<std::uint32_t>(frameMs_));
    const FrameRecord old = last_;
    forEachPlain(frame, old, [&](auto* v, const auto*, int bit) {
        if (!(mask & 1u << (3 + bit))) return;
        if constexpr (std::is_same_v<decltype(v), double*>) {
            *v = r.f64();
        } else {
            *v = r.i32();
        }
    });
    last_ = frame;
    first_ = false;
    return frame;
}

// An event crosses as a flag, beacon or action, and its place in the scenario's list. Its pointer
// must therefore be into sc, and the reader must hold a scenario with the same lists.
void encodeEvent(Writer& w, const Scenario& sc, const FrameRecord& at, const Event& e) {
    w.u32(TagEvent);
    // A copy, because EventPlace needs a record that is not const.
    FrameRecord place = at;
    Out{w}.put(EventPlace{place});
    w.u32(e.beacon ? 1 : 0);
    w.u32(static_cast<std::uint32_t>(e.beacon ? e.beacon - sc.beacons.data()
                                              : e.action - sc.actions.data()));
}

// The event returned points into sc, so it lasts only while sc's lists stay where they are. The
// fields of at that do not cross are left at their defaults.
Event decodeEvent(Reader& r, const Scenario& sc, FrameRecord& at) {
    at = FrameRecord{};
    EventPlace place{at};
    In{r}.get(place);
    const bool beacon = r.u32() != 0;
    const std::uint32_t index = r.u32();
    // Held against the list the flag chose, before an element is taken from it.
    if (index >= (beacon ? sc.beacons.size() : sc.actions.size())) broken("an event out of range");
    return beacon ? Event{&sc.beacons[index], nullptr} : Event{nullptr, &sc.actions[index]};
}

void encode(Writer& w, const Failure& f) {
    w.u32(TagFailure);
    Out{w}.put(f);
}

Failure decodeFailure(Reader& r) {
    Failure f;
    In{r}.get(f);
    return f;
}

// The same fields as a failure reported during the run; the tag alone tells the reader to keep it
// for the result.
void encodeResultFailure(Writer& w, const Failure& f) {
    w.u32(TagResultFailure);
    Out{w}.put(f);
}

// The tag is already taken, and what follows is laid out as in any failure.
Failure decodeResultFailure(Reader& r) {
    return decodeFailure(r);
}

void encode(Writer& w, const RunResult& result) {
    w.u32(TagResult);
    Out{w}.put(result);
}

// Brings the totals only; RunStream::result() puts in the failures that came before.
RunResult decodeResult(Reader& r) {
    RunResult result;
    In{r}.get(result);
    return result;
}

}  // namespace simhost::wire
