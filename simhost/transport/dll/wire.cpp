// A scenario and its run's answers as 32-bit words (wire.h): written and read.
#include "simhost/transport/dll/wire.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "loading/host_arrays.h"
#include "simhost/scenario/action_kinds.h"
#include "simhost/transport/channel/channel.h"

namespace simhost::wire {

namespace {

// Turns a Scenario and the Answers of its run into 32-bit words and back. Each record of a
// Scenario lists its fields once, in a fields overload, and three visitors walk that list: Out
// writes, In reads, and Count finds the least size of a list's element. The order of a list is
// therefore the format, and both processes must be built from the same lists. In validates a
// record once its fields are read. An Answer is written and read by hand instead, and whatever
// does not fit ends in broken, which throws.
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
    io(w.kind, w.time, w.position, w.after, w.speed);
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
    io(e.when, e.line, e.checks, e.window);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, Window>
void fields(Io& io, R& w) {
    io(w.holds, w.from, w.until);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, End>
void fields(Io& io, R& e) {
    io(e.whens, e.stopped);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, RecordWord>
void fields(Io& io, R& w) {
    io(w.offset, w.source, w.bits, w.line);
}
template <class Io, class R>
requires std::same_as<std::remove_const_t<R>, Scenario>
void fields(Io& io, R& sc) {
    io(sc.file, sc.title, sc.frameMs, sc.hostPanelEntries, sc.hostSoundEntries, sc.vehicle,
       sc.start, sc.beacons, sc.actions, sc.expectations, sc.end, sc.specWords, sc.stateWords);
}
template <class R>
concept Described = requires(R& r, void (*io)()) {
    // The function pointer only stands in for a visitor: fields returns void, so checking this
    // call picks an overload without compiling its body. The same_as constraints keep a type that
    // merely converts to a record from matching.
    fields(io, r);
};

// The values an enumeration may take on the wire, and what one out of range is.
template <class E>
struct EnumRange;
// The template above is only declared, so reading an enumeration that has no range here does not
// compile.
template <>
struct EnumRange<When::Kind> {
    // Reading accepts values below count, here 0 to 3. An enumerator added beyond them is refused
    // on reading until count grows too.
    static constexpr std::uint32_t count = 4;
    static constexpr const char* unknown = "a time of an unknown kind";
};
template <>
struct EnumRange<Window::Holds> {
    static constexpr std::uint32_t count = 2;
    static constexpr const char* unknown = "a window that holds in an unknown way";
};
template <>
struct EnumRange<Output> {
    static constexpr std::uint32_t count = 6;
    static constexpr const char* unknown = "a check of an unknown output";
};
// What a decoded record must hold besides its fields' own ranges.
void validate(const Check& c) {
    // The index is signed, so a word with its top bit set arrives as a negative number; both ends
    // need the test.
    if (c.index < 0 || c.index >= ats::loading::maxHostEntries) {
        broken("a check of a slot out of range");
    }
}
void validate(const When& w) {
    // Any 64 bits decode as some double, so NaN and the infinities get past Reader::f64 and are
    // stopped here.
    if (!std::isfinite(w.position) || !std::isfinite(w.speed))
        broken("a place or a speed not a number");
}
// A window inside the times a scenario may give: from the 32-bit clock's
// least to the run limit after its greatest.
void validate(const Window& w) {
    constexpr std::int64_t earliest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t latest = std::numeric_limits<std::int32_t>::max() + runLimitMs;
    if (w.from < earliest || w.until > latest) broken("a window out of range");
    // A window must have some length: one from 500 until 500 is refused just as one until 400 is.
    if (w.until <= w.from) broken("a window that closes before it opens");
}
void validate(const Scenario& sc) {
    const Vehicle& v = sc.vehicle;
    // deceleration holds one entry for each service notch, so 8 notches need exactly 8 entries and
    // 0 notches an empty list. acceleration must have at least one entry, whatever the notches.
    if (sc.frameMs < 1 || sc.hostPanelEntries < 1 || sc.hostSoundEntries < 1 ||
        sc.hostPanelEntries > channel::maxPanelWords ||
        sc.hostSoundEntries > channel::maxSoundWords ||
        static_cast<std::int32_t>(v.deceleration.size()) != v.serviceNotches ||
        v.acceleration.empty()) {
        broken("a scenario out of range");
    }
    if (!wordsFit(sc.specWords, sizeof(VehicleSpec), false) ||
        !wordsFit(sc.stateWords, sizeof(VehicleState), true)) {
        broken("a word of a record out of place");
    }
}
// The fallback for records without a rule of their own, since In validates each record it reads.
// The plain overloads above win over this template for their exact types.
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
    void add(std::uint32_t) { words += 1; }
    void add(std::int64_t) { words += 2; }
    void add(double) { words += 2; }
    void add(bool) { words += 1; }
    void add(const std::string&) { words += 1; }
    void add(const ActionKind*) { words += 1; }
    void add(const WordSource*) { words += 1; }
    template <class E>
    requires std::is_enum_v<E>
    void add(E) { words += 1; }
    template <class T>
    void add(const std::vector<T>&) {
        // The elements are left out because the list may be empty; counting them would make the
        // bound in count refuse streams that fit.
        words += 1;
    }
    template <class T>
    void add(const std::optional<T>&) {
        // An absent value still takes the word that says so.
        words += 1;
    }
    template <Described R>
    void add(const R& r) {
        fields(*this, r);
    }
};
template <class T>
std::size_t leastWords() {
    // The value of T{} does not matter, as add looks at types alone: a double gives 2, a text 1.
    // Each add yields at least one word and no fields list is empty, so count never divides by 0.
    Count c;
    c.add(T{});
    return c.words;
}

std::uint32_t count(Reader& r, std::size_t wordsEach) {
    const std::uint32_t n = r.u32();
    // Tested before the caller resizes its list, so a broken count cannot ask for memory the
    // stream could not fill. With 10 words left and 2 for each element, 5 passes and 6 is refused.
    // Dividing avoids a product that could overflow.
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
    void put(std::uint32_t v) { w.u32(v); }
    void put(std::int64_t v) { w.i64(v); }
    void put(double v) { w.f64(v); }
    void put(bool v) { w.u32(v ? 1 : 0); }
    void put(const std::string& s) { w.text(s); }
    // An action kind by its row in the table.
    void put(const ActionKind* kind) {
        // The pointer must point into the actionKinds() table, since the row is its distance from
        // the start. Both processes need that table in the same order.
        w.u32(static_cast<std::uint32_t>(kind - actionKinds().data()));
    }
    // A source of the run by its row, after 0 for none.
    void put(const WordSource* source) {
        // The source in row 0 crosses as 1, which leaves 0 free for a null pointer.
        w.u32(source ? static_cast<std::uint32_t>(source - wordSources().data()) + 1 : 0);
    }
    template <class E>
    requires std::is_enum_v<E>
    void put(E e) { w.u32(static_cast<std::uint32_t>(e)); }
    template <class T>
    void put(const std::vector<T>& list) {
        w.u32(static_cast<std::uint32_t>(list.size()));
        for (const T& item : list) put(item);
    }
    // Whether it is there, then what it holds.
    template <class T>
    void put(const std::optional<T>& v) {
        w.u32(v ? 1 : 0);
        if (v) put(*v);
    }
    template <Described R>
    void put(const R& r) {
        // The visitor passes itself on, so a record within a record comes back through put and is
        // written in place.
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
    void get(std::uint32_t& v) { v = r.u32(); }
    void get(std::int64_t& v) { v = r.i64(); }
    void get(double& v) { v = r.f64(); }
    // Any word but 0 reads as true, whereas the presence word of an optional must be 0 or 1.
    void get(bool& v) { v = r.u32() != 0; }
    void get(std::string& s) { s = r.text(); }
    void get(const ActionKind*& kind) {
        const auto kinds = actionKinds();
        const std::uint32_t row = r.u32();
        if (row >= kinds.size()) broken("an action of an unknown kind");
        kind = &kinds[row];
    }
    void get(const WordSource*& source) {
        const auto sources = wordSources();
        const std::uint32_t row = r.u32();
        // The comparison is > and not >= because rows are shifted by one: with 5 sources, 5 is
        // valid and means sources[4].
        if (row > sources.size()) broken("a word of an unknown source");
        source = row == 0 ? nullptr : &sources[row - 1];
    }
    template <class E>
    requires std::is_enum_v<E>
    void get(E& e) {
        const std::uint32_t v = r.u32();
        if (v >= EnumRange<E>::count) broken(EnumRange<E>::unknown);
        e = static_cast<E>(v);
    }
    template <class T>
    void get(std::vector<T>& list) {
        list.resize(count(r, leastWords<T>()));
        for (T& item : list) get(item);
    }
    template <class T>
    void get(std::optional<T>& v) {
        const std::uint32_t there = r.u32();
        if (there > 1) broken("a field neither there nor not");
        // Clears whatever v held, so that an absent value leaves it empty; a present one is built
        // by default and then filled in place.
        v.reset();
        if (there == 1) get(v.emplace());
    }
    template <Described R>
    void get(R& rec) {
        fields(*this, rec);
        // Inner records are validated while the fields are read, so the rules of an outer record
        // see parts that have already passed their own.
        validate(rec);
    }
};

}  // namespace

void Writer::i64(std::int64_t v) {
    // The low word goes first, and Reader::i64 relies on that: -2 crosses as 0xFFFFFFFE, then
    // 0xFFFFFFFF.
    const auto u = static_cast<std::uint64_t>(v);
    u32(static_cast<std::uint32_t>(u));
    u32(static_cast<std::uint32_t>(u >> 32));
}

void Writer::f64(double v) {
    std::uint64_t u = 0;
    // Copies the bits rather than converting the number, so the double arrives exactly as it was,
    // the sign of a zero included.
    std::memcpy(&u, &v, 8);
    i64(static_cast<std::int64_t>(u));
}

void Writer::text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The first byte takes the lowest bits: "abcde" becomes the length 5, then 0x64636261 and
        // 0x00000065. Without the cast to unsigned char, a byte from 0x80 up could be
        // sign-extended and overwrite the bytes above it.
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * (i % 4));
        if (i % 4 == 3) {
            u32(word);
            word = 0;
        }
    }
    // Writes a last word that is only partly filled, its upper bytes 0. A length divisible by 4
    // has already been written in full, and an empty text is its length alone.
    if (s.size() % 4 != 0) u32(word);
}

std::uint32_t Reader::u32() {
    // The other reads all take their words through here, so this one test keeps them within the
    // stream.
    if (at_ == end_) broken("it ends early");
    return *at_++;
}

std::int64_t Reader::i64() {
    // Two statements fix the order of the reads; within one expression the operands of | could be
    // evaluated either way round.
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
    // Each word left holds four bytes: with 2 left, 8 bytes pass and 9 are refused, before the
    // string is allocated.
    if (n > 4 * left()) broken("a text longer than the stream");
    std::string s(n, '\0');
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 4 == 0) word = u32();
        s[i] = static_cast<char>((word >> (8 * (i % 4))) & 0xff);
    }
    return s;
}

void encode(Writer& w, const Scenario& sc) {
    Out{w}.put(sc);
}

Scenario decodeScenario(Reader& r) {
    Scenario sc;
    In{r}.get(sc);
    return sc;
}

void encode(Writer& w, const Answer& a) {
    // decodeAnswer does not read this tag; its caller must have taken it from the stream already.
    w.u32(TagAnswer);
    w.i64(a.frame);
    // The state crosses as its bytes in memory, not field by field, so both processes must lay
    // VehicleState out alike, in a whole number of words.
    std::uint32_t state[sizeof a.state / 4];
    std::memcpy(state, &a.state, sizeof state);
    for (const std::uint32_t v : state) w.u32(v);
    w.i32(a.handles.brake);
    w.i32(a.handles.power);
    w.i32(a.handles.reverser);
    w.u32(static_cast<std::uint32_t>(a.entries.size()));
    for (const EntryChange& c : a.entries) {
        w.u32(c.index);
        w.i32(c.value);
    }
}

Answer decodeAnswer(Reader& r, std::uint32_t entryCount) {
    Answer a;
    a.frame = r.i64();
    std::uint32_t state[sizeof a.state / 4];
    for (std::uint32_t& v : state) v = r.u32();
    std::memcpy(&a.state, state, sizeof state);
    a.handles.brake = r.i32();
    a.handles.power = r.i32();
    a.handles.reverser = r.i32();
    const std::uint32_t n = r.u32();
    // An entry takes two words, so 10 words left allow at most 5. The test comes before reserve,
    // which would otherwise take its size from an unchecked word.
    if (n > entryCount || 2 * std::size_t{n} > r.left()) broken("an answer with too many entries");
    a.entries.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t index = r.u32();
        if (index >= entryCount) broken("an answer names an entry past the arrays");
        a.entries.push_back(EntryChange{index, r.i32()});
    }
    return a;
}

}  // namespace simhost::wire
