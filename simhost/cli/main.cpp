// simhost: drives the ATS plug-in through a scenario, without the simulator.
//
//   simhost [SCENARIO.toml] [--csv FILE] [--plot FILE.svg] [--plugin ats.dll]
//
// Exit status: 0 when every expectation is met, 1 when one fails, 2 when the
// command line, the scenario, the plug-in or an output file cannot be used.
#include <iostream>

#include "simhost/cli/cli.h"

#ifndef SIMHOST_DEFAULT_SCENARIO
#define SIMHOST_DEFAULT_SCENARIO "scenarios/demo.toml"
#endif
#ifndef SIMHOST_DEFAULT_HELPER32
#define SIMHOST_DEFAULT_HELPER32 ""
#endif
#ifndef SIMHOST_DEFAULT_HELPER64
#define SIMHOST_DEFAULT_HELPER64 ""
#endif

int main(int argc, char** argv) {
    return simhost::runCommandLine(
        argc, argv, std::cout, std::cerr,
        {SIMHOST_DEFAULT_SCENARIO, SIMHOST_DEFAULT_HELPER32, SIMHOST_DEFAULT_HELPER64});
}
