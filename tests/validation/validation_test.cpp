// simhost validate through the library, on the faulty DLLs under Wine: the
// host's arrays of the options' sizes, the entries a finding names through
// the options' hook, every finding kept and counted in words, what a DLL
// leaves behind once unloaded, a crash after Load again, and each check's
// time.
#include "simhost/validation/validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simhost::validation {
namespace {

constexpr const char* withinArrays = "writes nothing past the panel and sound arrays";
constexpr const char* reloads =
    "answers as before when loaded again in the same process after Dispose";
constexpr const char* unloads =
    "unloads cleanly: no thread, handler, timer, callback or hang left behind once FreeLibrary "
    "returns";
constexpr const char* loadAgainDrive =
    "the usual calls from a standstill, then Load again after Dispose and the same calls";

Options optionsFor(const std::string& dll) {
    Options o;
    o.dll = dll;
    o.dllOptions.helper32 = ATS_TEST_WIN32_DIR "/ats_dll_host.exe";
    o.dllOptions.helper64 = ATS_TEST_WIN64_DIR "/ats_dll_host64.exe";
    o.dllOptions.timeoutMs = 5000;
    o.strictness = 2;
    return o;
}

std::vector<CheckResult> validated(const Options& o) {
    std::vector<CheckResult> shown;
    const std::vector<CheckResult> results =
        validate(o, [&](const CheckResult& r) { shown.push_back(r); });
    EXPECT_EQ(shown, results);
    return results;
}

const CheckResult& named(const std::vector<CheckResult>& results, const std::string& name) {
    for (const CheckResult& r : results) {
        if (r.name == name) return r;
    }
    ADD_FAILURE() << "no check " << name;
    static const CheckResult none;
    return none;
}

TEST(Validation, APluginThatWritesASimulatorsEntriesPassesWithItsArrays) {
    for (const char* dir : {ATS_TEST_WIN32_DIR, ATS_TEST_WIN64_DIR}) {
        const std::vector<CheckResult> results =
            validated(optionsFor(std::string(dir) + "/faulty/fault_widearrays.dll"));
        for (const CheckResult& r : results) {
            EXPECT_EQ(r.outcome, CheckResult::Outcome::Passed)
                << dir << ": " << r.name << ": " << r.finding;
        }
    }
}

TEST(Validation, AFindingNamesTheEntryThroughTheOptionsHook) {
    Options o = optionsFor(ATS_TEST_WIN32_DIR "/faulty/fault_widearrays.dll");
    o.dllOptions.panelEntries = 16;
    std::vector<std::pair<bool, int>> asked;
    o.entryNames = [&](bool panel, int index) -> std::string {
        asked.emplace_back(panel, index);
        return panel && index == 20 ? "door lamp" : "";
    };
    const CheckResult r = named(validated(o), withinArrays);
    EXPECT_EQ(r.outcome, CheckResult::Outcome::Failed);
    EXPECT_NE(r.finding.find("Elapse on frame 0 wrote panel entry 20 (door lamp), past the end "
                             "of the panel array of 16 entries"),
              std::string::npos)
        << r.finding;
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), std::make_pair(true, 20));
}

TEST(Validation, EveryFindingIsKeptAndTheRestAreCountedInTheChecksWords) {
    Options o = optionsFor(ATS_TEST_WIN32_DIR "/faulty/fault_widearrays.dll");
    o.dllOptions.soundEntries = 8;
    const CheckResult r = named(validated(o), withinArrays);
    EXPECT_EQ(r.outcome, CheckResult::Outcome::Failed);
    // Every drive at strictness 2 writes sound entry 9 on its first frame:
    // four, and the one loaded again.
    ASSERT_EQ(r.found.size(), 5u);
    EXPECT_EQ(r.found.front(), r.finding);
    for (const std::string& f : r.found) {
        EXPECT_NE(f.find("wrote sound entry 9, past the end of the sound array of 8 entries"),
                  std::string::npos)
            << f;
    }
    EXPECT_NE(r.found[1], r.found[2]);  // each names its own sequence
    EXPECT_EQ(r.more, "4 more sequences that wrote outside an array");
}

TEST(Validation, EveryKindOfHornIsBlownInTheUsualCallsAndInTheRandomOnes) {
    // fault_hornthrows raises from HornBlow(2) alone.
    for (const char* dir : {ATS_TEST_WIN32_DIR, ATS_TEST_WIN64_DIR}) {
        const CheckResult r =
            named(validated(optionsFor(std::string(dir) + "/faulty/fault_hornthrows.dll")),
                  "raises no exception");
        EXPECT_EQ(r.outcome, CheckResult::Outcome::Failed) << dir;
        // At strictness 2: the usual calls, two drives without a horn, the
        // usual calls to load again and one of random calls.
        ASSERT_EQ(r.found.size(), 3u) << dir << ": " << r.finding;
        EXPECT_NE(r.found[0].find("in \"a simulator's usual calls\": "), std::string::npos)
            << r.found[0];
        EXPECT_NE(r.found[1].find("in \"" + std::string(loadAgainDrive) + "\": "),
                  std::string::npos)
            << r.found[1];
        EXPECT_NE(r.found[2].find("in \"random calls from seed 1\": "), std::string::npos)
            << r.found[2];
        for (const std::string& f : r.found) {
            EXPECT_NE(f.find(": HornBlow 2 on frame "), std::string::npos) << f;
        }
    }
}

TEST(Validation, WhatADllLeavesBehindIsFoundAfterEverySequenceThatReachesItsDispose) {
    for (const char* dir : {ATS_TEST_WIN32_DIR, ATS_TEST_WIN64_DIR}) {
        const CheckResult r = named(
            validated(optionsFor(std::string(dir) + "/faulty/fault_threadleft.dll")), unloads);
        EXPECT_EQ(r.outcome, CheckResult::Outcome::Failed) << dir;
        // At strictness 2: five drives, each unloaded once.
        ASSERT_EQ(r.found.size(), 5u) << dir << ": " << r.finding;
        EXPECT_EQ(r.found[0],
                  "in \"a simulator's usual calls\", once Dispose returned: a thread it started "
                  "still runs after FreeLibrary");
        // Loaded twice, it started two.
        EXPECT_EQ(r.found[3], "in \"" + std::string(loadAgainDrive) +
                                  "\", once Dispose returned: 2 threads it started still run "
                                  "after FreeLibrary");
        EXPECT_EQ(r.more, "4 more sequences that left something behind");
    }
}

TEST(Validation, ACrashAfterLoadAgainIsTheReloadsFindingAndOneInLoadIsAnException) {
    // fault_disposefrees writes in Elapse to what its Dispose freed.
    const std::vector<CheckResult> freed =
        validated(optionsFor(ATS_TEST_WIN32_DIR "/faulty/fault_disposefrees.dll"));
    const CheckResult& r = named(freed, reloads);
    EXPECT_EQ(r.outcome, CheckResult::Outcome::Failed);
    ASSERT_EQ(r.found.size(), 1u);
    EXPECT_NE(r.finding.find("in \"" + std::string(loadAgainDrive) +
                             "\", after Dispose and Load again: "),
              std::string::npos)
        << r.finding;
    // 660 frames the first time: it crashes on the first of the second.
    EXPECT_NE(r.finding.find("fault_disposefrees.dll: Elapse on frame 660 raised an access "
                             "violation"),
              std::string::npos)
        << r.finding;
    EXPECT_EQ(named(freed, "raises no exception").outcome, CheckResult::Outcome::Passed);
    // A crash in Load, the first time as the second, is an exception, and
    // leaves nothing loaded again or unloaded to judge.
    const std::vector<CheckResult> crashed =
        validated(optionsFor(ATS_TEST_WIN32_DIR "/faulty/fault_crashinload.dll"));
    EXPECT_EQ(named(crashed, "raises no exception").outcome, CheckResult::Outcome::Failed);
    EXPECT_EQ(named(crashed, reloads).outcome, CheckResult::Outcome::Skipped);
    EXPECT_EQ(named(crashed, unloads).outcome, CheckResult::Outcome::Skipped);
}

// The second load of a drive fills uninitialised memory; a finding says so
// when a plain load again answers as the first, and not when every load
// answers otherwise (fault_unrepeatable's entry is from the clock).
TEST(Validation, AnAnswerThatDiffersOnlyWithUninitialisedMemoryFilledIsSaidToBeSo) {
    constexpr const char* sameTwice = "answers the same calls the same way after a fresh load";
    constexpr const char* filled =
        " after another (the second load filled uninitialised stack and heap memory with 0x7F: "
        "an answer that depends on uninitialised memory?)";
    for (const char* dir : {ATS_TEST_WIN32_DIR, ATS_TEST_WIN64_DIR}) {
        for (const char* dll : {"fault_stackleftover.dll", "fault_heapleftover.dll"}) {
            Options o = optionsFor(std::string(dir) + "/faulty/" + dll);
            o.strictness = 3;
            const CheckResult r = named(validated(o), sameTwice);
            EXPECT_EQ(r.outcome, CheckResult::Outcome::Failed) << dir << dll;
            EXPECT_NE(r.finding.find(filled), std::string::npos) << r.finding;
        }
    }
    Options o = optionsFor(ATS_TEST_WIN32_DIR "/faulty/fault_unrepeatable.dll");
    o.strictness = 3;
    const CheckResult r = named(validated(o), sameTwice);
    EXPECT_EQ(r.outcome, CheckResult::Outcome::Failed);
    EXPECT_NE(r.finding.find(" after another"), std::string::npos) << r.finding;
    EXPECT_EQ(r.finding.find("filled"), std::string::npos) << r.finding;
}

TEST(Validation, EachCheckHasTheTimeOfTheWorkItWasJudgedFrom) {
    const std::vector<CheckResult> results =
        validated(optionsFor(ATS_TEST_WIN32_DIR "/faulty/fault_crash.dll"));
    // The loads are every process the validation started, each under Wine;
    // every other check but the file's is judged from some of them.
    const CheckResult& loads = named(results, "loads, with the sixteen exports");
    EXPECT_GT(loads.seconds, 0.0);
    const std::string runtimes =
        "needs no runtime DLL that a plain Windows lacks, unless it is beside it";
    for (const CheckResult& r : results) {
        EXPECT_GT(r.seconds, 0.0) << r.name;
        if (r.name != runtimes) {
            EXPECT_LE(r.seconds, loads.seconds) << r.name;
        }
    }
}

}  // namespace
}  // namespace simhost::validation
