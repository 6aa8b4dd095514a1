// The chart shows what the run did: one row per lamp and written sound slot,
// named as in the cab layout, bars where a lamp is lit or a sound loops, and a
// mark for every beacon and driver action at its clock.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "host/cab_layout.h"
#include "simhost/outputs/report.h"
#include "simhost/scenario/action_kinds.h"

namespace simhost {
namespace {

struct Chart {
    std::string svg;

    // The rows' names, top to bottom.
    std::vector<std::string> rows() const {
        std::vector<std::string> names;
        const std::regex row("<g data-row='([^']*)'>");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), row);
             it != std::sregex_iterator(); ++it) {
            names.push_back((*it)[1]);
        }
        return names;
    }

    // "shows@clock" for every bar of one row.
    std::vector<std::string> bars(const std::string& rowName) const {
        const auto begin = svg.find("<g data-row='" + rowName + "'>");
        if (begin == std::string::npos) return {"no such row"};
        const auto end = svg.find("</g>", begin);
        const std::string body = svg.substr(begin, end - begin);
        std::vector<std::string> out;
        const std::regex bar("data-shows='([a-z]+)' data-from='(-?[0-9]+)'");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), bar);
             it != std::sregex_iterator(); ++it) {
            out.push_back((*it)[1].str() + "@" + (*it)[2].str());
        }
        return out;
    }

    // Where every bar of one row starts and ends, in the chart's x, and
    // where the row's own background starts and ends.
    struct Span {
        double from;
        double to;
    };
    std::vector<Span> spans(const std::string& rowName) const {
        const auto begin = svg.find("<g data-row='" + rowName + "'>");
        if (begin == std::string::npos) return {};
        const std::string body = svg.substr(begin, svg.find("</g>", begin) - begin);
        std::vector<Span> out;
        const std::regex rect(
            "<rect x='([0-9.]+)' y='[0-9.]+' width='([0-9.]+)'[^>]*?"
            "(?:data-shows='([a-z]+)')?[^>]*/>");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), rect);
             it != std::sregex_iterator(); ++it) {
            const double x = std::stod((*it)[1].str());
            out.push_back(Span{x, x + std::stod((*it)[2].str())});
        }
        return out;
    }

    // "kind@clock label" for every mark.
    std::vector<std::string> marks() const {
        std::vector<std::string> out;
        const std::regex mark(
            "data-mark='([a-z]+)' data-time='(-?[0-9]+)'><title>[0-9:.]+ ([^<]*)</title>");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark);
             it != std::sregex_iterator(); ++it) {
            out.push_back((*it)[1].str() + "@" + (*it)[2].str() + " " + (*it)[3].str());
        }
        return out;
    }
};

// At 72 km/h (20 m/s) from 0 m: an overspeed trip at 10 m, a reset at 4 s.
Chart tripAndReset() {
    Scenario s;
    s.file = "chart.toml";
    s.title = "trip & reset";
    s.vehicle.acceleration = {1.0};
    s.vehicle.deceleration = {1, 1, 1, 1, 1, 1, 1, 1};
    s.vehicle.emergencyDeceleration = 30.0;
    s.start.speed = 72.0;
    s.beacons = {Beacon{1.0, 0, 0, 0, "arm", 1}, Beacon{10.0, 1, 0, 0, "check", 2}};
    Action reset;
    reset.when = When::at(4000);
    reset.steps = {{&actionKind("brake"), 9}, {&actionKind("key"), 3}};
    s.actions = {reset};
    s.end.whens = {When::at(6000)};
    auto plugin = makeBuiltInPlugin();
    SvgPlot plot(s);
    runScenario(s, *plugin, plot);
    std::ostringstream out;
    plot.write(out);
    return Chart{out.str()};
}

TEST(Chart, HasOneRowPerLampAndWrittenSoundInLayoutOrder) {
    const Chart chart = tripAndReset();
    EXPECT_EQ(chart.rows(),
              (std::vector<std::string>{"ATS normal lamp", "ATS warning lamp", "brake-off lamp",
                                        "ATS brake lamp", "timed indicator", "brake alarm",
                                        "warning bell", "chime A", "chime B", "stop-approach alarm",
                                        "stop-approach chime"}));
    EXPECT_NE(chart.svg.find(">trip &amp; reset</text>"), std::string::npos);
}

// The brake axis ends at the emergency notch, named as such.
TEST(Chart, TheBrakeAxisShowsTheEmergencyNotch) {
    const Chart chart = tripAndReset();
    EXPECT_NE(chart.svg.find("data-notch='emergency'>9 emergency</text>"), std::string::npos)
        << chart.svg;
}

TEST(Chart, BarsShowTheTripAndTheReset) {
    const Chart chart = tripAndReset();
    // The check beacon at 10 m is passed on the frame at 512 ms, at 10.24 m (the
    // one before, at 496 ms, is at 9.92 m).
    EXPECT_EQ(chart.bars("ATS brake lamp"), std::vector<std::string>{"lit@512"});
    EXPECT_EQ(chart.bars("brake alarm"), std::vector<std::string>{"loop@512"});
    EXPECT_EQ(chart.bars("brake-off lamp"), (std::vector<std::string>{"lit@0", "lit@4000"}));
    EXPECT_EQ(chart.bars("ATS normal lamp"), std::vector<std::string>{"lit@0"});
    EXPECT_TRUE(chart.bars("warning bell").empty());
}

TEST(Chart, MarksEveryBeaconAndActionAtItsClock) {
    const Chart chart = tripAndReset();
    EXPECT_EQ(chart.marks(), (std::vector<std::string>{
                                 "beacon@64 beacon type 0, signal 0, optional 0 passed (arm)",
                                 "beacon@512 beacon type 1, signal 0, optional 0 passed (check)",
                                 "action@4000 driver: brake 9, key 3 pressed"}));
}

// The bars of one row meet end to end: each ends where the row's next value
// begins, not at its own last sample, and the last ends at the chart's end.
TEST(Chart, TheBarsOfARowMeetEndToEnd) {
    Scenario s;
    s.title = "steps";
    SvgPlot plot(s);
    // Three seconds of 16 ms frames: the brake alarm loops, loops quietly
    // from 1 s and loops again from 2 s; the ATS brake lamp is lit for the
    // first second only.
    for (std::int64_t t = 0; t <= 3000; t += 16) {
        FrameRecord f;
        f.index = t / 16;
        f.time = t;
        f.panel.assign(ats::cab::panelSize, 0);
        f.sound.assign(ats::cab::soundSize, ats::binding::SoundStop);
        f.sound[ats::cab::sound::brakeAlarm] =
            t >= 1000 && t < 2000 ? ats::binding::SoundLoopQuiet : ats::binding::SoundLoop;
        f.panel[ats::cab::panel::brakeLamp] = t < 1000 ? 1 : 0;
        plot.onFrame(f);
    }
    std::ostringstream out;
    plot.write(out);
    const Chart chart{out.str()};
    EXPECT_EQ(chart.bars("brake alarm"),
              (std::vector<std::string>{"loop@0", "quiet@1008", "loop@2000"}));
    const std::vector<Chart::Span> alarm = chart.spans("brake alarm");
    ASSERT_EQ(alarm.size(), 4u) << chart.svg;  // the row's background, then its bars
    const Chart::Span& row = alarm[0];
    // Where two bars meet, one's end is its x, written to 0.1, plus its
    // width, written to 0.01; the other's start its x: 0.105 apart at most.
    constexpr double written = 0.105;
    EXPECT_NEAR(alarm[1].from, row.from, written);
    EXPECT_NEAR(alarm[1].to, alarm[2].from, written);
    EXPECT_NEAR(alarm[2].to, alarm[3].from, written);
    EXPECT_NEAR(alarm[3].to, row.to, written);
    const std::vector<Chart::Span> lamp = chart.spans("ATS brake lamp");
    ASSERT_EQ(lamp.size(), 2u) << chart.svg;
    EXPECT_NEAR(lamp[1].to, alarm[2].from, written);
}

}  // namespace
}  // namespace simhost
