// simhost validate's saved findings, without a DLL: a check's name as a
// file's, the files' names numbered within a check, the saved file's header
// as a recording's reader reads it, and the files that are no saved finding,
// each refused on its line before any helper starts.
#include "simhost/validation/saved.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recording/reader.h"
#include "simhost/text/input_error.h"
#include "simhost/validation/checks.h"

namespace simhost::validation {
namespace {

namespace fs = std::filesystem;

// A slug holds at most 40 characters and ends on a whole word: the panel check stops at 39, since
// "-arrays" would make it 46. An apostrophe vanishes without splitting its word, while other
// punctuation separates, so 16.7 gives 16-7. A first word longer than 40 is cut inside, and a name
// with no letter or digit becomes "finding".
TEST(CheckSlug, IsTheCheckWordsInLowerCaseJoinedAndCutAtAWordsEnd) {
    const struct {
        const char* name;
        const char* slug;
    } cases[] = {
        {"raises no exception", "raises-no-exception"},
        {"writes nothing past the panel and sound arrays",
         "writes-nothing-past-the-panel-and-sound"},
        {"leaves its caller's state as it found it (floating-point modes, registers, folders, "
         "priority, exception handlers, console)",
         "leaves-its-callers-state-as-it-found-it"},
        {"takes less than a simulator's frame (16.7 ms) in every Elapse",
         "takes-less-than-a-simulators-frame-16-7"},
        {"Antidisestablishmentarianism and floccinaucinihilipilification",
         "antidisestablishmentarianism-and"},
        {"pneumonoultramicroscopicsilicovolcanoconiosis",
         "pneumonoultramicroscopicsilicovolcanocon"},
        {"?!", "finding"},
    };
    for (const auto& c : cases) EXPECT_EQ(checkSlug(c.name), c.slug) << c.name;
}

// Saved files take their names from the slug and are numbered only within a check, so two checks
// cut to the same slug could claim one file name. A new check whose first 40 characters match
// another's fails here.
TEST(CheckSlug, TellsEveryCheckFromEveryOther) {
    std::set<std::string> slugs;
    for (const CheckInfo& c : checks) {
        const std::string slug = checkSlug(nameOf(c));
        EXPECT_LE(slug.size(), 40u) << slug;
        // insert's second is false when the slug was already in the set.
        EXPECT_TRUE(slugs.insert(slug).second) << slug;
    }
}

// Builds a finding for the check at this index of the checks' table. With calls it carries a whole
// small recording; without, the calls stay empty and why gives the reason. The finding's text has
// quotes and a colon in it, which the saved header must hand back unchanged.
SourcedFinding finding(std::size_t check, bool calls) {
    SourcedFinding s;
    s.check = check;
    s.name = nameOf(checks[check]);
    s.finding = "in \"a drive\": Elapse on frame 3 raised an access violation";
    s.drive = "a drive";
    if (calls) s.calls = "ats-recording 2 panel=4 sound=4\nLoad\nDispose\n";
    if (!calls) s.why = "no calls";
    return s;
}

TEST(SavedNames, AreNumberedOnlyWithinACheckOfMoreThanOneFileAndNoneForAFindingWithoutCalls) {
    const std::vector<SourcedFinding> sourced = {
        finding(NoException, true), finding(Runtimes, false), finding(InRange, true),
        finding(NoException, true), finding(InRange, false)};
    // The names run parallel to the findings, with an empty one where there are no calls to save.
    // NoException has two files and so gets -1 and -2; InRange has two findings but one file,
    // which goes without a number.
    const std::vector<std::string> want = {"raises-no-exception-1.rec", "",
                                           "hands-back-handles-and-sound-commands-in.rec",
                                           "raises-no-exception-2.rec", ""};
    EXPECT_EQ(savedNames(sourced), want);
}

// Writes a finding out and reads it back with the recordings' own reader, so the header must not
// get in the way of the calls that follow it.
TEST(SavedText, IsARecordingWhoseHeaderNamesItsCheckFindingDllStrictnessDriveMakingAndRerun) {
    SourcedFinding s = finding(NoException, true);
    s.making = Making::Twice;
    Options o;
    o.dll = "plugins/mine.dll";
    o.strictness = 7;
    o.dllOptions.timeoutMs = 1000;
    o.cabFile = "plugins/mine.toml";
    const std::string text = savedText(s, o, "found/raises-no-exception.rec");
    std::istringstream in(text);
    ats::recording::Reader reader(in);
    const std::vector<std::string>& h = reader.header();
    // Title, check, finding, DLL, strictness, drive, making and rerun: one line each. A header
    // line added for every finding changes this count and the line numbers RerunFindings expects
    // below.
    ASSERT_EQ(h.size(), 8u);
    EXPECT_EQ(h[0], savedTitle);
    EXPECT_TRUE(isSavedFinding(h));
    // A missing line reads as "(none)", so it fails its comparison with a readable message instead
    // of throwing.
    const auto value = [&](std::string_view name) {
        return ats::recording::headerValue(h, name).value_or("(none)");
    };
    EXPECT_EQ(value(saved::check), "raises no exception");
    EXPECT_EQ(value(saved::finding), s.finding);
    EXPECT_EQ(value(saved::dll), "plugins/mine.dll");
    EXPECT_EQ(value(saved::strictness), "7");
    EXPECT_EQ(value(saved::drive), "a drive");
    EXPECT_EQ(value(saved::made).rfind("twice, ", 0), 0u) << value(saved::made);
    // The command repeats the timeout and the cab file set above. The strictness is not in it, but
    // has a header line of its own.
    EXPECT_EQ(value(saved::rerun),
              "simhost validate plugins/mine.dll --timeout 1000 --cab plugins/mine.toml --rerun "
              "found/raises-no-exception.rec");
    // The calls follow, as they were.
    std::vector<Call> calls;
    while (const auto c = reader.next()) calls.push_back(c->call);
    EXPECT_EQ(calls, (std::vector<Call>{Call::Load, Call::Dispose}));
}

// The word before the comma tells the makings apart; the tests of the longer texts look at that
// beginning alone, so the explanation after it can be reworded.
TEST(MakingText, BeginsWithItsOwnWordThenSaysWhatItMeans) {
    EXPECT_EQ(makingText(Making::Once), "once, in one process");
    EXPECT_EQ(makingText(Making::Measured), "measured, Elapse measured from frame 100 on");
    EXPECT_EQ(makingText(Making::Twice).rfind("twice, ", 0), 0u);
    EXPECT_EQ(makingText(Making::Again).rfind("again, ", 0), 0u);
}

TEST(SavedText, SaysWhenItsProcessAskedTheVersionBeforeLoad) {
    SourcedFinding s = finding(NoException, true);
    // Holds s by reference and writes the text afresh on each call, so the second call sees
    // afterVersion once it is set.
    const auto before = [&] {
        std::istringstream in(savedText(s, Options{}, "x.rec"));
        return ats::recording::headerValue(ats::recording::Reader(in).header(), saved::before);
    };
    // When the version was not asked first, the line is left out altogether rather than written
    // with an empty value.
    EXPECT_FALSE(before().has_value());
    s.afterVersion = true;
    EXPECT_EQ(before().value_or("(none)").rfind("GetPluginVersion", 0), 0u);
}

TEST(SavedText, OfARecordingWithoutACheckIsNoSavedFinding) {
    EXPECT_FALSE(isSavedFinding({"plugin: mine.dll", "recorded by hand"}));
}

// A file that is no saved finding: refused on its line, before any DLL is driven.
TEST(RerunFindings, RefusesAFileThatIsNoSavedFindingOnItsLine) {
    SourcedFinding s = finding(NoException, true);
    Options o;
    o.dll = "no-such.dll";
    const std::string good = savedText(s, o, "x.rec");
    // Swaps one whole line, from its opening words up to but not including its line break, so
    // every other line keeps its number and the expected positions hold.
    const auto replaced = [&](const std::string& line, const std::string& by) {
        std::string text = good;
        const std::size_t at = text.find(line);
        const std::size_t end = text.find('\n', at);
        return text.replace(at, end - at, by);
    };
    const struct {
        const char* what;
        std::string text;
        const char* where;  // "FILE:LINE: what" after the file's name
    } cases[] = {
        {"a plain recording", "ats-recording 2 panel=4 sound=4\nLoad\nDispose\n",
         ":1: not a finding saved by simhost validate: its header has no \"check\" line"},
        {"no finding", replaced("# finding: ", "# findings: many"),
         ":1: not a finding saved by simhost validate: its header has no \"finding\" line"},
        {"an unknown check", replaced("# check: ", "# check: answers in verse"),
         ":3: no check of simhost validate is \"answers in verse\""},
        {"a strictness of 11", replaced("# strictness: ", "# strictness: 11"),
         ":6: the strictness is \"11\", not 1 to 10"},
        {"an unknown making", replaced("# made: ", "# made: thrice"),
         ":8: how the calls are made is \"thrice\""},
        {"no call", good.substr(0, good.find("\nLoad\n") + 1), ":1: it holds no call"},
        {"a call of no such name", good + "Honk 3\n", ":12: "},
    };
    const fs::path dir = fs::temp_directory_path() / "simhost-saved-test";
    fs::create_directories(dir);
    for (const auto& c : cases) {
        const std::string file = (dir / "bad.rec").string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read. Binary mode keeps the line breaks as they are, and each case overwrites the
        // last.
        std::ofstream(file, std::ios::binary) << c.text;
        try {
            // Has to throw: returning at all is the failure. The DLL named in the options does not
            // exist, so the expected message can only come from reading the file.
            rerunFindings(file, o);
            ADD_FAILURE() << c.what << ": read";
        } catch (const InputError& e) {
            // Compares the beginning only, which lets the Honk case fix the line number and leave
            // the wording open.
            EXPECT_EQ(std::string(e.what()).rfind(file + c.where, 0), 0u)
                << c.what << ": " << e.what();
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace simhost::validation
