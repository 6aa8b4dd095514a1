// simhost: drives a plug-in through a scenario, without the simulator: the
// built-in one (our ATS) or any DLL of the interface.
// The command line, its options and its exit statuses are runCommandLine's
// (cli.h); the program adds the default scenario and the helpers: on Linux
// those beside the program where it has them, as the release archive does,
// else the build's.
//
// On Windows, simhost.exe and simhost64.exe are also their own helper
// (transport/helper/helper.h): started with --plugin-host, the program is the
// plug-in's process and nothing else. The command line arrives as UTF-16 and
// goes on as UTF-8; the console is set to UTF-8 and given the program's bytes
// unchanged, so that its log is the Linux program's.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "simhost/cli/cli.h"
#include "simhost/run/run.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwchar>
#include <filesystem>

#include "simhost/text/utf8.h"
#include "simhost/transport/helper/helper.h"
#include "simhost/transport/helper/reports/faults.h"

namespace {

std::string ownPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return simhost::utf8FromWide(path);
        }
        path.resize(2 * path.size());
    }
}

// The first Ctrl-C stops the run at the end of its frame, with its outputs
// written; a second one ends the program as usual.
ENTRY BOOL WINAPI onConsoleControl(DWORD event) {
    static volatile LONG asked = 0;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (InterlockedExchange(&asked, 1) != 0) return FALSE;
    simhost::requestStop();
    return TRUE;
}

void utf8Console() {
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The progress line rewrites itself with terminal sequences.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(err, &mode)) SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace

ENTRY int main() {
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (wide != nullptr && argc >= 2 && std::wcscmp(wide[1], helper::pluginHostArgument) == 0)
        return helper::helperMain(argc - 1, wide + 1);
    utf8Console();
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(simhost::utf8FromWide(wide[i]));
    const std::string self = ownPath();
    // The program's help names it by its own file name, however it was started.
    if (!self.empty() && !args.empty()) args[0] = self;
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    // The scenarios that come with the program, beside it.
    const std::string demo = simhost::utf8Path(
        std::filesystem::path(simhost::filePath(self)).parent_path() / "scenarios" / "demo.toml");
    const bool wide64 = sizeof(void*) == 8;
    return simhost::runCommandLine(static_cast<int>(argv.size()), argv.data(), std::cout, std::cerr,
                                   {demo, wide64 ? "" : self, wide64 ? self : ""});
}

#else

#include <filesystem>

#include "simhost/text/utf8.h"
#include "simhost/transport/dll_port.h"

#ifndef SIMHOST_DEFAULT_SCENARIO
#define SIMHOST_DEFAULT_SCENARIO "scenarios/demo.toml"
#endif
#ifndef SIMHOST_DEFAULT_HELPER32
#define SIMHOST_DEFAULT_HELPER32 ""
#endif
#ifndef SIMHOST_DEFAULT_HELPER64
#define SIMHOST_DEFAULT_HELPER64 ""
#endif

// The first Ctrl-C stops the run at the end of its frame, with its outputs
// written; a second one ends the program as usual.
extern "C" void onInterrupt(int) {
    simhost::requestStop();
    std::signal(SIGINT, SIG_DFL);
}

// The file `name` in the program's own folder or the one above it, as the
// release archive lays them out (linux/simhost beside its helpers, the
// scenarios one folder up); else `built`, the build's own.
std::string besideProgram(const std::filesystem::path& name, const char* built) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const std::filesystem::path& folder :
             {self.parent_path(), self.parent_path().parent_path()}) {
            if (std::filesystem::is_regular_file(folder / name, ec))
                return simhost::utf8Path(folder / name);
        }
    }
    return built;
}

int main(int argc, char** argv) {
    std::signal(SIGINT, onInterrupt);
    return simhost::runCommandLine(
        argc, argv, std::cout, std::cerr,
        {besideProgram(std::filesystem::path("scenarios") / "demo.toml", SIMHOST_DEFAULT_SCENARIO),
         besideProgram(simhost::helper32File, SIMHOST_DEFAULT_HELPER32),
         besideProgram(simhost::helper64File, SIMHOST_DEFAULT_HELPER64)});
}

#endif
