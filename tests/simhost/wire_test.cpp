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

TEST(Wire, ScenarioComesBackAsItWent) {
    const Scenario sc = loadScenario(ATS_TEST_SCENARIOS "/demo.toml");
    std::vector<std::uint32_t> words;
    wire::Writer w(words);
    wire::encode(w, sc);
    wire::Reader r(words.data(), words.size());
    const Scenario back = wire::decodeScenario(r);
    EXPECT_TRUE(r.done());
    EXPECT_EQ(back.title, sc.title);
    EXPECT_EQ(back.start.clock, sc.start.clock);
    EXPECT_EQ(back.vehicle.deceleration, sc.vehicle.deceleration);
    ASSERT_EQ(back.beacons.size(), sc.beacons.size());
    EXPECT_EQ(back.beacons.back().name, sc.beacons.back().name);
    EXPECT_EQ(back.beacons.back().position, sc.beacons.back().position);
    ASSERT_EQ(back.actions.size(), sc.actions.size());
    for (std::size_t i = 0; i < sc.actions.size(); ++i) {
        ASSERT_EQ(back.actions[i].steps.size(), sc.actions[i].steps.size());
        for (std::size_t k = 0; k < sc.actions[i].steps.size(); ++k) {
            EXPECT_EQ(back.actions[i].steps[k].kind, sc.actions[i].steps[k].kind);
            EXPECT_EQ(back.actions[i].steps[k].value, sc.actions[i].steps[k].value);
        }
    }
    ASSERT_EQ(back.expectations.size(), sc.expectations.size());
    EXPECT_EQ(back.expectations[0].when.after, sc.expectations[0].when.after);
    EXPECT_EQ(back.end.whens.size(), sc.end.whens.size());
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
    EXPECT_EQ(back[1].clock, b.clock);
    EXPECT_EQ(back[1].time, b.time);
    EXPECT_TRUE(std::isnan(back[1].speed));
    EXPECT_TRUE(std::signbit(back[0].speed));
    EXPECT_EQ(back[2].index, 1);  // the same frame again is given as it is
    EXPECT_EQ(back[3].index, 7);
    EXPECT_EQ(back[3].handles.brake, 9);
    EXPECT_EQ(back[3].panel[10], -4);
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
