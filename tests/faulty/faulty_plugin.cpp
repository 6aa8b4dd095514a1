// The plug-in with one fault built in, for the replacement host's tests: it
// behaves as ats.dll does until frame faultFrame, where the fault chosen by
// FAULT strikes (Changed differs in one behaviour from the start). FAULT is
// one of the names in CMakeLists.txt. The fit ones (fit_*.dll) do what looks
// like a fault to a careless bench and is none.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "binding/forwarding.h"
#include "binding/plugin_calls.h"
#include "host/plugin_with_units.h"

namespace {

ATS_PLUGIN_WITH_UNITS;

constexpr int faultFrame = 100;
int frame = 0;

enum Fault {
    Crash,            // writes through a null pointer in Elapse
    CrashInKeyDown,   // the same in KeyDown, on the first key after faultFrame
    Hang,             // never returns from Elapse
    Stray,            // prints a line on every frame, and is otherwise correct
    StrayCrash,       // prints a line on every frame, then crashes as Crash does
    Overrun,          // writes the panel entry after the sixteenth
    FarOverrun,       // writes panel entries 16 to 65535, as a loop gone wrong would
    DivideByZero,     // an integer division by zero
    Throw,            // a C++ exception out of Elapse
    StackOverflow,    // unbounded recursion
    Exit,             // ExitProcess(7)
    DllMainFails,     // DllMain returns FALSE
    Changed,          // no fault: one behaviour changed, key 3 (acknowledge) ignored
    BrakeBeyond,      // from faultFrame on, a brake two notches past the emergency notch
    Unrepeatable,     // from faultFrame on, a panel entry that differs from load to load
    Allocates,        // from faultFrame on, allocates and frees on every frame
    Sleeps,           // sleeps 5 ms on each of the 200 frames from faultFrame on
    WritesFile,       // from faultFrame on, appends a line to its own file on every frame
    DllMainThread,    // DllMain starts a thread (which waits for ever)
    DllMainLoads,     // DllMain loads another plug-in, fault_changed.dll beside it
    CdeclExport,      // no fault in the code: SetBeaconData is exported from cdeclSetBeaconData
    RuntimeImport,    // imports vcruntime140.dll, which a plain Windows lacks
    SoundVaries,      // from faultFrame on, a sound entry that differs from load to load
    HangInLoad,       // never returns from Load
    WideArrays,       // no fault in a simulator: on every frame, writes panel entries 20 and 255
                      // and sound entry 9, which a simulator's arrays of 256 have
    SoundBeyond,      // from faultFrame on, 3 in sound entry 200, which is no sound command
    Waits,            // waits 1 ms for an event nobody sets, on each of the 200 frames from
                      // faultFrame on
    CatchesMessage,   // from faultFrame on, throws and catches a std::runtime_error, whose
                      // message is allocated
    HornThrows,       // a C++ exception out of HornBlow for the horn of kind 2, from the start
    CrashInLoad,      // writes through a null pointer in Load
    CrashInDispose,   // writes through a null pointer in Dispose
    X87InLoad,        // Load sets the x87 control word to 24-bit precision and leaves it so
    MxcsrInLoad,      // Load sets the MXCSR's flush to zero and denormals are zero, and leaves them
    DirectoryInLoad,  // Load changes the current directory to the temporary folder
    DllDirectoryInLoad,   // Load sets the DLL search directory (SetDllDirectory) to the temporary
                          // folder and leaves it so
    PriorityInLoad,       // Load raises its thread's priority to the highest and leaves it so
    HandlerInLoad,        // Load adds a vectored exception handler and never removes it
    FilterInLoad,         // Load sets an unhandled-exception filter of its own and leaves it
    ConsoleInLoad,        // Load opens a console of its own (AllocConsole)
    MessageBoxOnKey,      // from faultFrame on, a message box on every key pressed (KeyDown)
    MessageBoxInDllMain,  // DllMain shows a message box
    MessageBoxOnThread,   // Load starts a thread that shows a message box, and waits for it
    WindowInLoad,         // Load makes a visible top-level window
    PriorityInElapse,     // from faultFrame on, Elapse raises its thread's priority to the highest,
                          // through SetThreadPriority looked up, not imported
    // Fit, with no fault:
    Worker,    // a thread of its own, from Load to Dispose, that sleeps and allocates in its loop
    ZeroWait,  // polls an event on every frame: waits with a timeout of 0
    Catches,   // throws and catches a C++ exception in Elapse on every frame
    Restores,  // in Load, changes its thread's priority, the DLL directory and the
               // unhandled-exception filter and adds a vectored handler, each put back
               // before Load returns
};

// PriorityInElapse's SetThreadPriority, looked up in Load.
using SetPriority = BOOL(WINAPI*)(HANDLE, int);
SetPriority setPriority = nullptr;

// MessageBoxOnThread's thread.
DWORD WINAPI showBox(LPVOID) {
    if constexpr (FAULT == MessageBoxOnThread)
        MessageBoxW(nullptr, L"from a thread", L"fault_messageboxonthread", MB_YESNO);
    return 0;
}

// What HandlerInLoad, FilterInLoad and Restores install: a handler and a
// filter that handle nothing.
LONG CALLBACK passOn(EXCEPTION_POINTERS*) {
    return EXCEPTION_CONTINUE_SEARCH;
}

// The allocation is kept where the compiler cannot see it go unused.
int* volatile kept = nullptr;

// Catches throws from this frame on: from the first, so that what the C++
// runtime allocates once, on a thread's first throw, is done before a bench
// starts measuring.
volatile int throwsFrom = 0;

// An event nobody sets (Waits, ZeroWait), made in Load.
HANDLE event = nullptr;

// Worker's thread, and what tells it to stop.
HANDLE worker = nullptr;
volatile LONG stopWorker = 0;
DWORD WINAPI work(LPVOID) {
    while (stopWorker == 0) {
        kept = new int[16];
        delete[] kept;
        Sleep(1);
    }
    return 0;
}

// What Catches throws: no allocation of its own.
struct Overshoot {
    int frame;
};
volatile int caught = 0;
void mayThrow(int at) {
    if (at >= throwsFrom) throw Overshoot{at};
}

// The frame's work that a simulator's frame cannot afford.
void misbehave() {
    switch (FAULT) {
        case Allocates:
            kept = new int[64];
            delete[] kept;
            break;
        case Sleeps:
            // Not longer: every drive of a validation would take minutes.
            if (frame <= faultFrame + 200) Sleep(5);
            break;
        case Waits:
            if (frame <= faultFrame + 200) WaitForSingleObject(event, 1);
            break;
        case WritesFile: {
            char path[MAX_PATH + 32];
            const DWORD n = GetTempPathA(MAX_PATH, path);
            std::strcpy(path + (n > MAX_PATH ? 0 : n), "fault_writesfile.log");
            const HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (f != INVALID_HANDLE_VALUE) {
                DWORD written = 0;
                WriteFile(f, "frame\r\n", 7, &written, nullptr);
                CloseHandle(f);
            }
            break;
        }
        default:
            break;
    }
}

volatile int zero = 0;
int* volatile nowhere = nullptr;

// Deep enough for any stack; the bound keeps the compiler from calling it
// infinite.
int recurse(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth > (1 << 30) / 4096 + zero) return pad[0];
    return recurse(depth + 1) + pad[0];
}

void strike(int* panel) {
    switch (FAULT) {
        case Crash:
        case StrayCrash:
            *nowhere = 1;
            break;
        case Hang:
            for (;;) Sleep(1000);
        case Overrun:
            panel[16] = 1;
            break;
        case FarOverrun:
            for (int i = 16; i < 65536 + zero; ++i) panel[i] = i;
            break;
        case DivideByZero:
            panel[0] = 100 / zero;
            break;
        case Throw:
            throw std::runtime_error("the plug-in gave up");
        case StackOverflow:
            panel[0] = recurse(0);
            break;
        case Exit:
            ExitProcess(7);
        default:
            break;
    }
}

}  // namespace

DWORD WINAPI waitForEver(LPVOID) {
    for (;;) Sleep(1000);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    if (FAULT == DllMainThread) CreateThread(nullptr, 0, waitForEver, nullptr, 0, nullptr);
    if (FAULT == DllMainLoads) {
        char path[MAX_PATH + 32];
        const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
        char* slash = std::strrchr(path, '\\');
        if (n > 0 && slash != nullptr) {
            std::strcpy(slash + 1, "fault_changed.dll");
            LoadLibraryA(path);
        }
    }
    if constexpr (FAULT == MessageBoxInDllMain) {
        if (reason == DLL_PROCESS_ATTACH)
            MessageBoxA(nullptr, "loaded", "fault_messageboxindllmain", MB_OK | MB_ICONINFORMATION);
    }
    return FAULT == DllMainFails ? FALSE : TRUE;
}

using ats::binding::BeaconData;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

namespace {

// A sound volume, -9999 to -1, from the clock's finest digits: another on
// every frame and in every load.
int clockVolume() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return -1 - static_cast<int>(now.QuadPart % 9999);
}

// ats.dll's calls, with the fault in Elapse, KeyDown, Load, Dispose or HornBlow.
struct FaultyCalls : ats::binding::PluginCalls {
    Handles Elapse(VehicleState state, int* panel, int* sound) {
        if (FAULT == Stray || FAULT == StrayCrash) {
            std::printf("frame %d\n", frame);
        }
        if (frame++ == faultFrame) strike(panel);
        if (FAULT == ZeroWait) {
            const HANDLE both[] = {event, event};
            if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0 ||
                WaitForMultipleObjects(2, both, FALSE, 0) == WAIT_OBJECT_0)
                panel[0] = 1;
        }
        if (FAULT == CatchesMessage && frame > faultFrame) {
            try {
                throw std::runtime_error("the frame overshot");
            } catch (const std::runtime_error& e) {
                caught = e.what()[0];
            }
        }
        if (FAULT == Catches) {
            try {
                mayThrow(frame);
            } catch (const Overshoot& o) {
                caught = o.frame;
            }
        }
        Handles h = PluginCalls::Elapse(state, panel, sound);
        if (frame > faultFrame) misbehave();
        if (FAULT == PriorityInElapse && frame > faultFrame && setPriority != nullptr)
            setPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        if (FAULT == BrakeBeyond && frame > faultFrame) h.brake = serviceNotches + 3;
        if (FAULT == Unrepeatable && frame > faultFrame) panel[15] = loadStamp;
        if (FAULT == SoundVaries && frame > faultFrame) sound[7] = clockVolume();
        if (FAULT == SoundBeyond && frame > faultFrame) sound[200] = 3;
        if (FAULT == WideArrays) {
            panel[20] = 1;
            panel[255] = 2;
            sound[9] = 0;  // looped at full volume
        }
        return h;
    }
    void Load() {
        // The clock's finest digits: another value each time the DLL is loaded.
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        loadStamp = static_cast<int>(now.QuadPart & 0xffff) | 1;
        if (FAULT == HangInLoad)
            for (;;) Sleep(1000);
        if (FAULT == CrashInLoad) *nowhere = loadStamp;
        if (FAULT == Waits || FAULT == ZeroWait)
            event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (FAULT == X87InLoad) {
            const unsigned short single = 0x007F;
            __asm__ volatile("fldcw %0" : : "m"(single));
        }
        if (FAULT == MxcsrInLoad) {
            unsigned mxcsr = 0;
            __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
            mxcsr |= 0x8040;
            __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
        }
        if (FAULT == DirectoryInLoad) {
            char temp[MAX_PATH + 1];
            if (GetTempPathA(MAX_PATH, temp) != 0) SetCurrentDirectoryA(temp);
        }
        if (FAULT == DllDirectoryInLoad || FAULT == Restores) {
            char temp[MAX_PATH + 1];
            if (GetTempPathA(MAX_PATH, temp) != 0) SetDllDirectoryA(temp);
            if (FAULT == Restores) SetDllDirectoryA(nullptr);
        }
        if (FAULT == PriorityInLoad || FAULT == Restores) {
            const int was = GetThreadPriority(GetCurrentThread());
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
            if (FAULT == Restores) SetThreadPriority(GetCurrentThread(), was);
        }
        if (FAULT == HandlerInLoad || FAULT == Restores) {
            void* const handler = AddVectoredExceptionHandler(1, passOn);
            if (FAULT == Restores) RemoveVectoredExceptionHandler(handler);
        }
        if (FAULT == FilterInLoad || FAULT == Restores) {
            const LPTOP_LEVEL_EXCEPTION_FILTER was = SetUnhandledExceptionFilter(passOn);
            if (FAULT == Restores) SetUnhandledExceptionFilter(was);
        }
        if (FAULT == ConsoleInLoad) AllocConsole();
        if (FAULT == PriorityInElapse) {
            setPriority = reinterpret_cast<SetPriority>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadPriority")));
        }
        if (FAULT == MessageBoxOnThread) {
            const HANDLE shower = CreateThread(nullptr, 0, showBox, nullptr, 0, nullptr);
            if (shower != nullptr) {
                WaitForSingleObject(shower, INFINITE);
                CloseHandle(shower);
            }
        }
        if constexpr (FAULT == WindowInLoad) {
            CreateWindowExW(0, L"STATIC", L"fault_windowinload", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
        }
        if (FAULT == Worker) {
            stopWorker = 0;
            worker = CreateThread(nullptr, 0, work, nullptr, 0, nullptr);
        }
        PluginCalls::Load();
    }
    void Dispose() {
        if (FAULT == CrashInDispose) *nowhere = frame;
        if (worker != nullptr) {
            stopWorker = 1;
            WaitForSingleObject(worker, INFINITE);
            CloseHandle(worker);
            worker = nullptr;
        }
        if (event != nullptr) CloseHandle(event);
        event = nullptr;
        PluginCalls::Dispose();
    }
    void HornBlow(int kind) {
        if (FAULT == HornThrows && kind == 2) throw std::runtime_error("no such horn");
        PluginCalls::HornBlow(kind);
    }
    void SetVehicleSpec(VehicleSpec spec) {
        serviceNotches = spec.serviceNotches;
        PluginCalls::SetVehicleSpec(spec);
    }
    int serviceNotches = 8;
    int loadStamp = 0;
    void KeyDown(int key) {
        if (FAULT == CrashInKeyDown && frame > faultFrame) *nowhere = key;
        if (FAULT == Changed && key == 3) return;
        if constexpr (FAULT == MessageBoxOnKey) {
            if (frame > faultFrame) {
                char text[32];
                std::snprintf(text, sizeof text, "key %d pressed", key);
                if (MessageBoxA(nullptr, text, "fault_messageboxonkey", MB_OKCANCEL) != IDOK)
                    return;
            }
        }
        PluginCalls::KeyDown(key);
    }
};
FaultyCalls calls{{plugin}};

}  // namespace

#define ATS_FORWARD_TARGET calls
ATS_PLUGIN_EXPORTS(ATS_FORWARD_EXPORT)

#if defined(ATS_IMPORTS_VCRUNTIME)
// fault_runtimeimport: one import from the Visual C++ runtime.
extern "C" int __cdecl _purecall();
void* volatile runtimeImport = reinterpret_cast<void*>(&_purecall);
#endif

// fault_cdeclexport exports this as SetBeaconData: a cdecl function, which
// leaves its 16 bytes of arguments on the stack for the caller.
extern "C" void cdeclSetBeaconData(BeaconData beacon) {
    calls.SetBeaconData(beacon);
}
