// simhost test: which files a suite takes, the order and words of its lines,
// its exit status, and the JUnit report, through the whole command line.
#include "simhost/suite/suite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "simhost/cli/cli.h"
#include "simhost/run/run.h"
#include "simhost/text/utf8.h"
#include "tests/simhost/command_line.h"
#include "tests/simhost/scenario_text.h"
#include "tests/support/files.h"

namespace simhost {
namespace {

using test::CommandLine;
using Status = FileVerdict::Status;

// Text joined by appending (GCC 12 warns falsely on long chains of +).
template <class... Parts>
std::string join(const Parts&... parts) {
    std::string out;
    (out.append(parts), ...);
    return out;
}

// A made-up verdict, for the suites whose files are not run.
FileVerdict verdict(Status status, std::string message = "", int line = 0,
                    std::string plugin = "") {
    FileVerdict v;
    v.status = status;
    v.message = std::move(message);
    v.line = line;
    v.plugin = std::move(plugin);
    return v;
}

SuiteOptions jobs(int n) {
    SuiteOptions o;
    o.jobs = n;
    return o;
}

const std::string builtIn = " (built-in plug-in)";
// What a suite says first, and last, of the files that test the built-in
// plug-in because they name none: n of the `of` files run.
std::string startNote(int n, int of) {
    return join("NOTE: ", std::to_string(n), " of the ", std::to_string(of),
                of == 1 ? " file names" : " files name",
                " no plug-in and test simhost's BUILT-IN ATS plug-in, not a DLL of yours; give "
                "--plugin YOUR.dll (or plugin = \"...\" in a scenario) to test your own\n");
}
std::string endNote(int n, int of) {
    return join("NOTE: ", std::to_string(n), " of the ", std::to_string(of),
                of == 1 ? " file names" : " files name",
                " no plug-in and test simhost's BUILT-IN ATS plug-in, not a DLL of yours\n");
}
const std::string passing = test::vehicle + "[end]\ntime = 1000\n";
const std::string failing = test::vehicle +
                            "[end]\ntime = 1000\n"
                            "[[expect]]\ntime = 500\nbrake = 9\n";

TEST(SuiteFiles, FolderGivesScenariosAndRecordingsByContentInPathOrderFilesAsGiven) {
    CommandLine t("simhost-suite-files-");
    t.file("b.toml", passing);
    t.file("a.toml", passing);
    std::filesystem::create_directories(t.path("sub"));
    t.file("sub/drive.txt", "ats-recording 2 panel=16 sound=8\n");
    t.file("sub/notes.txt", "not a recording\n");
    t.file("sub/marked.rec",
           "\xEF\xBB\xBF"
           "ats-recording 1\n");
    t.file("readme.md", "# nothing to run\n");
    const std::string given = t.file("given.anything", "whatever it holds\n");

    const std::vector<SuiteFile> files = findSuiteFiles({t.path(""), given});
    const std::vector<SuiteFile> expected = {{t.path("a.toml"), false},
                                             {t.path("b.toml"), false},
                                             {t.path("sub/drive.txt"), true},
                                             {t.path("sub/marked.rec"), true},
                                             {given, true}};
    EXPECT_EQ(files, expected);
    EXPECT_THROW(findSuiteFiles({t.path("missing")}), std::runtime_error);
}

// A suite of made-up verdicts: the lines keep the files' order whatever order
// the threads finish in, and the worst verdict sets the exit status.
TEST(Suite, LinesInFileOrderAndTheWorstVerdictIsTheExitStatus) {
    struct Case {
        std::vector<Status> verdicts;
        int status;
        const char* summary;
    };
    const Case cases[] = {
        {{Status::Passed, Status::Passed}, 0, "--- 2 passed, 0 failed\n"},
        {{Status::Passed, Status::Failed, Status::Passed}, 1, "--- 2 passed, 1 failed\n"},
        {{Status::Unusable, Status::Failed}, 2, "--- 0 passed, 1 failed, 1 could not be used\n"},
    };
    for (const Case& c : cases) {
        std::vector<SuiteFile> files;
        for (std::size_t i = 0; i < c.verdicts.size(); ++i)
            files.push_back({join("f", std::to_string(i), ".toml"), false});
        const auto runOne = [&](const SuiteFile& f) {
            const std::size_t i = static_cast<std::size_t>(f.path[1] - '0');
            // The first file finishes last.
            if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (c.verdicts[i] == Status::Unusable) throw std::runtime_error("f0.toml: broken");
            return verdict(c.verdicts[i], c.verdicts[i] == Status::Failed ? "no good" : "", 7);
        };
        std::ostringstream out;
        EXPECT_EQ(runSuite(files, jobs(4), runOne, out), c.status);
        std::string expected;
        for (std::size_t i = 0; i < c.verdicts.size(); ++i) {
            const std::string name = join("f", std::to_string(i), ".toml");
            switch (c.verdicts[i]) {
                case Status::Passed:
                    expected += join("passed    ", name, "\n");
                    break;
                case Status::Failed:
                    expected += join("FAILED    ", name, ":7: no good\n");
                    break;
                case Status::Unusable:
                    expected += join("UNUSABLE  ", name, ": broken\n");
                    break;
                case Status::Skipped:
                    ADD_FAILURE() << "a suite skips nothing";
                    break;
            }
        }
        EXPECT_EQ(out.str(), join(expected, c.summary));
    }
}

// Each file's line names the plug-in its verdict names, and the summary every
// plug-in that ran, in the order of the files; a file read too little to
// name one has none on its line.
TEST(Suite, EachLineAndTheSummaryNameThePluginsThatRan) {
    struct Case {
        std::vector<std::string> plugins;  // a file's each
        std::string lines;
    };
    const Case cases[] = {
        {{"a.dll", "a.dll"},
         "passed    f0.toml (a.dll)\npassed    f1.toml (a.dll)\n--- 2 passed, 0 failed (a.dll)\n"},
        {{"built-in plug-in", "a.dll", "", "b dir/b.dll", "a.dll"},
         "passed    f0.toml (built-in plug-in)\npassed    f1.toml (a.dll)\npassed    f2.toml\n"
         "passed    f3.toml (b dir/b.dll)\npassed    f4.toml (a.dll)\n"
         "--- 5 passed, 0 failed (built-in plug-in, a.dll and b dir/b.dll)\n" +
             endNote(1, 5)},
        {{""}, "passed    f0.toml\n--- 1 passed, 0 failed\n"},
    };
    for (const Case& c : cases) {
        std::vector<SuiteFile> files;
        for (std::size_t i = 0; i < c.plugins.size(); ++i)
            files.push_back({join("f", std::to_string(i), ".toml"), false});
        const auto runOne = [&](const SuiteFile& f) {
            return verdict(Status::Passed, "", 0,
                           c.plugins[static_cast<std::size_t>(f.path[1] - '0')]);
        };
        std::ostringstream out;
        EXPECT_EQ(runSuite(files, jobs(2), runOne, out), 0);
        EXPECT_EQ(out.str(), c.lines);
    }
}

// A suite of no files cannot pass: there was nothing to run. A shard of none
// passes, and says so: a CI matrix may have more shards than the suite has
// files.
TEST(Suite, NoFilesCannotPassButAShardOfNonePassesAndSaysSo) {
    const auto runOne = [](const SuiteFile&) { return FileVerdict{}; };
    std::ostringstream out;
    EXPECT_THROW(runSuite({}, jobs(1), runOne, out), std::runtime_error);
    SuiteOptions shard;
    shard.shard = Shard{3, 5};
    shard.found = 2;
    EXPECT_EQ(runSuite({}, shard, runOne, out), 0);
    EXPECT_EQ(out.str(),
              "--- 0 passed, 0 failed\n"
              "  shard 3 of 5: none of the 2 files found (more shards than files), which passes\n");
}

// Every K/N with 1 <= K <= N is a shard; anything else is refused with the
// text and what a shard is.
TEST(SuiteShard, KOfNFromOneToNAndNothingElse) {
    EXPECT_EQ(parseShard("1/1"), (Shard{1, 1}));
    EXPECT_EQ(parseShard("2/3"), (Shard{2, 3}));
    EXPECT_EQ(parseShard("3/3"), (Shard{3, 3}));
    EXPECT_EQ(parseShard("12/40"), (Shard{12, 40}));
    struct Bad {
        const char* text;
        const char* says;
    };
    const Bad bad[] = {
        {"0/3", "--shard 0/3: K must be from 1 to N, 3 here"},
        {"4/3", "--shard 4/3: K must be from 1 to N, 3 here"},
        {"1/0", "--shard 1/0: N, the number of shards, must be 1 or more"},
        {"x", "--shard x: not a shard; give K/N"},
        {"3", "--shard 3: not a shard"},
        {"1/", "--shard 1/: not a shard"},
        {"/3", "--shard /3: not a shard"},
        {"-1/3", "--shard -1/3: not a shard"},
        {"+1/3", "--shard +1/3: not a shard"},
        {"1/3/4", "--shard 1/3/4: not a shard"},
        {" 1/3", "--shard  1/3: not a shard"},
        {"1/99999999999", "--shard 1/99999999999: not a shard"},
        {"", "--shard : not a shard"},
    };
    for (const Bad& b : bad) {
        try {
            parseShard(b.text);
            ADD_FAILURE() << b.text << " was taken for a shard";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(b.says, 0), 0u) << e.what();
        }
    }
}

// The shards of a suite take every file once, each by its position in the
// files found, so a file stays in its shard whatever runs the others.
TEST(SuiteShard, EveryFileInExactlyOneShardByItsPosition) {
    std::vector<SuiteFile> found;
    for (int i = 0; i < 7; ++i) found.push_back({join("f", std::to_string(i), ".toml"), false});
    const std::vector<SuiteFile> second = shardOf(found, {2, 3});
    EXPECT_EQ(second, (std::vector<SuiteFile>{found[1], found[4]}));
    for (const int count : {1, 2, 3, 7, 9}) {
        std::vector<int> taken(found.size(), 0);
        for (int index = 1; index <= count; ++index) {
            for (const SuiteFile& f : shardOf(found, {index, count})) {
                const auto i = static_cast<std::size_t>(f.path[1] - '0');
                ++taken[i];
                EXPECT_EQ(static_cast<int>(i) % count, index - 1) << f.path << " of " << count;
            }
        }
        EXPECT_EQ(taken, std::vector<int>(found.size(), 1)) << count << " shards";
    }
}

TEST(JUnitReport, OneCaseAFileWithFailuresAndErrorsEscaped) {
    const std::vector<SuiteFile> files = {
        {"ok.toml", false}, {"bad <&>.toml", false}, {"drive.txt", true}};
    std::vector<FileVerdict> verdicts = {
        verdict(Status::Passed),
        verdict(Status::Failed, "bad <&>.toml:4: brake is 0, expected \"9\"", 4),
        verdict(Status::Unusable, "drive.txt:1: not a recording\x01", 1)};
    verdicts[0].seconds = 0.25;
    verdicts[1].seconds = 0.5;
    std::ostringstream out;
    writeJUnit(out, files, verdicts);
    const std::string xml = out.str();
    EXPECT_NE(xml.find("<testsuite name=\"simhost\" tests=\"3\" failures=\"1\" errors=\"1\" "
                       "time=\"0.750\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<testcase classname=\"scenario\" name=\"ok.toml\" file=\"ok.toml\" "
                       "time=\"0.250\"/>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("name=\"bad &lt;&amp;&gt;.toml\" file=\"bad &lt;&amp;&gt;.toml\" "
                       "line=\"4\" time=\"0.500\">\n      <failure type=\"failed\" "
                       "message=\"bad &lt;&amp;&gt;.toml:4: brake is 0, expected &quot;9&quot;\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<testcase classname=\"replay\" name=\"drive.txt\" file=\"drive.txt\" "
                       "line=\"1\" time=\"0.000\">\n      <error type=\"unusable\" "
                       "message=\"drive.txt:1: not a recording?\">"),
              std::string::npos)
        << xml;
}

// Each plug-in's files in a test suite named after it, which names it again
// as its property: a CI service shows which plug-in a case ran with. The
// files read too little to name one are in a suite of their own.
TEST(JUnitReport, ATestSuiteForEachPluginThatRan) {
    const std::vector<SuiteFile> files = {
        {"a.toml", false}, {"b.toml", false}, {"c.toml", false}, {"d.rec", true}};
    const std::vector<FileVerdict> verdicts = {
        verdict(Status::Passed, "", 0, "my <ats>.dll"),
        verdict(Status::Unusable, "b.toml:1: unknown key"),
        verdict(Status::Failed, "c.toml:3: no good", 3, "built-in plug-in"),
        verdict(Status::Passed, "", 0, "my <ats>.dll")};
    std::ostringstream out;
    writeJUnit(out, files, verdicts);
    const std::string xml = out.str();
    const std::string mine =
        "  <testsuite name=\"simhost (my &lt;ats&gt;.dll)\" tests=\"2\" failures=\"0\" "
        "errors=\"0\" time=\"0.000\">\n"
        "    <properties>\n      <property name=\"plugin\" value=\"my &lt;ats&gt;.dll\"/>\n"
        "    </properties>\n"
        "    <testcase classname=\"scenario\" name=\"a.toml\" file=\"a.toml\" time=\"0.000\"/>\n"
        "    <testcase classname=\"replay\" name=\"d.rec\" file=\"d.rec\" time=\"0.000\"/>\n"
        "  </testsuite>\n";
    const std::string unknown =
        "  <testsuite name=\"simhost\" tests=\"1\" failures=\"0\" errors=\"1\" "
        "time=\"0.000\">\n    <testcase classname=\"scenario\" name=\"b.toml\"";
    const std::string builtInSuite =
        "  <testsuite name=\"simhost (built-in plug-in)\" tests=\"1\" failures=\"1\" "
        "errors=\"0\" time=\"0.000\">\n    <properties>\n"
        "      <property name=\"plugin\" value=\"built-in plug-in\"/>\n    </properties>\n"
        "    <testcase classname=\"scenario\" name=\"c.toml\"";
    EXPECT_NE(xml.find("<testsuites name=\"simhost\" tests=\"4\" failures=\"1\" errors=\"1\" "
                       "time=\"0.000\">\n" +
                       mine + unknown),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find(builtInSuite), std::string::npos) << xml;
    EXPECT_LT(xml.find(unknown), xml.find(builtInSuite)) << xml;
}

// A case carries every failure of its file: one failure element, whose
// message is the first with how many more, and whose text is each on a line.
TEST(JUnitReport, ACaseCarriesEveryFailureOfItsFile) {
    FileVerdict v = verdict(Status::Failed, "s.toml:4: brake is 0, expected 9", 4);
    v.more = {"s.toml:7: panel 3 (ATS brake lamp) is 0, expected 1", "the run & more"};
    std::ostringstream out;
    writeJUnit(out, {{"s.toml", false}}, {v});
    const std::string xml = out.str();
    EXPECT_NE(xml.find("<failure type=\"failed\" message=\"s.toml:4: brake is 0, expected 9 (and 2 "
                       "more)\">s.toml:4: brake is 0, expected 9&#10;s.toml:7: panel 3 (ATS brake "
                       "lamp) is 0, expected 1&#10;s.toml: the run &amp; more</failure>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("<failure", xml.find("<failure") + 1), std::string::npos) << xml;
}

// A file that cannot be used for several mistakes has the first on its line
// and the others under it, indented; with -q (quiet) the lines of the files
// that passed are left out, and the summary still names every plug-in.
TEST(Suite, QuietLeavesOutThePassedAndEveryMistakeHasALine) {
    const std::vector<SuiteFile> files = {{"a.toml", false}, {"b.toml", false}};
    const auto runOne = [](const SuiteFile& f) {
        return f.path == "a.toml"
                   ? verdict(Status::Passed, "", 0, "a.dll")
                   : verdict(Status::Unusable, "b.toml:3: one\nb.toml:5: two\nand 2 more mistakes",
                             3, "b.dll");
    };
    const std::string unusable =
        "UNUSABLE  b.toml:3: one (b.dll)\n          b.toml:5: two\n          and 2 more mistakes\n"
        "--- 1 passed, 0 failed, 1 could not be used (a.dll and b.dll)\n";
    struct Case {
        bool quiet;
        std::string lines;
    };
    const Case cases[] = {
        {false, "passed    a.toml (a.dll)\n" + unusable},
        {true, unusable},
    };
    for (const Case& c : cases) {
        SuiteOptions o = jobs(2);
        o.quiet = c.quiet;
        std::ostringstream out;
        EXPECT_EQ(runSuite(files, o, runOne, out), 2);
        EXPECT_EQ(out.str(), c.lines) << c.quiet;
    }
}

// The command whole: real scenarios and a recording, run in parallel.
TEST(SuiteCommand, RunsScenariosAndReplaysWithTheirVerdictsAndReport) {
    CommandLine t("simhost-suite-command-");
    const std::string good = t.file("good.toml", passing);
    const std::string bad = t.file("bad.toml", failing);
    ASSERT_EQ(t.run({good, "-q", "--record", t.path("good.rec")}).status, 0);
    const test::Outcome quiet = t.run({"test", good, bad, "-q"});
    EXPECT_EQ(quiet.status, 1) << quiet.err;
    EXPECT_EQ(quiet.out.find("passed    "), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find("FAILED    " + bad), std::string::npos) << quiet.out;
    const test::Outcome all = t.run({"test", good, t.path("good.rec"), "-j", "2"});
    EXPECT_EQ(all.status, 0) << all.out << all.err;
    EXPECT_EQ(all.out,
              join(startNote(2, 2), "passed    ", good, builtIn, "\npassed    ", t.path("good.rec"),
                   builtIn, "\n--- 2 passed, 0 failed", builtIn, "\n", endNote(2, 2)));

    const test::Outcome one = t.run({"test", good, bad, "--junit", t.path("report.xml")});
    EXPECT_EQ(one.status, 1) << one.out << one.err;
    EXPECT_NE(
        one.out.find(join("FAILED    ", bad, ":9: at 00:00:00.512, 0.0 m: brake is 0, expected 9",
                          builtIn, "\n")),
        std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find(join("--- 1 passed, 1 failed", builtIn, "\n  JUnit report written to ")),
              std::string::npos)
        << one.out;
    EXPECT_TRUE(std::filesystem::exists(t.path("report.xml")));

    const std::string broken = t.file("broken.toml", "[vehicle\n");
    EXPECT_EQ(t.run({"test", good, broken}).status, 2);
    EXPECT_EQ(t.run({"test", t.path("nothing-here")}).status, 2);
    EXPECT_EQ(t.run({"test"}).status, 2);
}

// Interrupted (Ctrl-C) after its first file, a suite runs no other: each
// file not begun is reported as not run, and the exit status is a Ctrl-C's.
// The stop is for the whole process, so the suite runs in a child of its own.
TEST(SuiteDeathTest, InterruptedAfterItsFirstFileReportsTheRestAsNotRunAndExits130) {
    const auto interruptedSuite = [] {
        const std::vector<SuiteFile> files = {
            {"f0.toml", false}, {"f1.toml", false}, {"f2.rec", true}};
        const auto runOne = [](const SuiteFile& f) {
            if (f.path == "f0.toml") requestStop();
            return verdict(Status::Passed);
        };
        std::ostringstream out;
        const int status = runSuite(files, jobs(1), runOne, out);
        std::fputs(out.str().c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(status);
    };
    EXPECT_EXIT(interruptedSuite(), ::testing::ExitedWithCode(interruptedStatus),
                "^passed    f0\\.toml\n"
                "UNUSABLE  f1\\.toml: not run: the suite was interrupted\n"
                "UNUSABLE  f2\\.rec: not run: the suite was interrupted\n"
                "--- 1 passed, 0 failed, 2 could not be used\n$");
}

// A recording that fails in a suite fails with the sentence its replay ends
// on, at the line it names: a divergence with its frame and clock, a cut
// line, as `simhost replay` says them.
TEST(SuiteCommand, ARecordingFailsWithItsReplaysSentenceAndLine) {
    CommandLine t("simhost-suite-recordings-");
    const std::string scenario = t.file("drive.toml", passing);
    ASSERT_EQ(t.run({scenario, "-q", "--record", t.path("drive.rec")}).status, 0);
    std::ifstream in(t.path("drive.rec"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The 20th Elapse, and its line in the file.
    std::size_t at = 0;
    for (int elapses = 0; at < lines.size(); ++at) {
        if (lines[at].rfind("Elapse ", 0) == 0 && ++elapses == 20) break;
    }
    ASSERT_LT(at, lines.size());
    const std::string line = std::to_string(at + 1);
    std::string diverged, cut;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        diverged += lines[i] + (i == at ? " brake=3\n" : "\n");
        if (i < at) cut += lines[i] + "\n";
    }
    cut += lines[at].substr(0, 8);
    struct Case {
        std::string file;
        std::string text;
        std::string says;
    };
    const Case cases[] = {
        {"diverged.rec", diverged,
         join(":", line, ": diverged on line ", line,
              ", frame 19, clock 00:00:00.304: brake: "
              "recorded 3, replayed 0",
              builtIn, "\n")},
        {"cut.rec", cut,
         join(":", line, ": the recording ends in the middle of line ", line, builtIn, "\n")},
    };
    for (const Case& c : cases) {
        const std::string path = t.file(c.file, c.text);
        const test::Outcome o = t.run({"test", path});
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_EQ(o.out, join(startNote(1, 1), "FAILED    ", path, c.says, "--- 0 passed, 1 failed",
                              builtIn, "\n", endNote(1, 1)));
    }
}

// Each file's line names the plug-in it ran with: the one its scenario names,
// from the scenario's folder, else the built-in one; --plugin overrides both
// for every file. The summary names each that ran.
TEST(SuiteCommand, EachLineNamesThePluginItRanWith) {
    CommandLine t("simhost-suite-plugins-");
    std::filesystem::create_directories(t.path("dlls"));
    const std::string own = t.path("dlls/not_a.dll");
    t.file("dlls/not_a.dll", "a text file, not a DLL\n");
    const std::string other = t.file("other.dll", "not a DLL either\n");
    const std::string named = t.file("named.toml", "plugin = \"dlls/not_a.dll\"\n" + passing);
    const std::string plain = t.file("plain.toml", passing);
    // Read too little to name a plug-in: only --plugin's is named.
    const std::string broken = t.file("broken.toml", "plugin = 1\n" + passing);
    const std::string unread = join("UNUSABLE  ", broken,
                                    ":1: 'plugin' in the file must be the "
                                    "plug-in DLL's path as text, as in plugin = \"my_ats.dll\"");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"test", named, plain, broken},
         join(startNote(1, 3), "UNUSABLE  ", named, ": ", own,
              ": not a DLL file (no Windows executable header) (", own, ")\npassed    ", plain,
              builtIn, "\n", unread, "\n--- 1 passed, 0 failed, 2 could not be used (", own,
              " and built-in plug-in)\n", endNote(1, 3))},
        {{"test", named, plain, broken, "--plugin", other},
         join("UNUSABLE  ", named, ": ", other, ": not a DLL file (no Windows executable header) (",
              other, ")\nUNUSABLE  ", plain, ": ", other,
              ": not a DLL file (no Windows executable header) (", other, ")\n", unread, " (",
              other, ")\n--- 0 passed, 0 failed, 3 could not be used (", other, ")\n")},
    };
    for (const Case& c : cases) {
        const test::Outcome o = t.run(c.args);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(o.out, c.out);
    }
}

// A recording replays into the plug-in its header names, found from the
// recording's folder, and names it; one whose plug-in is not found says so
// on its line; without a header, or with the built-in plug-in's, it tests
// the built-in plug-in, and the notes count it.
TEST(SuiteCommand, ARecordingReplaysIntoThePluginItsHeaderNames) {
    CommandLine t("simhost-suite-headers-");
    std::filesystem::create_directories(t.path("dlls"));
    const std::string own = t.path("dlls/not_a.dll");
    t.file("dlls/not_a.dll", "a text file, not a DLL\n");
    const std::string calls = "Load\nDispose\n";
    const std::string first = "ats-recording 2 panel=16 sound=8\n";
    const std::string named =
        t.file("named.rec", first + "# plugin: dlls/not_a.dll\n# edition: 32-bit DLL\n" + calls);
    const std::string missing =
        t.file("missing.rec", first + "# plugin: gone.dll\n# edition: 64-bit DLL\n" + calls);
    const std::string ours = t.file(
        "ours.rec", first + "# plugin: built-in plug-in\n# edition: built into simhost\n" + calls);
    const std::string plain = t.file("plain.rec", first + calls);
    const test::Outcome o = t.run({"test", named, missing, ours, plain});
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(
        o.out,
        join(startNote(2, 4), "UNUSABLE  ", named, ": ", own,
             ": not a DLL file (no Windows executable header) (", own, ")\nUNUSABLE  ", missing,
             ": recorded from gone.dll (64-bit DLL), which is not found beside the "
             "recording nor from here; give it with --plugin DLL (gone.dll)\npassed    ",
             ours, builtIn, "\npassed    ", plain, builtIn,
             "\n--- 2 passed, 0 failed, 2 could not be used (", own,
             ", gone.dll and built-in plug-in)\n", endNote(2, 4)));
}

// A plug-in file that is not there is one error, before any file runs, not a
// line for each file that would drive it.
TEST(SuiteCommand, AMissingPluginIsOneErrorBeforeAnythingRuns) {
    CommandLine t("simhost-suite-missing-plugin-");
    const std::string a = t.file("a.toml", "plugin = \"gone.dll\"\n" + passing);
    const std::string b = t.file("b.toml", "plugin = \"gone.dll\"\n" + passing);
    const std::string c = t.file("c.toml", "plugin = \"lost.dll\"\n" + passing);
    const std::string plain = t.file("plain.toml", passing);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"test", plain, t.path(""), "--plugin", t.path("nowhere.dll")},
         join("simhost: ", t.path("nowhere.dll"),
              ": no such file; --plugin names it as the plug-in of every file\n")},
        {{"test", a, b, plain},
         join("simhost: ", t.path("gone.dll"), ": no such file; ", a,
              " and 1 other scenario name it as their plug-in\n")},
        {{"test", a, c},
         join("simhost: ", t.path("gone.dll"), ": no such file; ", a,
              " names it as its plug-in (and 1 other plug-in that scenarios name is missing "
              "too)\n")},
    };
    for (const Case& k : cases) {
        const test::Outcome o = t.run(k.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, k.err);
        EXPECT_EQ(o.out, "");
    }
}

// A folder with nothing to run is named in the error, as are several.
TEST(SuiteCommand, FoldersWithNothingToRunAreNamedInTheError) {
    CommandLine t("simhost-suite-empty-");
    std::filesystem::create_directories(t.path("empty/deeper"));
    std::filesystem::create_directories(t.path("other"));
    t.file("empty/deeper/notes.txt", "nothing to run\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"test", t.path("empty")},
         join("simhost: ", t.path("empty"),
              ": no scenarios (*.toml) or recordings in this folder or below\n")},
        {{"test", t.path("empty"), t.path("other")},
         join("simhost: ", t.path("empty"), " and ", t.path("other"),
              ": no scenarios (*.toml) or recordings in these folders or below\n")},
    };
    for (const Case& c : cases) {
        const test::Outcome o = t.run(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, c.err);
    }
}

// --shard K/N runs every N-th file found from the K-th, and the summary says
// which shard and how many files of how many; a shard past the last file
// passes with a report of no cases.
TEST(SuiteCommand, AShardRunsItsFilesAndTheSummarySaysWhich) {
    CommandLine t("simhost-suite-shard-");
    std::filesystem::create_directories(t.path("suite"));
    for (int i = 0; i < 5; ++i) t.file(join("suite/f", std::to_string(i), ".toml"), passing);
    const std::string report = t.path("report.xml");
    const test::Outcome second =
        t.run({"test", t.path("suite"), "--shard", "2/3", "--junit", report});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out,
              join(startNote(2, 2), "passed    ", t.path("suite/f1.toml"), builtIn, "\npassed    ",
                   t.path("suite/f4.toml"), builtIn, "\n--- 2 passed, 0 failed", builtIn,
                   "\n  shard 2 of 3: 2 of the 5 files found\n  JUnit report written to ", report,
                   "\n", endNote(2, 2)));

    const test::Outcome none =
        t.run({"test", t.path("suite"), "--shard", "7/9", "--junit", report});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out,
              join("--- 0 passed, 0 failed\n  shard 7 of 9: none of the 5 files found (more shards "
                   "than files), which passes\n  JUnit report written to ",
                   report, "\n"));
    const std::string xml = test_support::readFile(report);
    EXPECT_NE(xml.find("<testsuite name=\"simhost\" tests=\"0\""), std::string::npos) << xml;
}

// The report carries every expectation a scenario fails, not only the first.
TEST(SuiteCommand, TheReportCarriesEveryFailureOfAScenario) {
    CommandLine t("simhost-suite-failures-");
    const std::string bad = t.file("bad.toml", failing + "[[expect]]\ntime = 600\npower = 1\n");
    const std::string report = t.path("report.xml");
    const test::Outcome o = t.run({"test", bad, "--junit", report});
    EXPECT_EQ(o.status, 1) << o.err;
    const std::string xml = test_support::readFile(report);
    EXPECT_NE(xml.find(join("message=\"", bad,
                            ":9: at 00:00:00.512, 0.0 m: brake is 0, expected 9 (and 1 more)\">",
                            bad, ":9: at 00:00:00.512, 0.0 m: brake is 0, expected 9&#10;", bad,
                            ":12: at 00:00:00.608, 0.0 m: power is 0, expected 1</failure>")),
              std::string::npos)
        << xml;
}

// A failed file's case names its page on its failure's last line and as an
// attachment; a passed file's names none.
TEST(JUnitReport, AFailedCaseNamesItsCabPage) {
    FileVerdict v = verdict(Status::Failed, "s.toml:4: brake is 0, expected 9", 4);
    v.page = "pages/s.toml.html";
    FileVerdict good = verdict(Status::Passed, "", 0);
    good.page = "pages/g.toml.html";
    std::ostringstream out;
    writeJUnit(out, {{"s.toml", false}, {"g.toml", false}}, {v, good});
    const std::string xml = out.str();
    EXPECT_NE(
        xml.find("s.toml:4: brake is 0, expected 9&#10;cab page: pages/s.toml.html</failure>\n"
                 "      <system-out>[[ATTACHMENT|pages/s.toml.html]]</system-out>\n"
                 "    </testcase>"),
        std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("g.toml.html"), std::string::npos) << xml;
}

// A file's page under the folder at its path as given, with "/" between the
// names whichever the path had, its root left out and ".." as "up".
TEST(SuitePages, AFilesPageIsAtItsPathUnderTheFolder) {
    EXPECT_EQ(suitePagePath("pages", "scenarios/a.toml"), "pages/scenarios/a.toml.html");
    EXPECT_EQ(suitePagePath("pages/", "a.toml"), "pages/a.toml.html");
    EXPECT_EQ(suitePagePath("out/pages", "/abs/b.rec"), "out/pages/abs/b.rec.html");
    EXPECT_EQ(suitePagePath("p", "../x/./c.toml"), "p/up/x/c.toml.html");
}

// simhost test --pages: each file's page written, a failed one's named in
// the report, and the page marks the failure and opens at it.
TEST(SuiteCommand, PagesAreWrittenAndTheReportNamesAFailedFilesPage) {
    CommandLine t("simhost-suite-pages-");
    const std::string good = t.file("good.toml", passing);
    const std::string bad = t.file("bad.toml", failing);
    const std::string pages = t.path("pages");
    const std::string report = t.path("report.xml");
    const test::Outcome o = t.run({"test", good, bad, "--pages", pages, "--junit", report});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const std::string badPage = suitePagePath(pages, bad);
    ASSERT_TRUE(std::filesystem::exists(filePath(suitePagePath(pages, good))));
    ASSERT_TRUE(std::filesystem::exists(filePath(badPage)));
    const std::string xml = test_support::readFile(report);
    EXPECT_NE(xml.find("&#10;cab page: " + badPage + "</failure>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<system-out>[[ATTACHMENT|" + badPage + "]]</system-out>"),
              std::string::npos)
        << xml;
    const std::string html = test_support::readFile(badPage);
    EXPECT_NE(html.find("<ol id=\"failures\">"), std::string::npos);
    EXPECT_NE(html.find(":9: at 00:00:00.512, 0.0 m: brake is 0, expected 9"), std::string::npos);
    EXPECT_EQ(html.find("\"opensAt\":-1,"), std::string::npos);
}

// Paths read with either separator, and written into files with "/": a
// suite given a scenario as "sub\\bad.toml" runs it, and its report, its
// page's name and its page's heading name it as "sub/bad.toml".
TEST(SuitePaths, EitherSeparatorReadsAndTheFilesWrittenNameItWithSlashes) {
    EXPECT_EQ(slashedPath("a\\b/c.toml"), "a/b/c.toml");
#ifndef _WIN32
    EXPECT_EQ(filePath("a\\b.toml"), std::filesystem::path("a/b.toml"));
#endif
    CommandLine t("simhost-suite-slashes-");
    std::filesystem::create_directories(filePath(t.path("sub")));
    const std::string bad = t.file("sub/bad.toml", failing);
    const std::string given = t.path("sub") + "\\bad.toml";
    const std::string report = t.path("report.xml");
    const test::Outcome o = t.run({"test", given, "--junit", report, "--pages", t.path("pages")});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const std::string xml = test_support::readFile(report);
    EXPECT_NE(xml.find(join("name=\"", bad, "\" file=\"", bad, "\" line=\"9\"")), std::string::npos)
        << xml;
    EXPECT_NE(xml.find(join("message=\"", bad, ":9: ")), std::string::npos) << xml;
    EXPECT_NE(xml.find(join("cab page: ", suitePagePath(t.path("pages"), bad), "</failure>")),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find('\\'), std::string::npos) << xml;
    const std::string html = test_support::readFile(suitePagePath(t.path("pages"), bad));
    EXPECT_NE(html.find(join("<div id=\"sub\">", bad, ", ")), std::string::npos);
    EXPECT_NE(html.find(join("FAILED ", bad, ":9: ")), std::string::npos);
}

}  // namespace
}  // namespace simhost
