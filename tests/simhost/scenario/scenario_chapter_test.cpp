// The authors' guide's chapter "Scenario files" held to the scenario reader,
// so that neither can change without the other: every key the reader asks
// for, in every table a scenario may hold, has its row in the chapter's
// section on that table, and every example in the chapter reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "simhost/cab/cab_file.h"
#include "simhost/run/run.h"
#include "simhost/scenario/scenario_file.h"

namespace simhost {
namespace {

std::vector<std::string> chapter() {
    std::ifstream in(ATS_AUTHORS_GUIDE, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << ATS_AUTHORS_GUIDE;
    std::vector<std::string> out;
    bool on = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) on = line == "## Scenario files";
        if (on) out.push_back(line);
    }
    return out;
}

// The lines of each section of the chapter, by its heading without the
// marks ("### `[vehicle]`" as "`[vehicle]`"), up to the next heading.
std::map<std::string, std::vector<std::string>> sections() {
    std::map<std::string, std::vector<std::string>> out;
    std::vector<std::string>* at = nullptr;
    for (const std::string& line : chapter()) {
        if (line.rfind("#", 0) == 0) {
            at = &out[line.substr(line.find(' ') + 1)];
            continue;
        }
        if (at) at->push_back(line);
    }
    return out;
}

// The heading of the section that gives a table's keys: "[cab.panel.20]" is
// told of as [panel.N], as a file of its own writes it.
std::string sectionOf(const std::string& table) {
    if (table == "the file") return "The file's own keys";
    for (const char* array : {"panel", "sound"}) {
        if (table.rfind(std::string("[cab.") + array + ".", 0) == 0) {
            return std::string("`[") + array + ".N]`";
        }
    }
    return "`" + table + "`";
}

bool hasRow(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines) {
        if (line.rfind("| `" + key + "` |", 0) == 0) return true;
    }
    return false;
}

// A scenario with every table, and every trigger and kind of entry, so that
// the reader asks for every key it knows.
const std::string everything = R"(title = "t"
frame_ms = 16
[host]
panel_entries = 24
sound_entries = 10
[vehicle]
service_notches = 2
ats_notch = 2
acceleration = [1.0]
deceleration = [1.0, 2.0]
[start]
time = 0
[[beacon]]
position = 1.0
type = 0
name = "b"
[[action]]
time = 10
brake = 1
[[action]]
position = 2.0
brake = 0
[[action]]
speed_reaches = 1.0
brake = 1
[[expect]]
time = 0
brake = 0
[[expect]]
position = 0.0
brake = 0
[[expect]]
after = "b"
brake = 0
[[expect]]
speed_reaches = 0.0
speed = 0.0
[[expect]]
from = 0
until = 32
panel = { 0 = 1 }
[end]
time = 1000
[spec]
words = { 4 = 1 }
[state]
words = { 16 = "speed" }
[cab]
name = "c"
[cab.panel.0]
name = "lamp"
kind = "lamp"
[cab.panel.1]
name = "number"
kind = "number"
[cab.panel.2]
name = "dial"
kind = "dial"
min = 0.0
max = 1.0
[cab.panel.3]
name = "switch"
kind = "switch"
[cab.panel.4]
name = "digit"
kind = "digit"
[cab.sound.0]
name = "sound"
[cab.notches]
brake = ["N", "B1", "B2", "EB"]
)";

TEST(ScenarioChapter, GivesEveryKeyTheReaderAsksForInTheSectionOnItsTable) {
    AskedKeys asked;
    parseScenario(everything, "everything.toml", &asked);
    ASSERT_FALSE(asked.empty());
    const auto all = sections();
    for (const auto& [table, key] : asked) {
        const auto section = all.find(sectionOf(table));
        ASSERT_NE(section, all.end())
            << "no section on " << table << ", '" << sectionOf(table) << "'";
        if (all.count("`[" + key + "]`") || all.count("`[[" + key + "]]`") ||
            all.count("`[" + key + ".N]`")) {
            continue;  // a table, in a section of its own
        }
        EXPECT_TRUE(hasRow(section->second, key)) << table << " " << key;
    }
    // Every table of the file is asked for, so none goes unsaid.
    for (const char* table :
         {"[host]", "[vehicle]", "[start]", "[[beacon]]", "[[action]]", "[[expect]]", "[end]",
          "[spec]", "[state]", "[cab]", "[cab.panel.2]", "[cab.sound.0]", "[notches]"}) {
        EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](const auto& a) {
            return a.first == table;
        })) << table;
    }
}

// The chapter's TOML blocks, in order.
std::vector<std::string> examples() {
    std::vector<std::string> out;
    std::string* block = nullptr;
    for (const std::string& line : chapter()) {
        if (block == nullptr && line == "```toml") {
            block = &out.emplace_back();
        } else if (block != nullptr && line == "```") {
            block = nullptr;
        } else if (block != nullptr) {
            *block += line + "\n";
        }
    }
    return out;
}

// A table of a TOML text, from its heading to the next.
std::string tableIn(const std::string& text, const std::string& heading) {
    std::istringstream in(text);
    std::string out;
    bool on = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') on = line == heading;
        if (on) out += line + "\n";
    }
    return out;
}

// Each example reads: the first is a whole scenario, which meets its
// expectations with our ATS; each other, a piece of one, reads with the
// first one's [vehicle] and [end] where it has none; a cab description
// file, as one.
TEST(ScenarioChapter, EveryExampleReads) {
    const std::vector<std::string> blocks = examples();
    ASSERT_GE(blocks.size(), 10u);
    const std::string& whole = blocks.front();
    const Scenario first = parseScenario(whole, "first.toml");
    RunListener quiet;
    const RunResult result = runScenario(first, *makeBuiltInPlugin(), quiet);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.expectationsChecked, static_cast<int>(first.expectations.size()));
    const std::string vehicle = tableIn(whole, "[vehicle]");
    const std::string end = tableIn(whole, "[end]");
    ASSERT_FALSE(vehicle.empty());
    ASSERT_FALSE(end.empty());
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const std::string& b = blocks[i];
        try {
            if (b.rfind("# A cab description file\n", 0) == 0) {
                parseCab(b, "example.cab.toml");
                continue;
            }
            std::string text = b;
            if (tableIn(b, "[vehicle]").empty()) text += "\n" + vehicle;
            if (tableIn(b, "[end]").empty()) text += "\n" + end;
            parseScenario(text, "example.toml");
        } catch (const InputError& e) {
            ADD_FAILURE() << "example " << i + 1 << ": " << e.what() << "\n" << b;
        }
    }
}

}  // namespace
}  // namespace simhost
