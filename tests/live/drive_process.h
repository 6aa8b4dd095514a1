// `simhost drive` as a process of its own, for the tests and the benchmark
// of a live drive: started with its arguments, read until it prints the
// address to open, then waited for, interrupted or, if a test leaves it
// running, killed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"

extern char** environ;

namespace live_test {

namespace fs = std::filesystem;

class DriveProcess {
  public:
    // Starts `PROGRAM... drive ARGS...` (simhost, or wine and simhost.exe),
    // its standard output and error in files in folder, and waits (at most
    // a minute) for the line that gives the address.
    DriveProcess(const std::vector<std::string>& program, const std::vector<std::string>& args,
                 const fs::path& folder)
        : out_(folder / "drive.out"), err_(folder / "drive.err") {
        std::vector<std::string> all = program;
        all.push_back("drive");
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int failed =
            posix_spawnp(&pid_, all.front().c_str(), &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (failed != 0) throw std::runtime_error("cannot start " + all.front());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        const std::string mark = "simhost: drive at ";
        while (address_.empty()) {
            const std::string text = output();
            const std::size_t at = text.find(mark);
            const std::size_t end = at == std::string::npos ? at : text.find('\n', at);
            if (end != std::string::npos) {
                address_ = text.substr(at + mark.size(), end - at - mark.size());
                break;
            }
            if (exited() || std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("simhost drive gave no address; it said: " + output() +
                                         errors());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~DriveProcess() {
        if (!ended_) {
            ::kill(pid_, SIGKILL);
            int s = 0;
            ::waitpid(pid_, &s, 0);
        }
    }

    const std::string& address() const { return address_; }
    // "http://127.0.0.1:PORT"
    std::string origin() const { return address_.substr(0, address_.find('/', 7)); }
    int port() const { return std::stoi(origin().substr(origin().rfind(':') + 1)); }
    std::string token() const { return address_.substr(address_.find("token=") + 6); }

    pid_t pid() const { return pid_; }
    void interrupt() { ::kill(pid_, SIGINT); }
    // Ends it at once, as kill -9 does: nothing of its own runs after.
    void killNow() { ::kill(pid_, SIGKILL); }
    // The exit status, once it has ended (at most two minutes); -1 if it
    // did not, or ended by a signal.
    int wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!exited() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return status_;
    }
    // What it wrote so far to its standard output and error.
    std::string output() const { return test_support::readFile(out_); }
    std::string errors() const { return test_support::readFile(err_); }

  private:
    bool exited() {
        if (ended_) return true;
        int s = 0;
        if (::waitpid(pid_, &s, WNOHANG) != pid_) return false;
        ended_ = true;
        status_ = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        return true;
    }

    fs::path out_, err_;
    pid_t pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
    std::string address_;
};

}  // namespace live_test
