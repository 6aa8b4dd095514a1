// The helper: loads a plug-in DLL and makes, in order, the calls that the
// replacement host writes into the channel file they share
// (simhost/transport/channel/channel.h), or runs a whole scenario next to the
// DLL and streams back what the plug-in answered (simhost/transport/dll_port.h
// says how the two divide the work). ats_dll_host.exe and ats_dll_host64.exe
// are this alone, for simhost under Wine; simhost.exe and simhost64.exe start
// themselves as it (helper.h).
//
// The channel is the shared file alone; the process's standard output is
// pointed at standard error and its standard input reads nothing, so whatever
// the plug-in or the C runtime prints reaches the replacement host as the
// plug-in's text, never as a reply. An exception the plug-in does not handle,
// a call that does not return in time and a write outside the arrays handed to
// Elapse are each reported in one framed reply, after which the helper ends.
#include "simhost/transport/helper/helper.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it needs.
#include <mmsystem.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "loading/dll_loading.h"
#include "simhost/transport/channel/helper_side.h"
#include "simhost/transport/dll_port.h"
#include "simhost/transport/helper/calls/calls.h"
#include "simhost/transport/helper/calls/whole_run.h"
#include "simhost/transport/helper/measures/files.h"
#include "simhost/transport/helper/measures/growth.h"
#include "simhost/transport/helper/measures/imports.h"
#include "simhost/transport/helper/measures/loading.h"
#include "simhost/transport/helper/measures/manners.h"
#include "simhost/transport/helper/measures/shared.h"
#include "simhost/transport/helper/measures/state.h"
#include "simhost/transport/helper/measures/thread_start.h"
#include "simhost/transport/helper/measures/unloading.h"
#include "simhost/transport/helper/reports/call_stack.h"
#include "simhost/transport/helper/reports/faults.h"
#include "simhost/transport/helper/reports/notes.h"
#include "simhost/transport/helper/thunk/thunk.h"
#include "simhost/transport/helper/thunk/uninitialised.h"

using namespace helper;

namespace {

// Standard output becomes standard error, and standard input reads nothing,
// for the plug-in and the C runtime alike.
void quietStandardStreams() {
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    const HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_INPUT_HANDLE, nul);
    _dup2(_fileno(stderr), _fileno(stdout));
    const int nulFd = _open("NUL", _O_RDONLY);
    if (nulFd >= 0) _dup2(nulFd, _fileno(stdin));
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// The DLL loaded, its calls made as the host asks, until it quits.
int serve(wchar_t** argv);

}  // namespace

int helper::helperMain(int argc, wchar_t** argv) {
    quietStandardStreams();
    // Its sleeps while it waits for the host (channel/backoff.h) last a
    // millisecond, not the system's tick of up to 15.6 ms.
    timeBeginPeriod(1);

    if (argv == nullptr || argc != 4 || (shared = mapChannel(argv[3])) == nullptr) {
        std::fprintf(stderr,
                     "the replacement host starts its helper itself, with a DLL, a timeout and "
                     "a channel file it made\n");
        return 2;
    }
    // The host learns that the helper runs: a process that ends before this
    // failed in Wine's start, not in the plug-in.
    shared->lastOp.store(OpHello, std::memory_order_relaxed);
    watchFaults(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)), endIfOutsideTheArrays);
    // The rest, from loading the DLL on, with a simulator's stack left free.
    struct Served {
        wchar_t** argv;
        int result;
    } served{argv, 0};
    onSimulatorsStack(
        [](void* context) {
            auto& s = *static_cast<Served*>(context);
            s.result = serve(s.argv);
        },
        &served);
    return served.result;
}

namespace {

int serve(wchar_t** argv) {
    // Started to be made ready, with no plug-in (prepareHelper): it is.
    if (std::wcslen(argv[1]) == 1 && argv[1][0] == simhost::noPluginDll[0]) {
        reply(0, OpHello, ReplyOk, nullptr, 0);
        publish();
        awaitBatch();
        return 0;
    }

    HMODULE module = nullptr;
    DWORD error = 0;
    watchState();
    watchShared();
    watchFolder();
    const LoadingWatch loading;
    {
        const Call call(OpHello, 0);
        // The plug-in's imports are watched before its DllMain runs.
        EarlyWatch early(argv[1]);
        const CallerState before = callerState(OpHello);
        const SharedState sharedBefore = sharedState();
        module = LoadLibraryW(argv[1]);
        error = GetLastError();
        checkCallerState(before, OpHello, 0);
        checkShared(sharedBefore, OpHello, 0);
        if (module != nullptr) early.after(module);
    }
    if (module == nullptr) {
        loadFailed(
            "cannot load the DLL: " +
            ats::loading::loadFailure(argv[1], error, "not a DLL for this helper's edition"));
    }
    const std::string missing = ats::loading::resolveExports(module, plugin);
    if (!missing.empty()) loadFailed("the DLL lacks the export(s) " + missing);
    const std::vector<std::uint32_t> loaded = loading.after(module);
    reply(0, OpHello, ReplyOk, loaded.data(), static_cast<std::uint32_t>(loaded.size()));
    publish();
    awaitBatch();

    std::uint32_t head[2];  // op, seq
    std::int32_t a[elapseArgWords];
    std::vector<std::uint32_t> scenarioWords;
    while (readAll(head, sizeof head) && head[0] < OpQuit) {
        const std::uint32_t op = head[0];
        const std::uint32_t seq = head[1];
        const int words = argWords(op);
        if (words > 0 && !readAll(a, static_cast<DWORD>(4 * words))) break;
        const Call call(op, seq);
        // Once the DLL is unloaded, only Quit may follow.
        if (module == nullptr) return 2;
        if (op < OpScenario) {
            // Each call is judged by what it leaves of its caller's state.
            const auto calledOn = static_cast<std::uint32_t>(frame);
            // A simulator starts threads of its own while the DLL is loaded:
            // one after Load, one before Dispose and one after it, before
            // FreeLibrary, each attached to the DLL and detached (DllMain).
            if (op == OpDispose) startThreadAsASimulator("before " + callText(op, calledOn));
            const CallerState before = callerState(op);
            const SharedState sharedBefore = sharedState();
            if (!makeCall(op, seq, a)) return 2;
            checkCallerState(before, op, calledOn);
            checkShared(sharedBefore, op, calledOn);
            if (op == OpLoad || op == OpDispose) {
                startThreadAsASimulator("after " + callText(op, calledOn) +
                                        (op == OpDispose ? ", before FreeLibrary" : ""));
            }
            continue;
        }
        switch (op) {
            case OpScenario: {
                const auto n = static_cast<std::uint32_t>(a[0]);
                if (n > areaWords) return 2;
                const std::size_t at = scenarioWords.size();
                scenarioWords.resize(at + n);
                if (!readAll(&scenarioWords[at], 4 * n)) return 2;
                break;
            }
            case OpRun:
                runWhole(scenarioWords, seq);
                scenarioWords.clear();
                break;
            case OpMeasure:
                startMeasuring();
                startGrowth();
                break;
            case OpStackBytes: {
                if (a[0] < 0 || a[0] > maxPanelWords || a[1] < 0 || a[1] > maxSoundWords) return 2;
                const std::vector<std::uint32_t> words = stackBytesReply(seq, a[0], a[1]);
                reply(seq, OpStackBytes, ReplyOk, words.data(),
                      static_cast<std::uint32_t>(words.size()));
                break;
            }
            case OpUnload:
                unloadAndReply(module, loading.threadsBefore(), seq);
                module = nullptr;
                break;
            case OpFillUninitialised:
                if (a[0] < 0 || a[0] > 255) return 2;
                fillUninitialised(a[0]);
                break;
            case OpNotePastResult:
                resultOverrunEnds = false;
                break;
            case OpManners: {
                const std::vector<std::uint32_t> words = mannersReply();
                reply(seq, OpManners, ReplyOk, words.data(),
                      static_cast<std::uint32_t>(words.size()));
                break;
            }
            case OpNotes: {
                // What a drive's end tells: its growths, the files it made.
                noteGrowth();
                noteFolder();
                const std::vector<std::uint32_t> words = notesReply();
                reply(seq, OpNotes, ReplyOk, words.data(),
                      static_cast<std::uint32_t>(words.size()));
                break;
            }
            default:
                break;
        }
    }
    if (module != nullptr) FreeLibrary(module);
    return 0;
}

}  // namespace
