// The helper as a process on Linux (helper_process.h): started under Wine
// (WINEPREFIX, else the prefix beside the helper), its text passed on, its
// end awaited.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "simhost/transport/dll_port.h"
#include "simhost/transport/process/helper_process.h"

namespace simhost {

namespace fs = std::filesystem;

std::string windowsPath(const std::string& path) {
    std::string out = fs::absolute(path).lexically_normal().string();
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return std::string("Z:").append(out);
}

namespace {

// WINEPREFIX, or else the prefix beside the helper.
std::string winePrefix(const std::string& helperPath) {
    const char* given = std::getenv("WINEPREFIX");
    return given != nullptr ? std::string(given)
                            : (fs::absolute(helperPath).parent_path() / "wineprefix").string();
}

}  // namespace

bool helperStartsNew(const std::string& helperPath) {
    return !fs::exists(winePrefix(helperPath));
}

HelperProcess::HelperProcess(const std::string& helperPath, bool wide, const std::string& dllPath,
                             int timeoutMs, const std::string& channelPath, std::string dllName,
                             const std::string& workingDirectory)
    : name_(std::move(dllName)) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0)
        throw PluginFailure(std::string("pipe: ") + std::strerror(errno));
    // Wine gets a prefix of its own next to the helper unless one is set.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    const std::string prefix = winePrefix(helperPath);
    if (!std::getenv("WINEPREFIX")) env.push_back("WINEPREFIX=" + prefix);
    // Wine makes a prefix on its first run in it, which takes a while.
    if (!fs::exists(prefix)) {
        std::cerr << "simhost: preparing the Wine prefix " << prefix
                  << " (its first run takes a few seconds)\n";
        // Wine makes the prefix's folder, not the folders above it.
        std::error_code ec;
        fs::create_directories(fs::path(prefix).parent_path(), ec);
    }
    if (!std::getenv("WINEDEBUG")) env.emplace_back("WINEDEBUG=-all");
    if (!std::getenv("WINEDLLOVERRIDES")) env.emplace_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* wine64 = "/usr/lib/wine/wine64";
    std::string wine = wide && access(wine64, X_OK) == 0 ? wine64 : "wine";
    // Every path absolute, as the helper may start in another folder.
    std::string helper = fs::absolute(helperPath).string();
    std::string dll = dllPath == noPluginDll ? dllPath : windowsPath(dllPath);
    std::string timeout = std::to_string(timeoutMs);
    std::string channel = windowsPath(channelPath);
    char* argv[] = {wine.data(),    helper.data(),  dll.data(),
                    timeout.data(), channel.data(), nullptr};

    const pid_t parent = getpid();
    child_ = fork();
    if (child_ < 0) {
        close(err[0]);
        close(err[1]);
        throw PluginFailure(std::string("fork: ") + std::strerror(errno));
    }
    if (child_ == 0) {
        // The helper goes when this process goes, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        // A Ctrl-C at the terminal is for simhost, which stops the run and
        // then the helper; not for the helper itself.
        setpgid(0, 0);
        const int nul = open("/dev/null", O_RDONLY);
        dup2(nul, STDIN_FILENO);
        dup2(err[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
            const char message[] = "cannot enter the helper's working folder\n";
            (void)!write(STDERR_FILENO, message, sizeof message - 1);
            _exit(127);
        }
        execvpe(wine.c_str(), argv, envp.data());
        const char message[] = "cannot start wine: install Debian's wine and wine32\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        _exit(127);
    }
    close(err[1]);
    text_ = err[0];
    fcntl(text_, F_SETFL, O_NONBLOCK);
}

HelperProcess::~HelperProcess() {
    if (child_ > 0) {
        // A helper that does not leave within a second is ended.
        for (int i = 0; i < 100 && waitpid(child_, nullptr, WNOHANG) == 0; ++i) passText(10);
        if (waitpid(child_, nullptr, WNOHANG) == 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }
    if (text_ >= 0) {
        passText(0);
        close(text_);
    }
}

void HelperProcess::end() {
    if (child_ > 0) kill(child_, SIGKILL);
    int status = 0;
    if (child_ > 0) waitpid(child_, &status, 0);
    child_ = -1;
    passText(0);
    if (!ending_) ending_ = "the plug-in process was ended";
}

std::optional<std::string> HelperProcess::ended() {
    if (ending_ || child_ <= 0) return ending_;
    int status = 0;
    if (waitpid(child_, &status, WNOHANG) != child_) return std::nullopt;
    child_ = -1;
    passText(0);
    std::string how = "the plug-in process ended";
    if (WIFEXITED(status)) how += " with exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) how += ", killed by signal " + std::to_string(WTERMSIG(status));
    ending_ = how;
    return ending_;
}

void HelperProcess::passText(int waitMs) {
    pollfd fd{text_, POLLIN, 0};
    if (poll(&fd, 1, waitMs) > 0) passLines();
}

void HelperProcess::passTextWithin(int waitUs) {
    pollfd fd{text_, POLLIN, 0};
    const timespec wait{waitUs / 1000000, static_cast<long>(waitUs % 1000000) * 1000};
    if (ppoll(&fd, 1, &wait, nullptr) > 0) passLines();
}

// The plug-in's text, to standard error, each line marked with its name.
void HelperProcess::passLines() {
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(text_, chunk, sizeof chunk);
        if (n <= 0) break;
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
    passHelperLines(pending_, name_);
}

}  // namespace simhost
