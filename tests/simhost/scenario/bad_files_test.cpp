// The bad files of tests/simhost/bad, each with every mistake it has: one
// pass of a scenario or a cab description tells them all, each on a line of
// its own with its file and line, the first twenty and a count of the rest;
// and the command line gives each its own "simhost: " line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simhost/cab/cab_file.h"
#include "simhost/scenario/scenario_file.h"
#include "simhost/text/input_error.h"
#include "tests/simhost/command_line.h"

namespace simhost {
namespace {

const std::string bad = ATS_TEST_BAD;

// The file's path as its messages give it.
std::string at(const std::string& name) {
    return bad + "/" + name;
}

struct BadFile {
    const char* name;
    bool cab;                           // a cab description, else a scenario
    std::vector<std::string> mistakes;  // each a line, in the order told
};

// Every mistake each bad file has. A mistake in what others lean on (the
// vehicle's notches, the start's clock, a beacon or action that a name may
// mean, a panel entry's kind) is told once, not again in them.
std::vector<BadFile> badFiles() {
    const std::string four = at("four_mistakes.toml"), every = at("every_table.toml"),
                      cab = at("four_mistakes_cab.toml");
    const std::vector<std::string> cabMistakes = {
        cab +
            ":5: [panel.70]: '70' is not an entry of the panel array, from 0 to 63 "
            "(panel_entries = 64)",
        cab + ":12: 'colour' in [panel.3] must be \"#rrggbb\", such as \"#3ecf6e\"",
        cab + ":13: 'on' in [panel.3] must be an integer",
        cab + ":15: [sound.2] needs a 'name'",
    };
    std::vector<BadFile> files = {
        {"four_mistakes.toml",
         false,
         {four + ":6: 'ats_notch' in [vehicle] is 12, must be from 1 to 9",
          four + ":12: 'reverser' in [start] is 2, must be from -1 to 1",
          four + ":14: [[beacon]] needs a 'type'",
          four + ":20: 'horn' in [[action]] must be an integer"}},
        {"every_table.toml",
         false,
         {every + ":3: 'frame_ms' in the file is 0, must be from 1 to 1000",
          every + ":4: unknown key 'plguin' in the file (did you mean 'plugin'?); the keys there "
                  "are title, frame_ms, plugin, cab, host, vehicle, start, beacon, action, expect, "
                  "end, spec and state",
          every + ":7: 'panel_entries' in [host] is 0, must be from 1 to 4096",
          every + ":9: [vehicle] needs 'acceleration', km/h/s for each power notch",
          every + ":9: [vehicle] 'deceleration' must give km/h/s for each of the 8 service "
                  "notches",
          every + ":16: 'time' in [start] \"25:00\" is not a clock time H:MM:SS or HH:MM:SS, "
                  "with optional .f, .ff or .fff",
          every + ":17: 'speed' in [start] must be a number",
          every + ":24: beacon at 100.0 m comes before the one above it; list beacons by position",
          every + ":28: the name \"signal\" is given twice, first on line 19; each beacon and "
                  "action needs its own",
          every + ":33: [[action]] does nothing: give power, brake, reverser, key_down, key_up, "
                  "key, doors, horn",
          every + ":40: [[expect]] checks nothing: give brake, power, reverser, speed, panel or "
                  "sound",
          every + ":44: 'stopped' in [end] must be true or false",
          every + ":47: '3' in 'words' in [state] is not the offset of a word of VehicleState: 0, "
                  "4, 8, 12, 16, 20, 24, 28, 32 or 36"}},
        {"unknown_key.toml",
         false,
         {at("unknown_key.toml") +
          ":9: unknown key 'speeed' in [start] (did you mean 'speed'?); the keys there are time, "
          "position, speed, power, brake, reverser and doors"}},
        // A syntax error stops the reading: what follows it cannot be read.
        {"syntax.toml",
         false,
         {at("syntax.toml") + ":3: Error while parsing table header: expected ']', saw '\\n'"}},
        {"four_mistakes_cab.toml", true, cabMistakes},
    };
    // The scenario's own mistakes first, then those of the cab file it names.
    BadFile named{"cab_of_mistakes.toml",
                  false,
                  {at("cab_of_mistakes.toml") + ":11: 'speed' in [start] must be a number"}};
    named.mistakes.insert(named.mistakes.end(), cabMistakes.begin(), cabMistakes.end());
    files.push_back(named);
    // Twenty-five beacons without a type, on lines 8, 11, ...: the first
    // twenty are told, and how many more.
    BadFile many{"too_many.toml", false, {}};
    for (int i = 0; i < 20; ++i) {
        many.mistakes.push_back(at("too_many.toml") + ":" + std::to_string(8 + 3 * i) +
                                ": [[beacon]] needs a 'type'");
    }
    many.mistakes.push_back("and 5 more mistakes");
    files.push_back(many);
    return files;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type from = 0;
    for (;;) {
        const auto to = text.find('\n', from);
        lines.push_back(text.substr(from, to - from));
        if (to == std::string::npos) return lines;
        from = to + 1;
    }
}

TEST(BadFiles, EachTellsEveryMistakeInOnePass) {
    for (const BadFile& f : badFiles()) {
        std::string what;
        try {
            if (f.cab) {
                loadCab(at(f.name));
            } else {
                loadScenario(at(f.name));
            }
            ADD_FAILURE() << f.name << " was read without a mistake";
            continue;
        } catch (const InputError& e) {
            what = e.what();
        }
        EXPECT_EQ(linesOf(what), f.mistakes) << f.name;
    }
}

// The command line: each mistake on a "simhost: " line of its own on the
// error stream, and exit status 2; for a cab description through
// `simhost cab FILE`, for a scenario through a run.
TEST(BadFiles, TheCommandLineGivesEachMistakeALineAndExitStatusTwo) {
    const test::CommandLine t("simhost-bad-files-");
    for (const BadFile& f : badFiles()) {
        const test::Outcome o = f.cab ? t.run({"cab", at(f.name)}) : t.run({"-q", at(f.name)});
        EXPECT_EQ(o.status, 2) << f.name;
        std::string expected;
        for (const std::string& m : f.mistakes) expected += "simhost: " + m + "\n";
        EXPECT_EQ(o.err, expected) << f.name;
        EXPECT_EQ(o.out, "") << f.name;
    }
}

}  // namespace
}  // namespace simhost
