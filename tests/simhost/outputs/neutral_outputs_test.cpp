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
// other entry stays 0.
std::vector<FrameRecord> frames(int panelEntries, int soundEntries) {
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
        for (const FrameRecord& f : frames(s.hostPanelEntries, s.hostSoundEntries))
            trace.onFrame(f);
        ASSERT_TRUE(trace.finish());
    }
    std::istringstream lines(out.str());
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    ASSERT_EQ(rows.size(), 11u) << out.str();
    EXPECT_EQ(rows[0], "clock_ms,position_m,speed_kmh,brake,power,reverser,panel20,sound3");
    EXPECT_EQ(rows[1], "1000,0.000,70.000,0,0,0,0,0");
    EXPECT_EQ(rows[4], "1300,0.000,67.000,8,0,0,1,1");
    EXPECT_EQ(rows[5], "1400,0.000,66.000,8,0,0,1,2");
    EXPECT_EQ(rows[8], "1700,0.000,63.000,0,0,0,0,2");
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
    for (const FrameRecord& f : frames(s.hostPanelEntries, s.hostSoundEntries)) trace.onFrame(f);
    ASSERT_TRUE(trace.finish());
    EXPECT_EQ(csv.str().substr(0, csv.str().find('\n')),
              "clock_ms,position_m,speed_kmh,brake,power,reverser,panel20_overspeed_lamp,"
              "sound3_chime,sound9_buzzer");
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
