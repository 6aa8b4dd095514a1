// The recorder's sixteen exports, made from the export list: each forwards
// its call to the plug-in that the settings name (recorder/loading.h),
// unchanged, returns exactly what it returns, and writes the call to the
// recording (recorder/file_sink.h), a new one per Load, whose header names
// the plug-in, its edition and its cab. Without a plug-in, or
// in a chain of recorders that loops back here, the driver's own handles and
// the interface's version go back, and nothing is recorded.
#include <windows.h>

#include <type_traits>

#include "binding/interface/plugin_interface.h"
#include "recorder/file_sink.h"
#include "recorder/hooks.h"
#include "recorder/loading.h"
#include "recorder/log.h"

using ats::binding::BeaconData;
using ats::binding::Call;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

namespace ats::recorder {

namespace {

Loaded plugin;
bool started = false;
// The driver's own handles, handed back when there is no plug-in.
Handles driver{};

// Reads the settings and loads the plug-in, once, on the first call.
void start() {
    if (started) return;
    started = true;
    if (!loadPlugin(plugin)) return;
    watchAbort();
    writer.setVersion(plugin.format);
}

// Whether a call came back into this recorder from the plug-in it forwards
// to (see noteLoop).
bool looped = false;

// The process's mark of a loop of recorders, in its own table of atoms, which
// every recorder in the process shares, whatever its file: set by the
// recorder that a call comes back into, seen by the others in the loop as the
// call returns through them, and taken away once it is back where it began.
const wchar_t* const loopMark = L"ats-recorder: a chain of recorders that loops";
ATOM loopAtom = 0;

// A call that comes back into this recorder while it forwards one: the
// plug-in's chain leads back here (a recorder that records this one). From
// then on this recorder drives nothing and records nothing, nor do the other
// recorders in the loop.
void noteLoop() {
    if (looped) return;
    looped = true;
    loopAtom = AddAtomW(loopMark);
    sink.abandon();
    problem("the plug-in " + plugin.name +
            " calls this recorder back (a chain of recorders that loops)" + noPlugin);
}

// A recorder in the loop that is not the one called back: the call it
// forwarded came back into another recorder, which leads here.
void noteLoopBeyond() {
    if (looped) return;
    looped = true;
    sink.abandon();
    problem("the plug-in " + plugin.name +
            " leads back to a recorder that leads here (a chain of recorders that loops)" +
            noPlugin);
}

// Makes a forwarded call, counted so that a call back into this recorder is
// seen. A loop shows on the first call forwarded, so only its return looks
// for the mark.
bool forwardedOnce = false;
template <class Fn, class... A>
auto forward(Fn& fn, A... args) {
    ++forwardingDepth;
    struct Done {
        ~Done() {
            --forwardingDepth;
            if (forwardingDepth > 0 || forwardedOnce) return;
            forwardedOnce = true;
            if (loopAtom != 0) {
                DeleteAtom(loopAtom);
                loopAtom = 0;
            } else if (FindAtomW(loopMark) != 0) {
                noteLoopBeyond();
            }
        }
    } done;
    return fn(args...);
}

// Whether this call goes to the plug-in: there is one, and the chain it leads
// to does not come back here.
bool forwarding() {
    if (forwardingDepth > 0) noteLoop();
    start();
    return plugin.module != nullptr && !looped;
}

// After each call but Load and Dispose: the buffer goes out when a second has
// passed.
struct Recorded {
    ~Recorded() { sink.tick(); }
};

// The driver's handle that a call sets, kept for when there is no plug-in.
template <Call call, class Value>
void keepDriver([[maybe_unused]] const Value& value) {
    if constexpr (call == Call::SetPower) driver.power = value;
    if constexpr (call == Call::SetBrake) driver.brake = value;
    if constexpr (call == Call::SetReverser) driver.reverser = value;
}

// Each call's line is begun and written out before the call is made, and
// ended once it has returned, so that a call that never returns, or a process
// ended from outside, leaves it in the recording. `fn` is the plug-in's
// export, read once the first call has loaded the plug-in.
template <Call call>
struct Export {
    // A call with no result: its line, the call, the line's end.
    template <class... A>
    static void made(void(__stdcall*& fn)(A...), A... args) {
        (keepDriver<call>(args), ...);
        if (!forwarding()) return;
        const Recorded r;
        writer.call(call, args...);
        sink.flush();
        forward(fn, args...);
        writer.returned();
    }
    // GetPluginVersion: its line ends with the result.
    static int made(int(__stdcall*& fn)()) {
        if (!forwarding()) return binding::interfaceVersion;
        const Recorded r;
        writer.call(call);
        sink.flush();
        const int v = forward(fn);
        writer.returned(v);
        return v;
    }
};

// The recording's header: what made it (recording/format.h), from what the
// settings gave at the start.
void writeHeader() {
    namespace header = recording::header;
    writer.header(header::plugin, plugin.given);
    writer.header(header::edition, sizeof(void*) == 8 ? header::edition64 : header::edition32);
    if (!plugin.cab.empty()) writer.header(header::cab, plugin.cab);
}

// Load ends the recording before and starts a new one.
template <>
struct Export<Call::Load> {
    static void made(void(__stdcall*& fn)()) {
        if (!forwarding()) return;
        sink.finish();
        writer.setEntries(plugin.panelSlots, plugin.soundSlots);
        if (sink.start(plugin.outputFolder, plugin.stem)) {
            writer.begin();
            writeHeader();
            writer.call(Call::Load);
            sink.flush();
        }
        forward(fn);
        writer.returned();
        sink.flush();
    }
};

// Dispose ends the recording.
template <>
struct Export<Call::Dispose> {
    static void made(void(__stdcall*& fn)()) {
        if (!forwarding()) return;
        writer.call(Call::Dispose);
        sink.flush();
        forward(fn);
        writer.returned();
        sink.finish();
    }
};

// Elapse: what goes in, the call, what the plug-in gave back.
template <>
struct Export<Call::Elapse> {
    static Handles made(Handles(__stdcall*& fn)(VehicleState, int*, int*), VehicleState state,
                        int* panel, int* sound) {
        if (!forwarding()) return driver;
        const Recorded r;
        writer.elapseIn(state, panel, sound);
        sink.flush();
        const Handles h = forward(fn, state, panel, sound);
        writer.elapseOut(h, panel, sound);
        return h;
    }
};

}  // namespace

}  // namespace ats::recorder

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    using namespace ats::recorder;
    if (reason == DLL_PROCESS_ATTACH) {
        findSelf(module);
        watchExceptions();
    } else if (reason == DLL_PROCESS_DETACH) {
        stopWatching();
        sink.finish();
        // Unloaded by the host (not at the process's end): the plug-in goes
        // with it, so that loading again starts it afresh, as it would alone.
        if (reserved == nullptr && plugin.module != nullptr) FreeLibrary(plugin.module);
    }
    return TRUE;
}

// ", ARGS" for an export's arguments, nothing for none.
#define ATS_RECORDER_ARGUMENTS(...) __VA_OPT__(, ) __VA_ARGS__
#define ATS_RECORDER_EXPORT(name, result, params, args)                      \
    extern "C" __stdcall result name params {                                \
        return ats::recorder::Export<Call::name>::made(                      \
            ats::recorder::plugin.exports.name ATS_RECORDER_ARGUMENTS args); \
    }                                                                        \
    static_assert(std::is_same_v<decltype(&::name), result(__stdcall*) params>, #name);
ATS_PLUGIN_EXPORTS(ATS_RECORDER_EXPORT)
