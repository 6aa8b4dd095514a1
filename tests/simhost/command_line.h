// simhost's command line run whole, in a test folder of its own.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simhost/cli/cli.h"

namespace simhost::test {

// Runs simhost's command line inside the test process: files go into a folder that lives as long
// as the CommandLine object, run hands an argument list to runCommandLine, and the exit status and
// both streams come back as an Outcome.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class CommandLine {
  public:
    // The process ID separates test processes running side by side; two objects with one prefix in
    // one process share a folder.
    explicit CommandLine(const std::string& prefix = "simhost-cli-")
        : dir_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
    }
    ~CommandLine() { std::filesystem::remove_all(dir_); }

    // A file in the test's own folder.
    std::string file(const std::string& name, const std::string& text) const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    Outcome run(std::vector<std::string> args) const {
        args.insert(args.begin(), "simhost");
        std::vector<const char*> argv;
        // The pointers refer into args, so it must be complete before this loop and unchanged
        // until the call returns.
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::ostringstream out, err;
        const int status = runCommandLine(
            static_cast<int>(argv.size()), argv.data(), out, err,
            {"/nonexistent/default.toml", "/nonexistent/helper.exe", "/nonexistent/helper64.exe"});
        return {status, out.str(), err.str()};
    }

  private:
    std::filesystem::path dir_;
};

}  // namespace simhost::test
