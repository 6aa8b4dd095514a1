// The cab page without a browser: one indicator per slot of the cab layout,
// and a run kept as its changes (the browser test in tests/page checks what
// the page shows).
#include "simhost/outputs/cab_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/cab_layout.h"
#include "simhost/scenario/action_kinds.h"
#include "tests/simhost/command_line.h"
#include "tests/simhost/scenario_text.h"
#include "tests/support/files.h"

namespace simhost {
namespace {

std::string page(std::int64_t seconds) {
    Scenario s;
    s.file = "page.toml";
    s.title = "a <page> & more";
    s.vehicle.acceleration = {1.0};
    s.vehicle.deceleration = {1, 1, 1, 1, 1, 1, 1, 1};
    s.start.speed = 60.0;
    Action press;
    press.when = When::at(1000);
    press.steps = {{&actionKind("key"), 12}};
    s.actions = {press};
    s.end.whens = {When::at(seconds * 1000)};
    auto plugin = makeBuiltInPlugin();
    CabPage cab(s);
    runScenario(s, *plugin, cab);
    std::ostringstream out;
    cab.write(out);
    return out.str();
}

int count(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return static_cast<int>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

TEST(CabPage, HasAnIndicatorForEverySlotOfTheLayout) {
    const std::string html = page(5);
    EXPECT_EQ(count(html, "data-panel=\"[0-9]+\" data-value="), ats::cab::panelSize);
    EXPECT_EQ(count(html, "data-sound=\"[0-9]+\" data-value="), 6);
    EXPECT_NE(html.find("data-panel=\"3\" data-value=\"0\" data-shows=\"lamp\""),
              std::string::npos);
    EXPECT_NE(html.find("<title>a &lt;page&gt; &amp; more</title>"), std::string::npos);
    // Text in the script's data cannot end the script element.
    EXPECT_NE(html.find("\"title\":\"a \\u003cpage\\u003e \\u0026 more\""), std::string::npos);
}

TEST(CabPage, KeepsChangesNotFrames) {
    // An hour at a steady 60 km/h with the timed indicator on for 1.6 s (key 12
    // on frame 63, 1008 ms; off on frame 162, 1600 ms after the frame before
    // the press): the indicator changes twice, the speed is one straight piece.
    const std::string html = page(3600);
    EXPECT_NE(html.find("\"frames\":225001"), std::string::npos);
    EXPECT_NE(html.find("\"panel5\":[[0,63,162],[0,-1,0]]"), std::string::npos) << html.size();
    EXPECT_NE(html.find("\"speed\":[[0],[60],[0]]"), std::string::npos);
    EXPECT_LT(html.size(), 40000u);
}

std::vector<double> numbers(const std::string& list) {
    std::vector<double> out;
    std::istringstream in(list);
    for (std::string n; std::getline(in, n, ',');) out.push_back(std::stod(n));
    return out;
}

// A quantity the page keeps as straight pieces, [frames, values, slopes], at
// frame f: as the page's script reads it.
double pieceAt(const std::string& html, const std::string& name, std::int64_t f) {
    const std::regex re("\"" + name + "\":\\[\\[([^\\]]*)\\],\\[([^\\]]*)\\],\\[([^\\]]*)\\]\\]");
    std::smatch m;
    if (!std::regex_search(html, m, re)) return NAN;
    const std::vector<double> frames = numbers(m[1]), values = numbers(m[2]),
                              slopes = numbers(m[3]);
    std::size_t k = 0;
    while (k + 1 < frames.size() && frames[k + 1] <= static_cast<double>(f)) ++k;
    return values[k] + slopes[k] * (static_cast<double>(f) - frames[k]);
}

// A replay's page marks its divergence on the diverged frame itself: the
// page's clock and position there are those the replay reports and traces
// for that frame, on a recording whose clock steps unevenly.
TEST(CabPage, AReplaysDivergenceMarkIsAtTheDivergedFramesClockAndPosition) {
    const test::CommandLine cli("simhost-cab-divergence-");
    const std::string scenario =
        cli.file("d.toml", "title = \"d\"\n" + test::vehicle +
                               "[start]\nspeed = 72.0\n[[action]]\ntime = 1000\nbrake = 1\n"
                               "[end]\ntime = 4000\n");
    ASSERT_EQ(cli.run({"-q", scenario, "--record", cli.path("d.rec")}).status, 0);
    // Two frames of 33 ms, and a brake the plug-in did not give on the 150th.
    std::ifstream in(cli.path("d.rec"));
    std::ostringstream changed;
    int elapses = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Elapse ", 0) == 0) {
            ++elapses;
            if (elapses == 5 || elapses == 20) line.replace(line.find("+16"), 3, "+33");
            if (elapses == 150) line += " brake=2";
        }
        changed << line << '\n';
    }
    ASSERT_GT(elapses, 150);
    cli.file("changed.rec", changed.str());
    const test::Outcome o = cli.run({"replay", "-q", cli.path("changed.rec"), "--html",
                                     cli.path("d.html"), "--csv", cli.path("d.csv")});
    ASSERT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(o.out.find("frame 149, clock 00:00:02.418 (2418 ms)"), std::string::npos) << o.out;

    // The trace's last row is the diverged frame's.
    std::ifstream csv(cli.path("d.csv"));
    std::string row, last;
    while (std::getline(csv, row)) last = row;
    const std::vector<double> traced = numbers(last.substr(0, last.find(',', last.find(',') + 1)));
    ASSERT_EQ(traced.size(), 2u) << last;
    EXPECT_EQ(traced[0], 2418.0);

    const std::string html = test_support::readFile(cli.path("d.html"));
    EXPECT_NE(html.find("[149,2,\"diverged: brake: recorded 2, replayed 1\"]"), std::string::npos);
    EXPECT_NE(html.find("\"opensAt\":149"), std::string::npos);
    EXPECT_NE(html.find("<div id=\"diverged\">At frame 149 the replay diverged: brake: recorded "
                        "2, replayed 1</div>"),
              std::string::npos);
    EXPECT_EQ(std::lround(pieceAt(html, "time", 149)), 2418);
    EXPECT_NEAR(pieceAt(html, "position", 149), traced[1], 0.05);
}

}  // namespace
}  // namespace simhost
