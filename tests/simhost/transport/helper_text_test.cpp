// The Wine helper as a process: what it prints, Wine's own lines told apart
// from the plug-in's, which are passed on as they are; and how it ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "simhost/transport/process/helper_process.h"
#include "tests/support/environment.h"
#include "tests/support/temp_folder.h"

namespace simhost {
namespace {

TEST(HelperText, WinesOwnLinesAreToldApartFromThePlugins) {
    for (const char* wine :
         {"wine: created the configuration directory '/x/prefix'",
          "wine: configuration in L\"/x\" has been updated.",
          "0024:err:module:import_dll Library foo.dll not found",
          "002c:fixme:ntdll:NtQuerySystemInformation info_class 0x99",
          "00fc:warn:seh:dispatch_exception", "wine client error:0: write: Bad"}) {
        EXPECT_TRUE(fromWine(wine)) << wine;
    }
    for (const char* plugin : {"frame 12", "wine is good", "winery: open", "abc: err: no",
                               "0024:error here", ":err:", "12345678901:err:x", ""}) {
        EXPECT_FALSE(fromWine(plugin)) << plugin;
    }
}

// A helper that has ended says so at every later asking: the host may first
// take what it streamed before it ended, and must still learn how it ended
// (once it forgot, and waited for an ended helper until its own timeout).
TEST(HelperProcess, AnEndOnceSeenIsSeenAtEveryLaterAsking) {
    namespace fs = std::filesystem;
    const test_support::TempFolder dir("simhost-helper-end-");
    fs::create_directories(dir / "prefix");
    // A stand-in for Wine, found first on PATH, that ends at once.
    dir.write("wine", "#!/bin/sh\nexit 7\n");
    fs::permissions(dir / "wine", fs::perms::owner_all);
    const test_support::ScopedVariable path("PATH",
                                            dir.path().string() + ":" + std::getenv("PATH"));
    const test_support::ScopedVariable prefix("WINEPREFIX", (dir / "prefix").string());
    {
        HelperProcess helper("helper.exe", false, "plugin.dll", 1000, (dir / "channel").string(),
                             "plugin.dll");
        std::optional<std::string> first;
        for (int i = 0; i < 500 && !first; ++i) {
            first = helper.ended();
            if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, "the plug-in process ended with exit status 7");
        EXPECT_EQ(helper.ended(), first);
        EXPECT_EQ(helper.ended(), first);
    }
}

}  // namespace
}  // namespace simhost
