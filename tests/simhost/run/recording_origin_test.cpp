// What made a recording: a recorded run's header names the plug-in, its
// edition and the cab; a replay without --plugin or --cab uses those it
// names, found where simhost/recordings/origin.h says, or stops in one line
// naming the plug-in it cannot find; a recording without a header, or of the
// built-in plug-in, replays into the built-in plug-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recording/format.h"
#include "simhost/recordings/origin.h"
#include "simhost/recordings/recording.h"
#include "tests/simhost/command_line.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace simhost {
namespace {

namespace fs = std::filesystem;
using test::CommandLine;
using test::Outcome;
using test_support::readFile;

const std::string demo = std::string(ATS_TEST_SCENARIOS) + "/demo.toml";
const std::string atsCabFile = std::string(ATS_TEST_EXAMPLES) + "/ats.cab.toml";

// The header's lines of a recording's text: those between the first line and
// the first call.
std::vector<std::string> headerOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = text.find('\n') + 1;
    while (at < text.size() && text[at] == '#') {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at + 2, end - at - 2));
        at = end + 1;
    }
    return out;
}

// A recording of two calls with the header given.
std::string recordingWith(const std::vector<std::string>& header,
                          const std::string& calls = "Load\nDispose\n") {
    std::string text = "ats-recording 2 panel=16 sound=8\n";
    for (const std::string& line : header) text += "# " + line + "\n";
    return text + calls;
}

TEST(RecordingHeader, ARecordedRunNamesItsPluginEditionAndCab) {
    const CommandLine cli("simhost-origin-run-");
    fs::create_directories(cli.path("cabs"));
    fs::copy_file(atsCabFile, cli.path("cabs/ats.cab.toml"));
    const std::string scenarioWithCab =
        cli.file("own_cab.toml", "cab = \"cabs/ats.cab.toml\"\n" + readFile(demo));
    const std::string inlineCab =
        cli.file("inline_cab.toml", readFile(demo) + "\n[cab]\nname = \"mine\"\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> header;
    };
    const std::string builtIn = "plugin: built-in plug-in";
    const std::string edition = "edition: built into simhost";
    const Case cases[] = {
        {{demo}, {builtIn, edition}},
        // --cab's path as given, with '/' for a '\'.
        {{demo, "--cab", cli.path("cabs") + "\\ats.cab.toml"},
         {builtIn, edition, "cab: " + cli.path("cabs") + "/ats.cab.toml"}},
        // The scenario's own cab file, from its folder.
        {{scenarioWithCab}, {builtIn, edition, "cab: " + cli.path("cabs/ats.cab.toml")}},
        // A cab written into the scenario is no file to name.
        {{inlineCab}, {builtIn, edition}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--record", cli.path("run.rec")});
        const Outcome o = cli.run(args);
        EXPECT_EQ(o.status, 0) << o.err;
        const std::string text = readFile(cli.path("run.rec"));
        EXPECT_EQ(headerOf(text), c.header) << c.args.back();
        EXPECT_EQ(checkRecording(cli.path("run.rec")).header, c.header);
    }
}

// Where the plug-in and the cab that a header names are found, file by file.
TEST(RecordingOrigin, FoundWhereTheContractSays) {
    const test_support::TempFolder t("simhost-origin-found-");
    const fs::path rec = t / "recs" / "a.rec";
    const fs::path here = t / "here";
    fs::create_directories(here);
    fs::create_directories(rec.parent_path() / "dlls");
    const std::string absolute = (t / "elsewhere" / "abs.dll").string();
    fs::create_directories(t / "elsewhere");
    for (const fs::path& f :
         {rec.parent_path() / "dlls" / "in_dlls.dll", rec.parent_path() / "beside.dll",
          fs::path(absolute), here / "dlls" / "from_here.dll", rec.parent_path() / "cab.toml"}) {
        fs::create_directories(f.parent_path());
        test_support::writeFile(f, "x");
    }
    const std::string folder = rec.parent_path().string();
    struct Case {
        std::vector<std::string> header;
        bool builtIn;
        std::string found;  // the plug-in found, or empty
    };
    const Case cases[] = {
        {{}, true, ""},
        {{"a comment"}, true, ""},
        {{"plugin: built-in plug-in", "edition: built into simhost"}, true, ""},
        {{"plugin: dlls/in_dlls.dll", "edition: 32-bit DLL"}, false, folder + "/dlls/in_dlls.dll"},
        {{"plugin: dlls/beside.dll"}, false, folder + "/beside.dll"},
        {{"plugin: C:/sim/train/beside.dll", "edition: 64-bit DLL"}, false, folder + "/beside.dll"},
        {{"plugin: " + absolute}, false, absolute},
        {{"plugin: dlls/from_here.dll"}, false, "dlls/from_here.dll"},
        {{"plugin: dlls/nowhere.dll"}, false, ""},
    };
    // Relative to the working folder, between the recording's and beside it.
    const fs::path before = fs::current_path();
    fs::current_path(here);
    for (const Case& c : cases) {
        const RecordingOrigin o = findRecordingOrigin(rec.string(), c.header);
        EXPECT_EQ(o.builtIn, c.builtIn) << testing::PrintToString(c.header);
        EXPECT_EQ(o.plugin.found, c.found) << testing::PrintToString(c.header);
        EXPECT_EQ(o.cab.named, "");
    }
    const RecordingOrigin cab = findRecordingOrigin(rec.string(), {"cab: sub/cab.toml"});
    EXPECT_EQ(cab.cab.named, "sub/cab.toml");
    EXPECT_EQ(cab.cab.found, folder + "/cab.toml");
    EXPECT_EQ(findRecordingOrigin(rec.string(), {"cab: none.toml"}).cab.found, "");
    fs::current_path(before);
}

TEST(Replay, WithoutPluginStopsInOneLineWhenTheOneItNamesIsNotFound) {
    const CommandLine cli("simhost-origin-missing-");
    const std::string rec =
        cli.file("limiter.rec", recordingWith({"plugin: dlls/limiter.dll", "edition: 32-bit DLL"}));
    const Outcome o = cli.run({"replay", rec, "--csv", cli.path("replay.csv")});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "simhost: " + rec +
                         ": recorded from dlls/limiter.dll (32-bit DLL), which is not found "
                         "beside the recording nor from here; give it with --plugin DLL\n");
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(cli.path("replay.csv"))) << "nothing replayed";
}

TEST(Replay, WithoutPluginDrivesTheOneItNamesWhereFound) {
    const CommandLine cli("simhost-origin-found-");
    const std::string rec =
        cli.file("x.rec", recordingWith({"plugin: dlls/x.dll", "edition: 32-bit DLL"}));
    // Beside the recording: no DLL at all, so the replay stops at opening it.
    cli.file("x.dll", "not a DLL");
    const Outcome o = cli.run({"replay", rec});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "simhost: " + cli.path("x.dll") +
                         ": not a DLL file (no Windows executable header)\n");
    // --plugin goes first.
    const Outcome given = cli.run({"replay", "-q", rec, "--plugin", cli.path("y.dll")});
    EXPECT_EQ(given.status, 2);
    EXPECT_NE(given.err.find(cli.path("y.dll")), std::string::npos) << given.err;
}

TEST(Replay, ABuiltInHeaderOrNoneReplaysIntoTheBuiltInPluginAndTheLogSaysWhatMadeIt) {
    const CommandLine cli("simhost-origin-builtin-");
    const std::string calls = "Load\nGetPluginVersion -> 131072\nDispose\n";
    struct Case {
        std::vector<std::string> header;
        std::string told;  // the log's line of what made it, or none
    };
    const Case cases[] = {
        {{}, ""},
        {{"plugin: built-in plug-in", "edition: built into simhost"},
         "  recorded from built-in plug-in (built into simhost), version 131072\n"},
    };
    for (const Case& c : cases) {
        const std::string rec = cli.file("b.rec", recordingWith(c.header, calls));
        const Outcome o = cli.run({"replay", "-q", rec});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "=== replay of b.rec (" + rec + ")\n--- replay (built-in plug-in)\n" +
                             c.told +
                             "  3 of 3 calls and 0 of 0 frames replayed: every result and entry as "
                             "recorded\n");
    }
}

// The cab a header names names the entries of the replay's outputs, unless
// --cab gives another; one not found is said, and every entry goes by number.
TEST(Replay, WithoutCabUsesTheOneItNamesWhereFound) {
    const CommandLine cli("simhost-origin-cab-");
    const std::string run = cli.path("demo.rec");
    ASSERT_EQ(cli.run({"-q", demo, "--record", run}).status, 0);
    std::string cab = readFile(atsCabFile);
    const std::string lamp = "column = \"normal_lamp\"";
    ASSERT_NE(cab.find(lamp), std::string::npos);
    cab.replace(cab.find(lamp), lamp.size(), "column = \"own_lamp\"");
    cli.file("own.cab.toml", cab);
    const std::string text = readFile(run);
    const std::size_t load = text.find("\nLoad\n");
    const std::string rec =
        cli.file("named.rec", text.substr(0, load) + "\n# cab: own.cab.toml" + text.substr(load));
    struct Case {
        std::vector<std::string> args;
        std::string column;  // the CSV's name of panel 0
        std::string told;    // what the log says of the cab, or nothing
    };
    const Case cases[] = {
        {{}, "panel0_own_lamp", ""},
        {{"--cab", atsCabFile},
         "panel0_normal_lamp",
         "  the cab it names, own.cab.toml, is not used (--cab)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"replay", "-q", rec, "--csv", cli.path("r.csv")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = cli.run(args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(readFile(cli.path("r.csv")).find("," + c.column + ","), std::string::npos)
            << readFile(cli.path("r.csv")).substr(0, 200);
        EXPECT_NE(o.out.find("recorded from built-in plug-in (built into simhost), its version "
                             "not asked\n" +
                             c.told + "  4396 of 4396 calls"),
                  std::string::npos)
            << o.out;
    }
    fs::remove(cli.path("own.cab.toml"));
    const Outcome o = cli.run({"replay", "-q", rec});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("not asked\n  the cab it names, own.cab.toml, is not found\n"),
              std::string::npos)
        << o.out;
}

}  // namespace
}  // namespace simhost
