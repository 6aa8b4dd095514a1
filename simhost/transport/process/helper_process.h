// The helper as a process (under Wine on Linux; on Windows, this program
// started as its own helper): started with the DLL, the timeout and the
// channel file; whatever it prints (the plug-in's text) passed on to standard
// error a line at a time, marked with the DLL's name; gone when this process
// goes, however it ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace simhost {

class HelperProcess {
  public:
    // Starts `wine HELPER DLL TIMEOUT CHANNEL` (Wine's 64-bit loader itself
    // for a 64-bit helper, wide, where Debian puts it: through `wine`, a
    // 64-bit program is started by another, start.exe), with a Wine prefix
    // beside the helper unless WINEPREFIX is set; on Windows `HELPER
    // --plugin-host DLL TIMEOUT CHANNEL`; in the folder workingDirectory, or
    // in this process's when it is empty. Throws PluginFailure when it
    // cannot.
    HelperProcess(const std::string& helperPath, bool wide, const std::string& dllPath,
                  int timeoutMs, const std::string& channelPath, std::string dllName,
                  const std::string& workingDirectory = {});
    // Gives the helper a second to leave, then ends it.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // When the helper has ended: how, in words ("the plug-in process ended
    // with exit status 5"); its text up to then is passed on. Once it has
    // ended, every later call says so again: a caller that first takes what
    // the helper streamed before it ended still learns how it ended.
    std::optional<std::string> ended();

    // Ends the helper now, without waiting for it to leave (a call that
    // hangs, given up); ended() then says how.
    void end();

    // Passes on what the helper printed, waiting up to waitMs for it.
    void passText(int waitMs);
    // The same, waiting up to waitUs microseconds: the channel's sleep while
    // it waits for the helper (channel/backoff.h). Linux sleeps that long; a
    // Windows sleep is whole milliseconds, so there it is at least 1 ms.
    void passTextWithin(int waitUs);

  private:
    void passLines();

    std::string name_;
#ifdef _WIN32
    void* process_ = nullptr;
    void* job_ = nullptr;
    void* text_ = nullptr;
#else
    pid_t child_ = -1;
    int text_ = -1;
#endif
    std::string pending_;
    std::optional<std::string> ending_;  // how it ended, once it has
};

// Passes on whole lines of the plug-in's text from pending, to standard error
// marked with name; what is left is the start of a line, unless it grew past
// a page.
void passHelperLines(std::string& pending, const std::string& name);

#ifndef _WIN32
// The Windows path of a file: Z: is the whole Unix file system in every Wine
// prefix.
std::string windowsPath(const std::string& path);
#endif

// Whether the helper's first start will also set up what it runs in (under
// Wine, a prefix not made yet, which takes seconds); never on Windows.
bool helperStartsNew(const std::string& helperPath);

// Whether a line the helper printed is Wine's own ("wine: ...", a debug
// channel's "0024:err:..."), which is marked [wine] rather than as the
// plug-in's.
bool fromWine(std::string_view line);

}  // namespace simhost
