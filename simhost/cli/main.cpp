// simhost: drives the ATS plug-in through a scenario, without the simulator.
// The command line, its options and its exit statuses are runCommandLine's
// (cli.h); the program adds the build's default scenario and helpers.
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
