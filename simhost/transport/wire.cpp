#include "simhost/transport/wire.h"

#include <algorithm>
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

void encode(Writer& w, const When& when) {
    w.u32(static_cast<std::uint32_t>(when.kind));
    w.i64(when.time);
    w.f64(when.position);
    w.text(when.after);
}

When decodeWhen(Reader& r) {
    When when;
    const std::uint32_t kind = r.u32();
    if (kind > 2) broken("a time of an unknown kind");
    when.kind = static_cast<When::Kind>(kind);
    when.time = r.i64();
    when.position = r.f64();
    when.after = r.text();
    return when;
}

void encode(Writer& w, const std::vector<double>& values) {
    w.u32(static_cast<std::uint32_t>(values.size()));
    for (double v : values) w.f64(v);
}

std::uint32_t count(Reader& r, std::size_t wordsEach) {
    const std::uint32_t n = r.u32();
    if (n > r.left() / wordsEach) broken("a list longer than the stream");
    return n;
}

std::vector<double> decodeNumbers(Reader& r) {
    std::vector<double> values(count(r, 2));
    for (double& v : values) v = r.f64();
    return values;
}

void encode(Writer& w, const Check& c) {
    w.u32(static_cast<std::uint32_t>(c.output));
    w.i32(c.index);
    w.i32(c.value);
}

Check decodeCheck(Reader& r) {
    Check c;
    const std::uint32_t output = r.u32();
    if (output > 4) broken("a check of an unknown output");
    c.output = static_cast<Output>(output);
    c.index = r.i32();
    c.value = r.i32();
    if (c.index < 0 || c.index >= std::max(ats::cab::panelSize, ats::cab::soundSize)) {
        broken("a check of a slot out of range");
    }
    return c;
}

}  // namespace

void Writer::i64(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    u32(static_cast<std::uint32_t>(u));
    u32(static_cast<std::uint32_t>(u >> 32));
}

void Writer::f64(double v) {
    std::uint64_t u = 0;
    std::memcpy(&u, &v, 8);
    i64(static_cast<std::int64_t>(u));
}

void Writer::text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * (i % 4));
        if (i % 4 == 3) {
            u32(word);
            word = 0;
        }
    }
    if (s.size() % 4 != 0) u32(word);
}

std::uint32_t Reader::u32() {
    if (at_ == end_) broken("it ends early");
    return *at_++;
}

std::int64_t Reader::i64() {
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
    w.text(sc.file);
    w.text(sc.title);
    w.i32(sc.frameMs);
    w.i32(sc.hostPanelEntries);
    w.i32(sc.hostSoundEntries);
    const Vehicle& v = sc.vehicle;
    w.i32(v.serviceNotches);
    w.i32(v.atsNotch);
    encode(w, v.acceleration);
    encode(w, v.deceleration);
    w.f64(v.emergencyDeceleration);
    w.f64(v.gradient);
    const Start& s = sc.start;
    w.i32(s.clock);
    w.f64(s.position);
    w.f64(s.speed);
    w.i32(s.power);
    w.i32(s.brake);
    w.i32(s.reverser);
    w.u32(s.doorsClosed ? 1 : 0);
    w.u32(static_cast<std::uint32_t>(sc.beacons.size()));
    for (const Beacon& b : sc.beacons) {
        w.f64(b.position);
        w.i32(b.type);
        w.i32(b.signal);
        w.i32(b.optional);
        w.text(b.name);
        w.i32(b.line);
    }
    const auto kinds = actionKinds();
    w.u32(static_cast<std::uint32_t>(sc.actions.size()));
    for (const Action& a : sc.actions) {
        encode(w, a.when);
        w.text(a.name);
        w.i32(a.line);
        w.u32(static_cast<std::uint32_t>(a.steps.size()));
        for (const ActionStep& step : a.steps) {
            w.u32(static_cast<std::uint32_t>(step.kind - kinds.data()));
            w.i32(step.value);
        }
    }
    w.u32(static_cast<std::uint32_t>(sc.expectations.size()));
    for (const Expectation& e : sc.expectations) {
        encode(w, e.when);
        w.i32(e.line);
        w.u32(static_cast<std::uint32_t>(e.checks.size()));
        for (const Check& c : e.checks) encode(w, c);
    }
    w.u32(static_cast<std::uint32_t>(sc.end.whens.size()));
    for (const When& when : sc.end.whens) encode(w, when);
    w.u32(sc.end.stopped ? 1 : 0);
}

Scenario decodeScenario(Reader& r) {
    Scenario sc;
    sc.file = r.text();
    sc.title = r.text();
    sc.frameMs = r.i32();
    sc.hostPanelEntries = r.i32();
    sc.hostSoundEntries = r.i32();
    Vehicle& v = sc.vehicle;
    v.serviceNotches = r.i32();
    v.atsNotch = r.i32();
    v.acceleration = decodeNumbers(r);
    v.deceleration = decodeNumbers(r);
    v.emergencyDeceleration = r.f64();
    v.gradient = r.f64();
    Start& s = sc.start;
    s.clock = r.i32();
    s.position = r.f64();
    s.speed = r.f64();
    s.power = r.i32();
    s.brake = r.i32();
    s.reverser = r.i32();
    s.doorsClosed = r.u32() != 0;
    sc.beacons.resize(count(r, 7));
    for (Beacon& b : sc.beacons) {
        b.position = r.f64();
        b.type = r.i32();
        b.signal = r.i32();
        b.optional = r.i32();
        b.name = r.text();
        b.line = r.i32();
    }
    const auto kinds = actionKinds();
    sc.actions.resize(count(r, 9));
    for (Action& a : sc.actions) {
        a.when = decodeWhen(r);
        a.name = r.text();
        a.line = r.i32();
        a.steps.resize(count(r, 2));
        for (ActionStep& step : a.steps) {
            const std::uint32_t kind = r.u32();
            if (kind >= kinds.size()) broken("an action of an unknown kind");
            step.kind = &kinds[kind];
            step.value = r.i32();
        }
    }
    sc.expectations.resize(count(r, 8));
    for (Expectation& e : sc.expectations) {
        e.when = decodeWhen(r);
        e.line = r.i32();
        e.checks.resize(count(r, 3));
        for (Check& c : e.checks) c = decodeCheck(r);
    }
    sc.end.whens.resize(count(r, 6));
    for (When& when : sc.end.whens) when = decodeWhen(r);
    sc.end.stopped = r.u32() != 0;
    if (sc.frameMs < 1 || sc.hostPanelEntries < ats::cab::panelSize ||
        sc.hostSoundEntries < ats::cab::soundSize || sc.hostPanelEntries > channel::maxPanelWords ||
        sc.hostSoundEntries > channel::maxSoundWords ||
        static_cast<std::int32_t>(v.deceleration.size()) != v.serviceNotches ||
        v.acceleration.empty()) {
        broken("a scenario out of range");
    }
    return sc;
}

namespace {

// The fields of a frame after index, time and clock, as 32-bit words.
constexpr int plainFields = 2 + 3 + 3 + ats::cab::panelSize + ats::cab::soundSize;
static_assert(3 + plainFields <= 32, "one bit a field in one word");

// Calls field(&f.x, &old.x, bit) for every plain field x.
template <class Record, class F>
void forEachPlain(Record& f, const FrameRecord& old, F&& field) {
    field(&f.position, &old.position, 0);
    field(&f.speed, &old.speed, 1);
    field(&f.driver.brake, &old.driver.brake, 2);
    field(&f.driver.power, &old.driver.power, 3);
    field(&f.driver.reverser, &old.driver.reverser, 4);
    field(&f.handles.brake, &old.handles.brake, 5);
    field(&f.handles.power, &old.handles.power, 6);
    field(&f.handles.reverser, &old.handles.reverser, 7);
    int bit = 8;
    for (std::size_t i = 0; i < f.panel.size(); ++i) field(&f.panel[i], &old.panel[i], bit++);
    for (std::size_t i = 0; i < f.sound.size(); ++i) field(&f.sound[i], &old.sound[i], bit++);
}

}  // namespace

void FrameChanges::encode(Writer& w, const FrameRecord& frame) {
    std::uint32_t mask = 0;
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
        return first_ || std::memcmp(v, old, sizeof *v) != 0;
    };
    if (restSame) {
        if (differs(&frame.position, &last_.position)) mask |= 1u << 3;
        if (differs(&frame.speed, &last_.speed)) mask |= 1u << 4;
    } else {
        forEachPlain(frame, last_, [&](const auto* v, const auto* old, int bit) {
            if (differs(v, old)) mask |= 1u << (3 + bit);
        });
    }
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
            if constexpr (std::is_same_v<decltype(v), const double*>) {
                w.f64(*v);
            } else {
                w.i32(*v);
            }
        });
    }
    last_ = frame;
    first_ = false;
}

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

void encodeEvent(Writer& w, const Scenario& sc, const FrameRecord& at, const Event& e) {
    w.u32(TagEvent);
    w.i64(at.index);
    w.i64(at.time);
    w.i32(at.clock);
    w.f64(at.position);
    w.f64(at.speed);
    w.u32(e.beacon ? 1 : 0);
    w.u32(static_cast<std::uint32_t>(e.beacon ? e.beacon - sc.beacons.data()
                                              : e.action - sc.actions.data()));
}

Event decodeEvent(Reader& r, const Scenario& sc, FrameRecord& at) {
    at = FrameRecord{};
    at.index = r.i64();
    at.time = r.i64();
    at.clock = r.i32();
    at.position = r.f64();
    at.speed = r.f64();
    const bool beacon = r.u32() != 0;
    const std::uint32_t index = r.u32();
    if (index >= (beacon ? sc.beacons.size() : sc.actions.size())) broken("an event out of range");
    return beacon ? Event{&sc.beacons[index], nullptr} : Event{nullptr, &sc.actions[index]};
}

namespace {
void encodeFailureBody(Writer& w, const Failure& f) {
    w.u32(static_cast<std::uint32_t>(f.kind));
    w.i32(f.line);
    w.i64(f.time);
    w.f64(f.position);
    encode(w, f.check);
    w.i32(f.actual);
}
}  // namespace

void encode(Writer& w, const Failure& f) {
    w.u32(TagFailure);
    encodeFailureBody(w, f);
}

Failure decodeFailure(Reader& r) {
    Failure f;
    const std::uint32_t kind = r.u32();
    if (kind > 2) broken("a failure of an unknown kind");
    f.kind = static_cast<Failure::Kind>(kind);
    f.line = r.i32();
    f.time = r.i64();
    f.position = r.f64();
    f.check = decodeCheck(r);
    f.actual = r.i32();
    return f;
}

void encodeResultFailure(Writer& w, const Failure& f) {
    w.u32(TagResultFailure);
    encodeFailureBody(w, f);
}

Failure decodeResultFailure(Reader& r) {
    return decodeFailure(r);
}

void encode(Writer& w, const RunResult& result) {
    w.u32(TagResult);
    w.i64(result.frames);
    w.i64(result.endTime);
    w.f64(result.endPosition);
    w.i32(result.expectationsChecked);
}

RunResult decodeResult(Reader& r) {
    RunResult result;
    result.frames = r.i64();
    result.endTime = r.i64();
    result.endPosition = r.f64();
    result.expectationsChecked = r.i32();
    return result;
}

}  // namespace simhost::wire
