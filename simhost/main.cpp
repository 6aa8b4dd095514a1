// simhost: drives the ATS plug-in through a scenario, without the simulator.
//
//   simhost [SCENARIO.toml] [--csv FILE] [--plot FILE.svg] [--plugin ats.dll]
//
// Exit status: 0 when every expectation is met, 1 when one fails, 2 when the
// scenario or the plug-in cannot be used.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "simhost/report.h"
#include "simhost/scenario.h"

#ifndef SIMHOST_DEFAULT_SCENARIO
// A build may define this path itself. The fallback is relative, so it is looked up from the
// directory simhost is started in.
#define SIMHOST_DEFAULT_SCENARIO "scenarios/demo.toml"
#endif
#ifndef SIMHOST_DEFAULT_HELPER
#define SIMHOST_DEFAULT_HELPER ""
#endif

namespace {

// Opening empties an existing file. Binary mode keeps line ends as they are written on every
// platform, and a failure throws, which main() turns into exit status 2.
std::ofstream openOutput(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw std::runtime_error(path + ": cannot write this file");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Drive the ATS plug-in through a scenario, without the simulator."};
    std::string scenarioPath = SIMHOST_DEFAULT_SCENARIO;
    std::string csvPath;
    std::string plotPath;
    std::string pluginPath;
    std::string helperPath;
    bool quiet = false;
    bool verbose = false;
    app.add_option("scenario", scenarioPath, "scenario file (TOML)")->capture_default_str();
    app.add_option("--csv", csvPath, "write a per-frame trace to this CSV file");
    app.add_option("--plot", plotPath, "write a timeline chart to this SVG file");
    app.add_option("--plugin", pluginPath,
                   "drive this 32-bit ats.dll under Wine instead of the built-in plug-in");
    app.add_option("--helper", helperPath,
                   "the Wine helper ats_pipe_host.exe (default: beside the DLL, then the build's)");
    app.add_flag("-q,--quiet", quiet, "print only the summary");
    app.add_flag("-v,--verbose", verbose, "also log every change of the ammeter");
    // The macro itself returns from main(), after --help as well as after a bad option, so nothing
    // below runs then.
    CLI11_PARSE(app, argc, argv);

    try {
        const simhost::Scenario scenario = simhost::loadScenario(scenarioPath);
        std::unique_ptr<simhost::PluginPort> plugin;
        std::string pluginName = "built-in plug-in";
        if (pluginPath.empty()) {
            plugin = simhost::makeBuiltInPlugin();
        } else {
            if (helperPath.empty()) {
                // Without --helper, a DLL at cab/ats.dll makes this look for cab/ats_pipe_host.exe
                // first; the build's path is taken when no such file exists.
                const auto beside =
                    std::filesystem::path(pluginPath).parent_path() / "ats_pipe_host.exe";
                helperPath =
                    std::filesystem::exists(beside) ? beside.string() : SIMHOST_DEFAULT_HELPER;
            }
            plugin = simhost::makeDllPlugin(pluginPath, helperPath);
            pluginName = pluginPath + " under Wine";
        }

        simhost::Listeners listeners;
        simhost::EventLog log(std::cout, scenario, verbose, quiet);
        listeners.add(log);
        // The stream is declared before the trace that is built on it, so that it is destroyed
        // after the trace.
        std::ofstream csvFile;
        std::unique_ptr<simhost::CsvTrace> csv;
        if (!csvPath.empty()) {
            csvFile = openOutput(csvPath);
            csv = std::make_unique<simhost::CsvTrace>(csvFile);
            listeners.add(*csv);
        }
        std::unique_ptr<simhost::SvgPlot> plot;
        std::ofstream plotFile;
        if (!plotPath.empty()) {
            // Like the trace, the chart's file is opened before the run, so a path that cannot be
            // written ends the program before a frame is driven. The chart is written after the
            // run, when the plot has been through all of it.
            plotFile = openOutput(plotPath);
            plot = std::make_unique<simhost::SvgPlot>(scenario);
            listeners.add(*plot);
        }

        const simhost::RunResult result = simhost::runScenario(scenario, *plugin, listeners);
        log.summary(result, pluginName);
        if (plot) plot->write(plotFile);
        if (!csvPath.empty()) std::cout << "  trace written to " << csvPath << '\n';
        if (!plotPath.empty()) std::cout << "  chart written to " << plotPath << '\n';
        // A failed expectation is a result, not an exception, so status 1 still comes with the
        // summary, the trace and the chart.
        return result.failures.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "simhost: " << e.what() << '\n';
        return 2;
    }
}
