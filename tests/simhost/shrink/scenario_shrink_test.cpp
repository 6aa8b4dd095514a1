// simhost shrink on a scenario, through the command line, on the built-in
// ATS: forty actions cut down to the one that matters; a removal that would
// turn the failure into another refused; a passing scenario and a bad one;
// a Ctrl-C that keeps the smallest file found so far.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "simhost/cli/cli.h"
#include "simhost/run/run.h"
#include "simhost/scenario/scenario_file.h"
#include "tests/simhost/command_line.h"

namespace simhost {
namespace {

using test::CommandLine;

const std::string fortyActions = std::string(ATS_TEST_SHRINK) + "/forty_actions.toml";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> actionNames(const Scenario& s) {
    std::vector<std::string> names;
    for (const Action& a : s.actions) names.push_back(a.name);
    return names;
}

TEST(ShrinkScenario, FortyActionsComeDownToTheOneThatMatters) {
    const CommandLine t("simhost-shrink-");
    const std::string out = t.path("forty.shrunk.toml");
    const test::Outcome shrunk = t.run({"shrink", fortyActions, "-o", out, "-j", "4"});
    ASSERT_EQ(shrunk.status, 0) << shrunk.out << shrunk.err;
    EXPECT_NE(shrunk.out.find("shrink: wrote " + out + ": 1 action of 40, 0 beacons of 3"),
              std::string::npos)
        << shrunk.out;

    const Scenario result = loadScenario(out);
    EXPECT_EQ(actionNames(result), std::vector<std::string>{"power on"});
    EXPECT_TRUE(result.beacons.empty());
    ASSERT_EQ(result.expectations.size(), 1u);
    EXPECT_EQ(result.expectations[0].when, When::at(8 * 3600 * 1000 + 30000));

    const std::string text = readFile(out);
    EXPECT_EQ(text.rfind("# Shows, on the built-in ATS: power is 1, expected 0\n", 0), 0u) << text;
    EXPECT_NE(text.find("# Shrunk by simhost shrink from " + fortyActions +
                        ": 40 actions and 3 beacons then, 1 action and 0 beacons now.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("# Rerun it: simhost " + out + "\n"), std::string::npos) << text;

    // Run, it fails as the scenario did: the same expectation's words.
    const test::Outcome rerun = t.run({out});
    EXPECT_EQ(rerun.status, 1);
    EXPECT_NE(rerun.out.find(": at 08:00:30.000, "), std::string::npos) << rerun.out;
    EXPECT_NE(rerun.out.find("power is 1, expected 0"), std::string::npos) << rerun.out;
}

TEST(ShrinkScenario, TheResultIsTheSameForAnyNumberOfJobs) {
    const CommandLine t("simhost-shrink-");
    ASSERT_EQ(t.run({"shrink", "-q", fortyActions, "-o", t.path("one.toml"), "-j", "1"}).status, 0);
    ASSERT_EQ(t.run({"shrink", "-q", fortyActions, "-o", t.path("six.toml"), "-j", "6"}).status, 0);
    EXPECT_EQ(readFile(t.path("one.toml")).substr(readFile(t.path("one.toml")).find("\n\n")),
              readFile(t.path("six.toml")).substr(readFile(t.path("six.toml")).find("\n\n")));
}

const char* const vehicleAndStart = R"([vehicle]
service_notches = 8
ats_notch = 4
acceleration = [1.0, 1.8, 2.5, 3.0]
deceleration = [0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0]

[start]
time = "08:00:00"
)";

// Scenarios in which a removal would fail otherwise, and smaller: the shrink
// must keep what holds the failure as it was.
struct OtherFailure {
    const char* name;
    const char* rest;               // the scenario after its vehicle and start
    std::vector<std::string> kept;  // the actions the result keeps
    std::size_t beacons;            // the beacons it keeps
    const char* words;              // its run's failure
};

class ShrinkScenarioKeeps : public ::testing::TestWithParam<OtherFailure> {};

TEST_P(ShrinkScenarioKeeps, TheFailureFromBecomingAnother) {
    const OtherFailure& c = GetParam();
    const CommandLine t("simhost-shrink-");
    const std::string file = t.file("other.toml", std::string(vehicleAndStart) + c.rest);
    const std::string out = t.path("other.shrunk.toml");
    const test::Outcome shrunk = t.run({"shrink", "-q", file, "-o", out});
    ASSERT_EQ(shrunk.status, 0) << shrunk.out << shrunk.err;
    const Scenario result = loadScenario(out);
    EXPECT_EQ(actionNames(result), c.kept);
    EXPECT_EQ(result.beacons.size(), c.beacons);
    const test::Outcome rerun = t.run({out});
    EXPECT_EQ(rerun.status, 1);
    EXPECT_NE(rerun.out.find(c.words), std::string::npos) << rerun.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShrinkScenarioKeeps,
                         ::testing::Values(
                             // Without its beacon, or ending sooner, the expectation is never
                             // checked: a different miss.
                             OtherFailure{"TheBeaconItIsDueAfter",
                                          R"(
[[beacon]]
position = 30.0
type = 20
name = "marker"

[[action]]
time = "08:00:02"
power = 4
name = "power"

[end]
time = "08:00:40"

[[expect]]
after = "marker"
power = 0
)",
                                          {"power"},
                                          1,
                                          "power is 4, expected 0"},
                             // The brake is checked before the power: without the brake's
                             // action, the power's would miss instead.
                             OtherFailure{"TheCheckThatMissed",
                                          R"(
[[action]]
time = "08:00:17"
brake = 3
name = "brake"

[[action]]
time = "08:00:20"
power = 4
name = "power"

[end]
time = "08:00:35"

[[expect]]
time = "08:00:30"
brake = 0
power = 0
)",
                                          {"brake"},
                                          0,
                                          "brake is 1, expected 0"}),
                         [](const ::testing::TestParamInfo<OtherFailure>& info) {
                             return info.param.name;
                         });

TEST(ShrinkScenario, APassingScenarioIsExit1WithOneLine) {
    const CommandLine t("simhost-shrink-");
    const std::string file = t.file("passes.toml", std::string(vehicleAndStart) +
                                                       "\n[end]\ntime = \"08:00:05\"\n\n"
                                                       "[[expect]]\ntime = \"08:00:04\"\n"
                                                       "brake = 0\n");
    const test::Outcome shrunk = t.run({"shrink", file, "-o", t.path("out.toml")});
    EXPECT_EQ(shrunk.status, 1);
    EXPECT_EQ(shrunk.out, file + ": its run passes on the built-in ATS: nothing to shrink\n");
    EXPECT_FALSE(std::ifstream(t.path("out.toml")).good());
}

TEST(ShrinkScenario, ABadScenarioIsExit2WithItsFileAndLine) {
    const CommandLine t("simhost-shrink-");
    const std::string file = t.file("bad.toml", std::string(vehicleAndStart) + "speeed = 3.0\n");
    const test::Outcome shrunk = t.run({"shrink", file, "-o", t.path("out.toml")});
    EXPECT_EQ(shrunk.status, 2);
    EXPECT_NE(shrunk.err.find("simhost: " + file + ":9: unknown key 'speeed'"), std::string::npos)
        << shrunk.err;
    EXPECT_FALSE(std::ifstream(t.path("out.toml")).good());
}

// A stream that asks every run to stop (as a Ctrl-C does) on the first
// progress line that tells of parts removed.
class StopOnRemoval : public std::stringbuf {
  protected:
    int sync() override {
        const std::string text = str();
        const std::size_t from = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
        const std::string last = text.substr(from == std::string::npos ? 0 : from + 1);
        if (last.find(" parts left") != std::string::npos &&
            last.find(": 45 of 45 parts left") == std::string::npos)
            requestStop();
        return 0;
    }
};

// The stop is for the whole process: the shrink runs in a child of its own.
TEST(ShrinkScenarioDeathTest, CtrlCKeepsTheSmallestFileFoundSoFar) {
    const CommandLine t("simhost-shrink-");
    const std::string out = t.path("stopped.toml");
    const auto stoppedShrink = [&] {
        StopOnRemoval buffer;
        std::ostream progress(&buffer);
        std::ostringstream err;
        const std::vector<const char*> argv = {
            "simhost", "shrink", fortyActions.c_str(), "-o", out.c_str(), "-j", "2"};
        const int status =
            runCommandLine(static_cast<int>(argv.size()), argv.data(), progress, err, {"", "", ""});
        std::fputs(buffer.str().c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(status);
    };
    EXPECT_EXIT(stoppedShrink(), ::testing::ExitedWithCode(interruptedStatus),
                "shrink: wrote .*stopped.toml");
    const Scenario result = loadScenario(out);
    EXPECT_LT(result.actions.size() + result.beacons.size(), 43u);
    EXPECT_GT(result.actions.size(), 1u);  // stopped before the end
    EXPECT_NE(readFile(out).find("(stopped by Ctrl-C: the smallest found so far)"),
              std::string::npos);
    const test::Outcome rerun = t.run({out});
    EXPECT_EQ(rerun.status, 1);
    EXPECT_NE(rerun.out.find(": at 08:00:30.000, "), std::string::npos) << rerun.out;
    EXPECT_NE(rerun.out.find("power is 4, expected 0"), std::string::npos) << rerun.out;
}

}  // namespace
}  // namespace simhost
