// The words a scenario and its run's answers cross between the host and the
// helper in: what goes in comes out, and a stream cut short or out of range is
// an error, never a read past its end.
#include "simhost/transport/dll/wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
        sc.specWords = {RecordWord::value(4, 0xdeadbeefu), RecordWord::value(16, 7)};
        sc.stateWords = {RecordWord::following(0, &wordSources().front()),
                         RecordWord::value(16, floatBits(-0.0f)),
                         RecordWord::following(36, &wordSources().back())};
        sc.stateWords[1].line = 12;
        Expectation windowed = sc.expectations.front();
        windowed.window = Window{Window::Holds::Sometime, -5, 2'300'000'000};
        sc.expectations.push_back(windowed);
        sc.expectations.front().when = When::speedReaches(-0.5);
        sc.actions.front().when = When::speedReaches(1e3);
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

// The words of the records come only as a run can hand them: each inside its
// record at a multiple of 4, in order, none over the position's double, no
// source in the vehicle spec and none of an unknown row.
TEST(Wire, RecordWordsOutOfPlaceAreRefused) {
    const WordSource* position = wordSource("position");
    struct Case {
        const char* what;
        std::vector<RecordWord> spec;
        std::vector<RecordWord> state;
    };
    for (const Case& c : {
             Case{"a vehicle spec word past the record", {RecordWord::value(20, 1)}, {}},
             Case{"a state word past the record", {}, {RecordWord::value(40, 1)}},
             Case{"a word between two", {}, {RecordWord::value(6, 1)}},
             Case{"a negative offset", {RecordWord::value(-4, 1)}, {}},
             Case{"words out of order", {}, {RecordWord::value(20, 1), RecordWord::value(16, 1)}},
             Case{"one word twice", {}, {RecordWord::value(16, 1), RecordWord::value(16, 2)}},
             Case{"a word over the position's double",
                  {},
                  {RecordWord::following(0, position), RecordWord::value(4, 1)}},
             Case{"a source in the vehicle spec", {RecordWord::following(4, position)}, {}},
         }) {
        Scenario sc = loadScenario(ATS_TEST_SCENARIOS "/station_stop.toml");
        sc.specWords = c.spec;
        sc.stateWords = c.state;
        std::vector<std::uint32_t> words;
        wire::Writer w(words);
        wire::encode(w, sc);
        wire::Reader r(words.data(), words.size());
        EXPECT_THROW(wire::decodeScenario(r), std::runtime_error) << c.what;
    }
    // The last state word's source, by its row after 0 for none.
    Scenario sc = loadScenario(ATS_TEST_SCENARIOS "/station_stop.toml");
    sc.stateWords = {RecordWord::following(16, &wordSources().back())};
    std::vector<std::uint32_t> words;
    wire::Writer w(words);
    wire::encode(w, sc);
    ASSERT_EQ(words[words.size() - 3], wordSources().size());
    words[words.size() - 3] = static_cast<std::uint32_t>(wordSources().size() + 1);
    wire::Reader r(words.data(), words.size());
    EXPECT_THROW(wire::decodeScenario(r), std::runtime_error);
}

// An expectation comes with its window or without one, never something in
// between; the window opens before it closes.
TEST(Wire, AWindowComesWholeOrNotAtAll) {
    Scenario sc = loadScenario(ATS_TEST_SCENARIOS "/station_stop.toml");
    sc.expectations.resize(1);
    sc.expectations[0].window = Window{Window::Holds::Sometime, 100, 200};
    const auto encoded = [&] {
        std::vector<std::uint32_t> words;
        wire::Writer w(words);
        wire::encode(w, sc);
        return words;
    };
    const auto decodes = [](const std::vector<std::uint32_t>& words) {
        wire::Reader r(words.data(), words.size());
        wire::decodeScenario(r);
    };
    std::vector<std::uint32_t> words = encoded();
    EXPECT_NO_THROW(decodes(words));
    // After the window's flag come its holds, from and until (two words each).
    std::size_t at = words.size();
    for (std::size_t i = 0; i + 5 < words.size(); ++i) {
        if (words[i] == 1 && words[i + 1] == 1 && words[i + 2] == 100 && words[i + 4] == 200)
            at = i;
    }
    ASSERT_LT(at, words.size());
    for (const auto& [offset, value] : {std::pair<std::size_t, std::uint32_t>{0, 2},
                                        {1, 2},
                                        {4, 100},
                                        {4, 99},
                                        {3, 0x80000000u},
                                        {5, 0x7fffffffu}}) {
        std::vector<std::uint32_t> bad = words;
        bad[at + offset] = value;
        EXPECT_THROW(decodes(bad), std::runtime_error) << offset << " = " << value;
    }
    // Windows as far as a scenario's times go come back.
    sc.expectations[0].window =
        Window{Window::Holds::Throughout, std::numeric_limits<std::int32_t>::min(),
               std::numeric_limits<std::int32_t>::max() + runLimitMs};
    EXPECT_NO_THROW(decodes(encoded()));
}

// A time's place and speed are numbers: a NaN, which no file gives, would
// leave the run's queues unordered.
TEST(Wire, APlaceOrASpeedThatIsNoNumberIsRefused) {
    for (const When& when : {When::atPosition(std::numeric_limits<double>::quiet_NaN()),
                             When::speedReaches(std::numeric_limits<double>::quiet_NaN()),
                             When::speedReaches(std::numeric_limits<double>::infinity())}) {
        Scenario sc = loadScenario(ATS_TEST_SCENARIOS "/station_stop.toml");
        sc.actions.front().when = when;
        std::vector<std::uint32_t> words;
        wire::Writer w(words);
        wire::encode(w, sc);
        wire::Reader r(words.data(), words.size());
        EXPECT_THROW(wire::decodeScenario(r), std::runtime_error);
    }
}

// An answer carries the state bit for bit (a NaN, -0, the clock's extremes)
// and its entries; one cut short, or that names an entry past the
// arrays, is refused.
TEST(Wire, AnswersComeBackWholeAndBadOnesAreRefused) {
    wire::Answer a;
    a.frame = 5'000'000'000;
    a.state.notRead0[1] = static_cast<std::int32_t>(0x80000000u);  // -0.0 in the location
    a.state.speed = std::numeric_limits<float>::quiet_NaN();
    a.state.time = std::numeric_limits<std::int32_t>::min();
    a.handles = {9, -1, std::numeric_limits<std::int32_t>::max()};
    a.entries = {{0, 1}, {23, -10000}};
    std::vector<std::uint32_t> words;
    wire::Writer w(words);
    wire::encode(w, a);
    wire::Reader r(words.data(), words.size());
    ASSERT_EQ(r.u32(), wire::TagAnswer);
    const wire::Answer back = wire::decodeAnswer(r, 24);
    EXPECT_TRUE(r.done());
    EXPECT_EQ(back.frame, a.frame);
    EXPECT_EQ(std::memcmp(&back.state, &a.state, sizeof a.state), 0);
    EXPECT_EQ(back.handles, a.handles);
    EXPECT_EQ(back.entries, a.entries);

    for (std::size_t n = 1; n < words.size(); ++n) {
        wire::Reader cut(words.data() + 1, n - 1);
        EXPECT_THROW(wire::decodeAnswer(cut, 24), std::runtime_error) << n << " words";
    }
    wire::Reader narrow(words.data() + 1, words.size() - 1);
    EXPECT_THROW(wire::decodeAnswer(narrow, 23), std::runtime_error);
}

}  // namespace
}  // namespace simhost
