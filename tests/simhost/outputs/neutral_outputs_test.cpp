// The outputs of a run without a cab description, and of one with an
// author's: every entry the plug-in writes by its number, or by the
// description's names, and never a word of our ATS's cab.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "simhost/cab/cab_file.h"
#include "simhost/outputs/cab_page.h"
#include "simhost/outputs/report.h"

namespace simhost {
namespace {

// Ten frames of a plug-in that lights panel 20 from frame 3 to frame 6, plays
// sound 3 once on frame 3, and brakes at notch 8 on frames 3 to 6; every
// other entry stays 0. Driving, the driver's own handles move too.
std::vector<FrameRecord> frames(int panelEntries, int soundEntries, bool driving = false) {
    std::vector<FrameRecord> out;
    for (int k = 0; k < 10; ++k) {
        FrameRecord f;
        f.index = k;
        f.time = 1000 + 100 * k;
        f.clock = static_cast<std::int32_t>(f.time);
        f.speed = 70.0 - k;
        f.panel.assign(static_cast<std::size_t>(panelEntries), 0);
        f.sound.assign(static_cast<std::size_t>(soundEntries), 0);
        const bool braking = k >= 3 && k <= 6;
        f.panel[20] = braking ? 1 : 0;
        f.sound[3] = k < 3 ? 0 : k == 3 ? ats::binding::SoundPlayOnce : ats::binding::SoundContinue;
        f.handles.brake = braking ? 8 : 0;
        // The driver's own handles, apart from the outputs: the brake at
        // the frame's number, power 2 from frame 7, the reverser forward.
        if (driving) {
            f.driver.brake = k;
            f.driver.power = k >= 7 ? 2 : 0;
            f.driver.reverser = 1;
        }
        out.push_back(f);
    }
    return out;
}

Scenario scenarioWith(const CabDescription& cab) {
    Scenario s;
    s.title = "t";
    s.file = "t.toml";
    s.start.clock = 1000;
    useCab(s, cab);
    return s;
}

std::string logOf(const Scenario& s, bool verbose) {
    std::ostringstream out;
    EventLog log(out, s, verbose, false, nullptr);
    for (const FrameRecord& f : frames(s.hostPanelEntries, s.hostSoundEntries)) log.onFrame(f);
    log.summary(RunResult{}, "p.dll");
    return out.str();
}

TEST(NeutralOutputs, TheLogNamesEachEntryWrittenByItsNumber) {
    const std::string log = logOf(scenarioWith(neutralCab()), false);
    EXPECT_NE(log.find("start: brake 0, power 0, reverser neutral; entries set: none\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("brake: FULL SERVICE from the plug-in (notch 8)"), std::string::npos) << log;
    EXPECT_NE(log.find("panel 20 is 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("sound 3 plays once\n"), std::string::npos) << log;
    EXPECT_NE(log.find("panel 20 is 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("brake: the plug-in's brake released, driver's notch 0"), std::string::npos)
        << log;
    EXPECT_NE(log.find("  plug-in emergency brake: 0 application(s)"), std::string::npos) << log;
    EXPECT_EQ(log.find("ATS"), std::string::npos) << log;
    EXPECT_EQ(log.find("lamps lit"), std::string::npos) << log;
}

TEST(NeutralOutputs, TheTraceHasAColumnForEachEntryWrittenAndItsValuesFromTheStart) {
    const Scenario s = scenarioWith(neutralCab());
    std::ostringstream out;
    {
        CsvTrace trace(out, s.cab);
        for (const FrameRecord& f : frames(s.hostPanelEntries, s.hostSoundEntries, true))
            trace.onFrame(f);
        ASSERT_TRUE(trace.finish());
    }
    std::istringstream lines(out.str());
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    ASSERT_EQ(rows.size(), 11u) << out.str();
    EXPECT_EQ(rows[0],
              "clock_ms,position_m,speed_kmh,brake,power,reverser,panel20,sound3,driver_brake,"
              "driver_power,driver_reverser");
    EXPECT_EQ(rows[1], "1000,0.000,70.000,0,0,0,0,0,0,0,1");
    EXPECT_EQ(rows[4], "1300,0.000,67.000,8,0,0,1,1,3,0,1");
    EXPECT_EQ(rows[5], "1400,0.000,66.000,8,0,0,1,2,4,0,1");
    EXPECT_EQ(rows[8], "1700,0.000,63.000,0,0,0,0,2,7,2,1");
}

const std::string authorCab = R"(name = "Mine"
panel_entries = 24
sound_entries = 10
[panel.20]
name = "overspeed lamp"
kind = "lamp"
[sound.3]
name = "chime"
words = { once = "chimes" }
[sound.9]
name = "buzzer"
)";

TEST(AuthorOutputs, SpeakOfTheDescribedEntriesByName) {
    const Scenario s = scenarioWith(parseCab(authorCab, "mine.toml"));
    const std::string log = logOf(s, false);
    EXPECT_NE(log.find("start: brake 0, power 0, reverser neutral; lamps lit: none\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("overspeed lamp lit\n"), std::string::npos) << log;
    EXPECT_NE(log.find("chime chimes\n"), std::string::npos) << log;
    std::ostringstream csv;
    CsvTrace trace(csv, s.cab);
    for (const FrameRecord& f : frames(s.hostPanelEntries, s.hostSoundEntries, true))
        trace.onFrame(f);
    ASSERT_TRUE(trace.finish());
    EXPECT_EQ(csv.str().substr(0, csv.str().find('\n')),
              "clock_ms,position_m,speed_kmh,brake,power,reverser,panel20_overspeed_lamp,"
              "sound3_chime,sound9_buzzer,driver_brake,driver_power,driver_reverser");
    // The driver's handles at the end of each row, after the entries.
    const std::string rows = csv.str();
    EXPECT_NE(rows.find("\n1700,0.000,63.000,0,0,0,0,2,0,7,2,1\n"), std::string::npos) << rows;
    // The chart: a row for the lamp and each sound; the buzzer never set.
    SvgPlot plot(s);
    for (const FrameRecord& f : frames(s.hostPanelEntries, s.hostSoundEntries)) plot.onFrame(f);
    std::ostringstream svg;
    plot.write(svg);
    for (const char* row : {"overspeed lamp", "chime", "buzzer"}) {
        EXPECT_NE(svg.str().find(std::string("data-row='") + row + "'"), std::string::npos) << row;
    }
    const std::string buzzer = svg.str().substr(svg.str().find("data-row='buzzer'"));
    const std::string buzzerRow = buzzer.substr(0, buzzer.find("</g>"));
    EXPECT_NE(buzzerRow.find(">never set</text>"), std::string::npos) << buzzerRow;
    EXPECT_EQ(buzzerRow.find("data-shows"), std::string::npos) << buzzerRow;
    // The page: its entries, in the author's groups.
    CabPage page(s);
    for (const FrameRecord& f : frames(s.hostPanelEntries, s.hostSoundEntries)) page.onFrame(f);
    std::ostringstream html;
    page.write(html);
    for (const char* piece : {"data-panel=\"20\"", "data-sound=\"3\"", "data-sound=\"9\"",
                              "<h2>Lamps</h2>", "<h2>Sounds</h2>", "\"panel20\":"}) {
        EXPECT_NE(html.str().find(piece), std::string::npos) << piece;
    }
    EXPECT_EQ(html.str().find("data-panel=\"0\""), std::string::npos);
    EXPECT_EQ(html.str().find("ATS"), std::string::npos);
}

// A run's failures: Mismatch on panel 20 at frame 5 (expected 0, found 1).
Failure lampFailure(int line, std::int64_t time) {
    Failure f;
    f.kind = Failure::Kind::Mismatch;
    f.line = line;
    f.time = time;
    f.check.output = Output::Panel;
    f.check.index = 20;
    f.check.value = 0;
    f.actual = 1;
    return f;
}

template <class Output>
std::string written(Output& output, const Scenario& s, const std::vector<std::size_t>& failAt) {
    const std::vector<FrameRecord> all = frames(s.hostPanelEntries, s.hostSoundEntries);
    for (const FrameRecord& f : all) output.onFrame(f);
    for (const std::size_t k : failAt)
        output.onFailure(all[k], lampFailure(10 + static_cast<int>(k), all[k].time));
    std::ostringstream out;
    output.write(out);
    return out.str();
}

// Each failed expectation on the page: a mark at its frame with its
// file:line, what was expected and what was found, a line under the title,
// the legend's key, and the page opens at the earliest; a page of a run that
// passed has none of them.
TEST(AuthorOutputs, ThePageMarksEachFailureAtItsFrameAndOpensAtTheFirst) {
    const Scenario s = scenarioWith(parseCab(authorCab, "mine.toml"));
    CabPage failed(s);
    const std::string html = written(failed, s, {7, 4});
    EXPECT_NE(html.find("[4,3,\"t.toml:14: at 00:00:01.400, 0.0 m: panel 20 (overspeed lamp) is "
                        "1, expected 0\"]"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("[7,3,\"t.toml:17: "), std::string::npos) << html;
    EXPECT_NE(html.find("\"opensAt\":4,"), std::string::npos) << html;
    EXPECT_NE(html.find("<li><a class=\"failure\" data-frame=\"7\" href=\"#\">FAILED t.toml:17: "
                        "at 00:00:01.700, 0.0 m: panel 20 (overspeed lamp) is 1, expected 0</a>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<span class=\"key-failure\">"), std::string::npos);
    // A replay's divergence, once marked, is where the page opens.
    CabPage diverged(s);
    diverged.markDivergence(8, "diverged: brake: recorded 8, replayed 0");
    EXPECT_NE(written(diverged, s, {4}).find("\"opensAt\":8,"), std::string::npos);
    CabPage passed(s);
    const std::string clean = written(passed, s, {});
    EXPECT_NE(clean.find("\"opensAt\":-1,"), std::string::npos);
    for (const char* none : {"<ol id=\"failures\">", "key-failure\">", ",3,\"t.toml"})
        EXPECT_EQ(clean.find(none), std::string::npos) << none;
}

// The chart marks each failure at its clock with its file:line, and lists
// each whole under its key; a chart of a run that passed is as it was.
TEST(AuthorOutputs, TheChartMarksEachFailureAtItsClockAndListsItUnderTheKey) {
    const Scenario s = scenarioWith(parseCab(authorCab, "mine.toml"));
    SvgPlot failed(s);
    const std::string svg = written(failed, s, {4});
    EXPECT_NE(svg.find("<g data-mark='failure' data-time='1400'>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<title>00:00:01.400 FAILED t.toml:14: at 00:00:01.400, 0.0 m: panel 20 "
                       "(overspeed lamp) is 1, expected 0</title>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find(">FAILED t.toml:14</text></g>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("data-failure='0'>FAILED t.toml:14: at 00:00:01.400"), std::string::npos);
    SvgPlot passed(s);
    const std::string clean = written(passed, s, {});
    EXPECT_EQ(clean.find("FAILED"), std::string::npos);
    EXPECT_EQ(clean.find("failed expectations"), std::string::npos);
    // The failure's lines go under the key, which stays where it was.
    const std::string key = "<text x='130' y='454' fill='#555'>bars:";
    EXPECT_NE(clean.find(key), std::string::npos) << clean;
    EXPECT_NE(svg.find(key), std::string::npos) << svg;
}

// The brake's notches by the cab's names on the chart's scale and the page's
// (its script reads RUN.brakeNotches); without them, by number.
TEST(AuthorOutputs, TheChartAndThePageNameTheNotchesAsTheCabDoes) {
    const Scenario s = scenarioWith(
        parseCab(authorCab + "[notches]\nbrake = [\"N\", \"B1\", \"B2\", \"B3\", \"B4\", \"B5\", "
                             "\"B6\", \"B7\", \"B8\", \"EMG\"]\npower = [\"N\", \"P1\"]\n",
                 "mine.toml"));
    SvgPlot plot(s);
    const std::string svg = written(plot, s, {});
    EXPECT_NE(svg.find("data-notch='emergency'>EMG</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("'>B2</text>"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("9 emergency"), std::string::npos) << svg;
    CabPage page(s);
    const std::string html = written(page, s, {});
    EXPECT_NE(html.find("\"brakeNotches\":[\"N\",\"B1\",\"B2\",\"B3\",\"B4\",\"B5\",\"B6\","
                        "\"B7\",\"B8\",\"EMG\"],\"powerNotches\":[\"N\",\"P1\"]"),
              std::string::npos);
    EXPECT_NE(html.find("right scale; EMG: emergency)"), std::string::npos);
    const Scenario unnamed = scenarioWith(parseCab(authorCab, "mine.toml"));
    SvgPlot plain(unnamed);
    EXPECT_NE(written(plain, unnamed, {}).find("data-notch='emergency'>9 emergency</text>"),
              std::string::npos);
    CabPage plainPage(unnamed);
    EXPECT_NE(written(plainPage, unnamed, {}).find("right scale; EB: emergency)"),
              std::string::npos);
}

// A sound and a panel entry of the same group are drawn in one box, the
// panel's, before the handles.
TEST(AuthorOutputs, GroupsOfOneNameAreOneBoxOnThePage) {
    const Scenario s = scenarioWith(parseCab(R"(panel_entries = 24
sound_entries = 10
[panel.20]
name = "overspeed lamp"
kind = "lamp"
group = "Overspeed"
[sound.9]
name = "buzzer"
group = "Overspeed"
[sound.3]
name = "chime"
)",
                                             "mine.toml"));
    CabPage page(s);
    const std::string html = written(page, s, {});
    const std::size_t group = html.find("<h2>Overspeed</h2>");
    ASSERT_NE(group, std::string::npos);
    EXPECT_EQ(html.find("<h2>Overspeed</h2>", group + 1), std::string::npos) << html;
    const std::size_t handles = html.find("<h2>Speed and handles</h2>");
    const std::size_t buzzer = html.find("data-sound=\"9\"");
    EXPECT_LT(group, buzzer);
    EXPECT_LT(buzzer, handles);
    EXPECT_GT(html.find("data-sound=\"3\""), handles);
}

TEST(NeutralOutputs, ThePageShowsOnlyTheEntriesWritten) {
    const Scenario s = scenarioWith(neutralCab());
    CabPage page(s);
    for (const FrameRecord& f : frames(s.hostPanelEntries, s.hostSoundEntries)) page.onFrame(f);
    std::ostringstream html;
    page.write(html);
    const std::string text = html.str();
    EXPECT_NE(text.find("data-panel=\"20\""), std::string::npos);
    EXPECT_NE(text.find("data-sound=\"3\""), std::string::npos);
    EXPECT_NE(text.find("</span> panel 20</div>"), std::string::npos);
    EXPECT_EQ(text.find("data-panel=\"0\""), std::string::npos);
    EXPECT_EQ(text.find("data-sound=\"0\""), std::string::npos);
    EXPECT_EQ(text.find("\"sound9\":"), std::string::npos);
}

}  // namespace
}  // namespace simhost
