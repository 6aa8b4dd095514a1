// What the Wine helper prints: Wine's own lines are told apart from the
// plug-in's, which are passed on as they are.
#include <gtest/gtest.h>

#include "simhost/transport/process/helper_process.h"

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

}  // namespace
}  // namespace simhost
