// The DLL port: a real plug-in DLL driven under Wine through the Windows
// helper of its edition (helper/), over the channel the two share
// (channel.h). Its parts: the helper as a process (helper_process.h), the
// channel's client (channel_client.h), the port a whole run goes on here
// with the plug-in's answers from the helper (answer_port.h) and the PE header's edition
// (pe_header.h).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/cab_layout.h"
#include "simhost/port/plugin_port.h"
#include "simhost/transport/pe_header.h"

namespace simhost {

// The helper's file for each edition.
inline constexpr const char* helper32File = "ats_dll_host.exe";
inline constexpr const char* helper64File = "ats_dll_host64.exe";
inline const char* helperFile(DllEdition edition) {
    return edition == DllEdition::Win32 ? helper32File : helper64File;
}

// How the replacement host drives a DLL.
struct DllOptions {
    std::string helper32;                           // ats_dll_host.exe, for 32-bit DLLs
    std::string helper64;                           // ats_dll_host64.exe, for 64-bit DLLs
    int timeoutMs = 10000;                          // a call that takes longer ends the run
    int panelEntries = ats::cab::hostPanelEntries;  // the host's arrays handed to Elapse
    int soundEntries = ats::cab::hostSoundEntries;
};

// A plug-in DLL run under Wine through the helper of its edition; throws
// PluginFailure with a clear message when it cannot be started or loaded, and
// from any call that faults, hangs or writes past the arrays.
std::unique_ptr<PluginPort> makeDllPlugin(const std::string& dllPath, const DllOptions& options);

// What a DLL's Elapse did once measuring began (channel::Manners): the calls
// of its own imports that allocate, do I/O or wait, the first of them, and
// how long each Elapse took.
struct MannersReport {
    std::uint32_t frames = 0;
    std::uint32_t allocations = 0;
    std::uint32_t io = 0;
    std::uint32_t waits = 0;
    std::uint32_t firstFrame = 0;  // counted from the first measured
    std::string firstCall;         // its function, or empty
    double medianUs = 0.0;
    double p999Us = 0.0;
    double maxUs = 0.0;
};

// What loading the DLL did besides, which its DllMain must not do under the
// loader lock: threads started that still run, other plug-ins loaded.
struct LoadingReport {
    std::uint32_t threadsStarted = 0;
    std::uint32_t pluginsLoaded = 0;
    std::string plugins;  // their names
};

// A DLL plug-in measured: every port makeDllPlugin makes is one.
class MeasuredPort {
  public:
    virtual ~MeasuredPort() = default;
    // From the next Elapse on, counts and times.
    virtual void startMeasuring() = 0;
    virtual MannersReport manners() = 0;
    virtual LoadingReport loading() const = 0;
    // Calls each export once through a probe of the 32-bit convention: the
    // argument bytes each removed, by call number; empty for a 64-bit DLL.
    virtual std::vector<std::uint32_t> stackBytes() = 0;
};

// A plug-in that failed: the message names the DLL, the call, the frame and
// the cause; the kind says what failed, as it was known where it was raised.
class PluginFailure : public std::runtime_error {
  public:
    enum class Kind {
        Unusable,   // it cannot be driven here: no helper, no channel file, no process
        NotLoaded,  // the DLL cannot be loaded, or lacks an export
        Raised,     // a call raised an exception
        Timeout,    // a call did not return in time, or the helper did not answer
        Overrun,    // Elapse wrote past the panel or sound array
        Ended,      // the plug-in's process ended
        Garbled,    // the helper's replies make no sense
    };
    explicit PluginFailure(const std::string& what, Kind kind = Kind::Unusable)
        : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

}  // namespace simhost
