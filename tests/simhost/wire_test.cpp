// The words a scenario and its run cross to the Windows helper in: what goes
// in comes out, and a stream cut short or out of range is an error, never a
// read past its end.
#include "simhost/transport/wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "simhost/scenario/action_kinds.h"
#include "simhost/scenario/scenario_file.h"

namespace simhost {
namespace {

// Every field of every record: a decoder that drops one fails here.
TEST(Wire, EveryBundledScenarioComesBackWhole) {
    for (const char* name :
         {"demo", "station_stop", "station_chime", "rollback", "high_speed", "cut_out"}) {
        Scenario sc = loadScenario(std::string(ATS_TEST_SCENARIOS "/") + name + ".toml");
        // Fields that no bundled scenario sets away from its default.
        sc.hostPanelEntries = 4096;
        sc.hostSoundEntries = 11;
        sc.start.doorsClosed = !sc.start.doorsClosed;
        sc.end.whens.push_back(When::atPosition(-1.5));
        sc.end.whens.push_back(When::afterEvent("ü name"));
        sc.end.stopped = !sc.end.stopped;
        std::vector<std::uint32_t> words;
        wire::Writer w(words);
        wire::encode(w, sc);
        wire::Reader r(words.data(), words.size());
        const Scenario back = wire::decodeScenario(r);
        EXPECT_TRUE(r.done()) << name;
        EXPECT_TRUE(back == sc) << name;
        EXPECT_EQ(back.actions, sc.actions) << name;
        EXPECT_EQ(back.expectations, sc.expectations) << name;
    }
}

TEST(Wire, FailuresAndTheResultComeBackWhole) {
    const Scenario sc = loadScenario(ATS_TEST_SCENARIOS "/demo.toml");
    Failure f;
    f.kind = Failure::Kind::NeverChecked;
    f.line = 77;
    f.time = (1LL << 40) + 3;
    f.position = -12.25;
    f.check = Check{Output::Sound, 6, -10000};
    f.actual = INT32_MIN;
    f.waitingFor = "the action at 300.0 m (line 11)";
    RunResult result;
    result.frames = (1LL << 33) + 1;
    result.endTime = -5;
    result.endPosition = 1e9;
    result.expectationsChecked = 12;
    std::vector<std::uint32_t> words;
    wire::Writer w(words);
    wire::encode(w, f);
    wire::encodeResultFailure(w, f);
    wire::encode(w, result);
    FrameRecord at;
    at.index = 41;
    at.time = 99;
    at.clock = 99;
    at.position = 7.5;
    at.speed = 3.25;
    wire::encodeEvent(w, sc, at, Event{&sc.beacons[1], nullptr});
    wire::encodeEvent(w, sc, at, Event{nullptr, &sc.actions[2]});
    wire::Reader r(words.data(), words.size());
    EXPECT_EQ(r.u32(), wire::TagFailure);
    EXPECT_TRUE(wire::decodeFailure(r) == f);
    EXPECT_EQ(r.u32(), wire::TagResultFailure);
    EXPECT_TRUE(wire::decodeResultFailure(r) == f);
    EXPECT_EQ(r.u32(), wire::TagResult);
    EXPECT_TRUE(wire::decodeResult(r) == result);
    for (const Event expected : {Event{&sc.beacons[1], nullptr}, Event{nullptr, &sc.actions[2]}}) {
        EXPECT_EQ(r.u32(), wire::TagEvent);
        FrameRecord back;
        const Event e = wire::decodeEvent(r, sc, back);
        EXPECT_EQ(e.beacon, expected.beacon);
        EXPECT_EQ(e.action, expected.action);
        EXPECT_EQ(back.index, at.index);
        EXPECT_EQ(back.time, at.time);
        EXPECT_EQ(back.clock, at.clock);
        EXPECT_EQ(back.position, at.position);
        EXPECT_EQ(back.speed, at.speed);
    }
    EXPECT_TRUE(r.done());
}

// Every prefix of a good stream is refused cleanly.
TEST(Wire, StreamCutShortIsAnError) {
    const Scenario sc = loadScenario(ATS_TEST_SCENARIOS "/station_stop.toml");
    std::vector<std::uint32_t> words;
    wire::Writer w(words);
    wire::encode(w, sc);
    for (std::size_t n = 0; n < words.size(); ++n) {
        wire::Reader r(words.data(), n);
        EXPECT_THROW(wire::decodeScenario(r), std::runtime_error) << n << " words";
    }
    // A list that claims more than the stream holds.
    std::vector<std::uint32_t> lie = {0xffffffffu};
    wire::Reader r(lie.data(), lie.size());
    EXPECT_THROW(r.text(), std::runtime_error);
}

TEST(Wire, FramesCrossAsTheirChangesAndComeBackWhole) {
    FrameRecord a;
    a.index = 0;
    a.time = 2147483000;
    a.clock = 2147483000;
    a.position = 1.5;
    a.speed = -0.0;
    a.panel[10] = -4;
    a.sound[7] = 2;
    FrameRecord b = a;  // the next frame, across the 32-bit wrap
    b.index = 1;
    b.time = a.time + 1000;
    b.clock = static_cast<std::int32_t>(static_cast<std::uint32_t>(a.clock) + 1000u);
    b.speed = std::numeric_limits<double>::quiet_NaN();
    FrameRecord c = b;  // a jump: index and time given
    c.index = 7;
    c.time = b.time + 5;
    c.clock = b.clock + 5;
    c.handles.brake = 9;
    std::vector<std::uint32_t> words;
    wire::Writer w(words);
    wire::FrameChanges out(1000);
    for (const FrameRecord& f : {a, b, b, c}) out.encode(w, f);
    wire::Reader r(words.data(), words.size());
    wire::FrameChanges in(1000);
    std::vector<FrameRecord> back;
    while (!r.done()) {
        ASSERT_EQ(r.u32(), wire::TagFrameChange);
        back.push_back(in.decode(r));
    }
    ASSERT_EQ(back.size(), 4u);
    EXPECT_TRUE(std::isnan(back[1].speed));
    EXPECT_TRUE(std::signbit(back[0].speed));
    // Whole frames, the NaN aside (it never equals itself).
    const auto withoutNan = [](FrameRecord f) {
        if (std::isnan(f.speed)) f.speed = 0;
        return f;
    };
    EXPECT_TRUE(back[0] == a);
    EXPECT_TRUE(withoutNan(back[1]) == withoutNan(b));
    EXPECT_TRUE(withoutNan(back[2]) == withoutNan(b));  // the same frame again is given as it is
    EXPECT_TRUE(withoutNan(back[3]) == withoutNan(c));
    // An unchanged frame is two words: its tag and an empty mask.
    std::vector<std::uint32_t> one;
    wire::Writer w1(one);
    wire::FrameChanges again(1000);
    again.encode(w1, a);
    const std::size_t first = one.size();
    FrameRecord next = a;
    next.index = 1;
    next.time = a.time + 1000;
    next.clock = static_cast<std::int32_t>(static_cast<std::uint32_t>(a.clock) + 1000u);
    again.encode(w1, next);
    EXPECT_EQ(one.size() - first, 2u);
}

}  // namespace
}  // namespace simhost
