// The cab page without a browser: one indicator per slot of the cab layout,
// and a run kept as its changes (the browser test in tests/page checks what
// the page shows).
#include "simhost/outputs/cab_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "simhost/scenario/action_kinds.h"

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

}  // namespace
}  // namespace simhost
