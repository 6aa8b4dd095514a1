// The plug-in with one fault built in, for the replacement host's tests: it
// behaves as ats.dll does until frame faultFrame, where the fault chosen by
// FAULT strikes (Changed differs in one behaviour from the start). FAULT is
// one of the names in CMakeLists.txt. The fit ones (fit_*.dll) do what looks
// like a fault to a careless bench and is none.
#include <windows.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "binding/forwarding.h"
#include "binding/plugin_calls.h"
#include "host/plugin_with_units.h"

// FrameChecks's Elapse, exported from resultKeepingElapse, keeps here the
// hidden pointer to its handles result as it is called.
extern "C" {
int* volatile handlesResult = nullptr;
}

namespace {

ATS_PLUGIN_WITH_UNITS;

constexpr int faultFrame = 100;
int frame = 0;

enum Fault {
    Crash,             // writes through a null pointer in Elapse
    CrashInKeyDown,    // the same in KeyDown, on the first key after faultFrame
    Hang,              // never returns from Elapse
    Stray,             // prints a line on every frame, and is otherwise correct
    StrayCrash,        // prints a line on every frame, then crashes as Crash does
    Overrun,           // writes the panel entry after the sixteenth
    FarOverrun,        // writes panel entries 16 to 65535, as a loop gone wrong would
    DivideByZero,      // an integer division by zero
    Throw,             // a C++ exception out of Elapse
    StackOverflow,     // unbounded recursion
    Exit,              // ExitProcess(7)
    DllMainFails,      // DllMain returns FALSE
    Changed,           // no fault: one behaviour changed, key 3 (acknowledge) ignored
    BrakeBeyond,       // from faultFrame on, a brake two notches past the emergency notch
    Unrepeatable,      // from faultFrame on, a panel entry that differs from load to load
    Allocates,         // from faultFrame on, allocates and frees on every frame
    Sleeps,            // sleeps 5 ms on each of the 200 frames from faultFrame on
    WritesFile,        // from faultFrame on, appends a line to its own file on every frame
    DllMainThread,     // DllMain starts a thread (which waits for ever)
    DllMainLoads,      // DllMain loads another plug-in, fault_changed.dll beside it
    CdeclExport,       // no fault in the code: SetBeaconData is exported from cdeclSetBeaconData
    RuntimeImport,     // imports vcruntime140.dll, which a plain Windows lacks
    SoundVaries,       // from faultFrame on, a sound entry that differs from load to load
    HangInLoad,        // never returns from Load
    WideArrays,        // no fault in a simulator: on every frame, writes panel entries 20 and 255
                       // and sound entry 9, which a simulator's arrays of 256 have
    SoundBeyond,       // from faultFrame on, 3 in sound entry 200, which is no sound command
    Waits,             // waits 1 ms for an event nobody sets, on each of the 200 frames from
                       // faultFrame on
    RejectsAndKeeps,   // as RejectsBeacon, and keeps a block it allocates on every frame (in the
                       // handler, on a frame that rejects a beacon)
    HornThrows,        // a C++ exception out of HornBlow for the horn of kind 2, from the start
    CrashInLoad,       // writes through a null pointer in Load
    CrashInDispose,    // writes through a null pointer in Dispose
    CrashInLoadAgain,  // writes through a null pointer in a Load after the first in the process
    X87InLoad,         // Load sets the x87 control word to 24-bit precision and leaves it so
    MxcsrInLoad,      // Load sets the MXCSR's flush to zero and denormals are zero, and leaves them
    DirectoryInLoad,  // Load changes the current directory to the temporary folder
    BusyLoop,         // works 40 ms on the frame after each 10 s of the clock, from faultFrame on
    BareSettings,     // Load reads its settings by a bare file name, from the current directory,
                      // and crashes when they are not there
    CpuidInLoad,      // Load is exported from cpuidLoad, which runs cpuid (EBX/RBX changed)
    RegisterInElapse,  // Elapse is exported from clobberingElapse, which zeroes ESI (32-bit)
                       // or XMM6 (64-bit)
    ThreadLeft,        // Load starts a thread, waiting for work, that nothing ever stops
    HangInUnload,      // Load starts a thread that a static object's destructor stops and waits
                       // for: FreeLibrary never returns, as the thread cannot end under the
                       // loader lock
    HandlerLeft,       // Load adds a vectored exception handler that nothing removes
    FilterLeft,        // Load sets an unhandled-exception filter that nothing sets back
    DisposeFrees,      // Dispose frees the state that only the first Load allocates: Elapse
                       // after Load again writes to freed memory
    Underrun,          // from faultFrame on, sets the panel entry that the last beacon's optional
                       // value modulo 8 names when it is below 8, a signed bound: a negative
                       // value writes before the start of the panel array (-7 to -1)
    MidUnderrun,       // at faultFrame, writes panel entry -300: in the page before the array,
                       // past the guard entries nearest to it
    FarUnderrun,       // at faultFrame, writes panel entry -100000, as an index counted from the
                       // wrong end would
    StackLeftover,     // from faultFrame on, panel entry 13 from a local that nothing sets:
                       // whatever the stack held
    HeapLeftover,      // from faultFrame on, panel entry 12 from a block that Load allocates
                       // (a megabyte) and nothing sets: whatever the heap gave
    SlowElapse,        // sleeps 5 ms in every Elapse, from the first frame: fit in all else
    FrameChecks,  // fails each check of every frame, each by a call that picks it (strikeNext),
                  // and those of a drive's end from Load on (its Load also makes a log in the
                  // current folder and leaves the C runtime's locale German)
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
    ChangesTwice,         // Load changes the x87 control word, the MXCSR, the DLL directory, its
                          // thread's priority and the unhandled-exception filter, and the Elapse
                          // on frame 10 changes each again, otherwise; neither puts them back
    LeaksHandle,          // makes an event on every frame and never closes it
    LeaksMemory,          // allocates a kilobyte on every frame and keeps it
    FileInCwd,            // Load makes its log by a bare name, in the current folder, and each key
                          // pressed appends a line to it
    LocaleInLoad,         // Load sets the C runtime's locale to German, never put back, and the
                          // Elapse on faultFrame sets it again
    ErrorModeInLoad,      // Load sets the process's error mode to SEM_FAILCRITICALERRORS alone
    X87Left,              // Load, and each Elapse from faultFrame on, leave a value on the x87
                          // register stack (an fld with no fstp)
    DirectionFlag,        // each Elapse from faultFrame on returns with the direction flag set
    StackAligned,         // Elapse is exported from alignedElapse, which from faultFrame on
                          // stores with movaps to the stack as if it were aligned to 16
    DeepStack,            // each Elapse from faultFrame on uses 900 KB of stack
    ThreadAttach,         // once Load was called, DllMain writes through a null pointer for every
                          // thread that starts (DLL_THREAD_ATTACH)
    ThreadDetach,         // the same for every thread that ends (DLL_THREAD_DETACH)
    TimerLeft,            // Load sets a timer (CreateTimerQueueTimer) that runs every 100 ms, which
                          // nothing deletes: it is due at the unloading
    PoolLeft,             // the same with a thread-pool timer (CreateThreadpoolTimer), never closed
    ApcLeft,      // Load queues an APC to its caller's thread (QueueUserAPC), which runs at the
                  // thread's next alertable wait
    HandlesWide,  // Elapse is exported from wideElapse, declared to return a 16-byte record:
                  // 4 bytes of 0 past the 12 of the handles, from the first frame
    KeepsPanel,   // keeps the panel pointer Elapse is handed, and writes panel entry 0 through
                  // it in KeyDown and in SetBeaconData

    SlowPairIgnored,  // no fault: one behaviour changed, a timed-check pair's first beacon
                      // (type 0) ignored under 30 km/h, so that a slow pair rings no bell
    KeyThenBeacon,    // writes through a null pointer in the Elapse after a beacon of type
                      // crashBeaconType that follows a press of key crashKey, from the start
    // Fit, with no fault:
    Worker,    // a thread of its own, from Load to Dispose, that sleeps and allocates in its loop
    ZeroWait,  // polls an event on every frame: waits with a timeout of 0
    Catches,   // throws and catches a C++ exception in Elapse on every frame
    OwnSettings,  // Load reads its settings beside its own module, by the module's path, and
                  // crashes when they are not there
    Zeroed,       // from faultFrame on, panel entry 12 from blocks Load had zeroed or set: calloc,
                  // HeapAlloc and HeapReAlloc's growth with HEAP_ZERO_MEMORY, realloc's kept part
    Restores,     // in Load, changes its thread's priority, the DLL directory and the
                  // unhandled-exception filter and adds a vectored handler, each put back
                  // before Load returns
    RejectsBeacon,      // decodes each beacon in the next Elapse and reports a type it does not
                        // know by throwing a std::invalid_argument, whose message is allocated,
                        // and catches it there; Load rejects one first
    AllocatesAndFrees,  // Load allocates a table that Dispose frees, and the
                        // first sixteen beacons fill a cache of as many blocks (16 KB each), kept
                        // until Dispose
    LocaleRestores,     // Load sets the C runtime's locale to German, reads a number by it and
                        // puts the locale back
    LogsBeside,         // Load makes its log beside its own module, by the module's path, and
                        // each key pressed appends a line to it
    X87Popped,          // each Elapse from faultFrame on pushes a value on the x87 stack and
                        // pops it
    DirectionCleared,   // each Elapse from faultFrame on copies backwards with the direction
                        // flag set, and clears it
    StackRealigned,     // Elapse is exported from realignedElapse, which from faultFrame on
                        // aligns the stack to 16 itself and stores to it with movaps
    StackInBudget,      // each Elapse from faultFrame on uses 400 KB of stack
    CountsThreads,      // DllMain counts the threads that start and end, and gives each a block
                        // of its own (thread-local, freed as it ends)
    Timer,              // sets the timers of TimerLeft and PoolLeft, and deletes and closes them in
                        // Dispose, waiting for their callbacks
    Writes256,          // writes all 256 entries of both arrays in every Elapse, having read that
                        // each still holds what it wrote the frame before (a crash if not)
};

// The DLL's own module, from DllMain.
HMODULE self = nullptr;

// The settings file's first byte, or a crash when there is no such file:
// by a bare name, or beside the module.
volatile char setting = 0;
void readSettings(bool besideTheModule, const char* name) {
    char path[MAX_PATH + 32] = {};
    if (besideTheModule) {
        const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
        char* slash = std::strrchr(path, '\\');
        if (n == 0 || slash == nullptr) return;
        std::strcpy(slash + 1, name);
    } else {
        std::strcpy(path, name);
    }
    std::FILE* file = std::fopen(path, "rb");
    int* volatile crash = nullptr;
    if (file == nullptr) *crash = 1;
    setting = static_cast<char>(std::fgetc(file));
    std::fclose(file);
}

// PriorityInElapse's SetThreadPriority, looked up in Load.
using SetPriority = BOOL(WINAPI*)(HANDLE, int);
SetPriority setPriority = nullptr;

// MessageBoxOnThread's thread.
DWORD WINAPI showBox(LPVOID) {
    if constexpr (FAULT == MessageBoxOnThread)
        MessageBoxW(nullptr, L"from a thread", L"fault_messageboxonthread", MB_YESNO);
    return 0;
}

// The allocation is kept where the compiler cannot see it go unused.
int* volatile kept = nullptr;
void* volatile keptBlock = nullptr;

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

// ThreadLeft's thread: waits for work that never comes, for ever.
HANDLE work_ = nullptr;
DWORD WINAPI awaitWork(LPVOID) {
    while (WaitForSingleObject(work_, INFINITE) == WAIT_OBJECT_0) ResetEvent(work_);
    return 0;
}

// HangInUnload's thread, which its destructor, on the DLL's unloading, tells
// to stop and waits for.
volatile LONG stopTicker = 0;
DWORD WINAPI tick(LPVOID) {
    while (stopTicker == 0) Sleep(1);
    return 0;
}
struct Ticker {
    HANDLE thread = nullptr;
    void start() {
        if (thread == nullptr) thread = CreateThread(nullptr, 0, tick, nullptr, 0, nullptr);
    }
    ~Ticker() {
        if (thread == nullptr) return;
        stopTicker = 1;
        WaitForSingleObject(thread, INFINITE);
    }
} ticker;

// What HandlerLeft, FilterLeft, HandlerInLoad, FilterInLoad and Restores
// install: a handler and a filter that let every exception go on.
LONG WINAPI passOn(EXCEPTION_POINTERS*) {
    return EXCEPTION_CONTINUE_SEARCH;
}

// ChangesTwice's second filter, another than the first.
LONG WINAPI passOnToo(EXCEPTION_POINTERS*) {
    return EXCEPTION_CONTINUE_SEARCH;
}

// ChangesTwice's change in Load (first) and in the Elapse on frame 10:
// precision 24-bit and flush to zero with denormals are zero, then rounding
// toward zero in both words, each from the word the call found; the DLL
// directory the temporary folder, then the system folder; the priority
// highest, then lowest; the filter passOn, then passOnToo.
void changeState(bool first) {
    unsigned short x87 = 0;
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    x87 = first ? static_cast<unsigned short>(x87 & ~0x0300) : x87 | 0x0C00;
    __asm__ volatile("fldcw %0" : : "m"(x87));
    unsigned mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= first ? 0x8040 : 0x6000;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    char folder[MAX_PATH + 1];
    if ((first ? GetTempPathA(MAX_PATH, folder) : GetSystemDirectoryA(folder, MAX_PATH)) != 0)
        SetDllDirectoryA(folder);
    SetThreadPriority(GetCurrentThread(), first ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_LOWEST);
    SetUnhandledExceptionFilter(first ? passOn : passOnToo);
}

// DisposeFrees's state: pages of its own, allocated by the first Load only.
int* tables = nullptr;
constexpr SIZE_T tableBytes = 4096;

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

// BusyLoop's clock, in tens of seconds, at the last frame; and its work,
// which takes the processor for this long.
int lastTenSeconds = 0;
void busy(int ms) {
    LARGE_INTEGER start, now, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    do {
        QueryPerformanceCounter(&now);
    } while ((now.QuadPart - start.QuadPart) * 1000 < ms * frequency.QuadPart);
}

// Deep enough for any stack; the bound keeps the compiler from calling it
// infinite.
int recurse(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth > (1 << 30) / 4096 + zero) return pad[0];
    return recurse(depth + 1) + pad[0];
}

// StackLeftover's local: as far as the compiler knows, the empty assembly
// sets it, so it is read from the stack as it was left.
[[gnu::noinline]] int leftover() {
    int unset;
    asm volatile("" : "=m"(unset));
    return unset;
}

// HeapLeftover's block, allocated in Load: large enough that the heap takes
// fresh pages for it, zeros in a plain process, so that two plain loads read
// the same, whatever else the process allocated before.
constexpr int leftoverInts = 1 << 18;
int* volatile settings = nullptr;

// Zeroed's sum of what its blocks held, in Load.
volatile int zeroedSum = -1;
void sumZeroedBlocks() {
    // Volatile, so that the compiler reads what the allocators gave.
    const HANDLE heap = GetProcessHeap();
    int* volatile a = static_cast<int*>(std::calloc(8, sizeof(int)));
    int* volatile b = static_cast<int*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 8 * sizeof(int)));
    int* volatile c = static_cast<int*>(std::malloc(4 * sizeof(int)));
    int* volatile d = static_cast<int*>(HeapAlloc(heap, 0, 4 * sizeof(int)));
    if (a == nullptr || b == nullptr || c == nullptr || d == nullptr) return;
    for (int i = 0; i < 4; ++i) c[i] = d[i] = i + 1;
    c = static_cast<int*>(std::realloc(c, 64 * sizeof(int)));  // its first four kept
    d = static_cast<int*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, d, 8 * sizeof(int)));
    if (c == nullptr || d == nullptr) return;
    int sum = 0;
    for (int i = 0; i < 8; ++i) sum += a[i] + b[i] + d[i];
    for (int i = 0; i < 4; ++i) sum += c[i];
    zeroedSum = sum;
    std::free(a);
    HeapFree(heap, 0, b);
    std::free(c);
    HeapFree(heap, 0, d);
}

// KeepsPanel's pointer, from the last Elapse.
int* volatile keptPanel = nullptr;

// Writes256: every entry of both arrays, from the frame and its number, as
// its Elapse ends; as the next begins, a crash unless each holds it still.
// The sound's commands are in range (-9999 to 0).
constexpr int writtenEntries = 256;
int writtenFrames = 0;  // the Elapse calls since Load
int panelWritten(int frame, int i) {
    return frame * writtenEntries + i;
}
int soundWritten(int frame, int i) {
    return -((frame + i) % 10000);
}
void readAll(const int* panel, const int* sound) {
    const int last = writtenFrames - 1;
    for (int i = 0; i < writtenEntries && writtenFrames > 0; ++i) {
        if (panel[i] != panelWritten(last, i) || sound[i] != soundWritten(last, i)) *nowhere = i;
    }
}
void writeAll(int* panel, int* sound) {
    for (int i = 0; i < writtenEntries; ++i) {
        panel[i] = panelWritten(writtenFrames, i);
        sound[i] = soundWritten(writtenFrames, i);
    }
    ++writtenFrames;
}

// Underrun's entry, from the last beacon.
volatile int lampFromBeacon = 8;

// KeyThenBeacon's key and beacon type, in that order: a pair that the
// validator's drives of random calls from seeds 1 and 2 make (a few thousand
// frames in), and none of its fixed drives.
constexpr int crashKey = 8;
constexpr int crashBeaconType = 75;
bool crashKeyPressed = false;
bool crashArmed = false;

// FrameChecks: a brake past the emergency notch on every frame, and what
// the Elapse after the call that picks it does: Initialize(1) a crash,
// SetVehicleSpec of 20 service notches a hang, SetBeaconData of type 200 a
// write past a simulator's panel array of 256 entries, KeyDown(15) the
// process's end; and an Elapse at a speed that is no number a write past its
// handles result, in it and every Elapse after.
enum Strike { NoStrike, CrashNext, HangNext, OverrunNext, ExitNext, PastResultNext };
volatile int strikeNext = NoStrike;
void strikeAsPicked(int* panel) {
    switch (strikeNext) {
        case CrashNext:
            *nowhere = 1;
            break;
        case HangNext:
            for (;;) Sleep(1000);
        case OverrunNext:
            panel[256] = 1;
            break;
        case ExitNext:
            ExitProcess(7);
        case PastResultNext:
            if (handlesResult != nullptr) handlesResult[3] = 0;
            break;
        default:
            break;
    }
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
        case MidUnderrun:
            panel[-300 + zero] = 1;
            break;
        case FarUnderrun:
            panel[-100000 + zero] = 1;
            break;
        default:
            break;
    }
}

// ThreadAttach's and ThreadDetach's: set by Load.
volatile LONG loadCalled = 0;
// CountsThreads's count and thread-local slot.
volatile LONG threadsNow = 0;
DWORD threadSlot = TLS_OUT_OF_INDEXES;

// TimerLeft's, PoolLeft's and Timer's timers, set in Load to run every
// 100 ms from 100 ms on; the APC of ApcLeft.
constexpr DWORD timerEveryMs = 100;
HANDLE queueTimer = nullptr;
PTP_TIMER poolTimer = nullptr;
volatile LONG timerRuns = 0;
VOID CALLBACK onQueueTimer(PVOID, BOOLEAN) {
    InterlockedIncrement(&timerRuns);
}
VOID CALLBACK onPoolTimer(PTP_CALLBACK_INSTANCE, PVOID, PTP_TIMER) {
    InterlockedIncrement(&timerRuns);
}
VOID CALLBACK onApc(ULONG_PTR) {
    caught = 1;
}
void setTimers() {
    if (FAULT == TimerLeft || FAULT == Timer) {
        CreateTimerQueueTimer(&queueTimer, nullptr, onQueueTimer, nullptr, timerEveryMs,
                              timerEveryMs, WT_EXECUTEDEFAULT);
    }
    if (FAULT == PoolLeft || FAULT == Timer) {
        poolTimer = CreateThreadpoolTimer(onPoolTimer, nullptr, nullptr);
        const LONGLONG due = -static_cast<LONGLONG>(timerEveryMs) * 10000;  // from now, in 100 ns
        FILETIME at{static_cast<DWORD>(due), static_cast<DWORD>(due >> 32)};
        if (poolTimer != nullptr) SetThreadpoolTimer(poolTimer, &at, timerEveryMs, 0);
    }
}
// Timer's Dispose: each deleted or closed once no callback of it runs.
void stopTimers() {
    if (queueTimer != nullptr) DeleteTimerQueueTimer(nullptr, queueTimer, INVALID_HANDLE_VALUE);
    queueTimer = nullptr;
    if (poolTimer != nullptr) {
        SetThreadpoolTimer(poolTimer, nullptr, 0, 0);
        WaitForThreadpoolTimerCallbacks(poolTimer, TRUE);
        CloseThreadpoolTimer(poolTimer);
    }
    poolTimer = nullptr;
}

// DllMain for a thread that starts or ends.
void threadCall(DWORD reason) {
    const bool starts = reason == DLL_THREAD_ATTACH;
    if (loadCalled != 0 &&
        ((FAULT == ThreadAttach && starts) || (FAULT == ThreadDetach && !starts)))
        *nowhere = 1;
    if (FAULT == CountsThreads && threadSlot != TLS_OUT_OF_INDEXES) {
        if (starts) {
            InterlockedIncrement(&threadsNow);
            TlsSetValue(threadSlot, new int[4]{});
        } else {
            InterlockedDecrement(&threadsNow);
            delete[] static_cast<int*>(TlsGetValue(threadSlot));
            TlsSetValue(threadSlot, nullptr);
        }
    }
}

}  // namespace

DWORD WINAPI waitForEver(LPVOID) {
    for (;;) Sleep(1000);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_THREAD_ATTACH || reason == DLL_THREAD_DETACH) threadCall(reason);
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    self = module;
    if (FAULT == CountsThreads) threadSlot = TlsAlloc();
    if (FAULT == DllMainThread) CreateThread(nullptr, 0, waitForEver, nullptr, 0, nullptr);
    if (FAULT == DllMainLoads) {
        char path[MAX_PATH + 32];
        const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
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

// RejectsBeacon's and RejectsAndKeeps's beacons passed since the last Elapse,
// by type, which it decodes there.
int pendingTypes[8];
int pendingCount = 0;
// Its decoder knows the types 1 to 8 (0, which the bench's measured drive
// passes, among those it does not): any other is an error, whose message is
// longer than a string holds in itself.
void decode(int type) {
    if (type < 1 || type > 8)
        throw std::invalid_argument("unknown beacon type " + std::to_string(type) +
                                    ": the beacon is ignored");
}
// Decodes the pending beacons; RejectsAndKeeps keeps a block on every frame,
// allocated in the handler on a frame that rejects one.
void decodePending() {
    void* block = nullptr;
    for (int i = 0; i < pendingCount; ++i) {
        try {
            decode(pendingTypes[i]);
        } catch (const std::invalid_argument& e) {
            caught = e.what()[0];
            if (FAULT == RejectsAndKeeps && block == nullptr) block = std::malloc(64);
        }
    }
    pendingCount = 0;
    if (FAULT == RejectsAndKeeps) keptBlock = block != nullptr ? block : std::malloc(64);
}

// LeaksMemory's blocks, each holding the last, so that none is unreachable
// as far as the compiler knows.
void* volatile leakedBlocks = nullptr;
void leakMemory() {
    void** block = static_cast<void**>(std::malloc(1024));
    if (block == nullptr) return;
    std::memset(block, 0x5A, 1024);
    *block = leakedBlocks;
    leakedBlocks = block;
}

// AllocatesAndFrees's table, from Load to Dispose, and its cache of blocks, filled
// by the first beacons, bounded, kept until Dispose.
void* allocatedTable = nullptr;
void* cache[16] = {};
int cached = 0;
void fillCache() {
    if (cached < static_cast<int>(std::size(cache))) cache[cached++] = std::malloc(16384);
}
void emptyCache() {
    for (void*& block : cache) {
        std::free(block);
        block = nullptr;
    }
    cached = 0;
}

// FileInCwd's and LogsBeside's log: a line appended, by a bare name or
// beside the module.
void appendLog(const char* line) {
    char path[MAX_PATH + 32] = {};
    if (FAULT == LogsBeside) {
        const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
        char* slash = std::strrchr(path, '\\');
        if (n == 0 || slash == nullptr) return;
        std::strcpy(slash + 1, "fit_logsbeside.log");
    } else {
        std::strcpy(path, FAULT == FrameChecks ? "fault_framechecks.log" : "fault_fileincwd.log");
    }
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) return;
    std::fputs(line, file);
    std::fclose(file);
}

// LocaleRestores's number, read with a German locale's decimal comma.
volatile double readNumber = 0.0;
// The x87 stack, the direction flag and the stack at the end of an Elapse
// from faultFrame on: a value left or pushed and popped; the flag left set,
// or set for a backward copy and cleared; this many bytes of stack used
// (touched page by page, as the compiler's stack probe does for a large
// frame).
void x87Push() {
    __asm__ volatile("fld1");
}
void x87PushAndPop() {
    __asm__ volatile("fld1\n\tfstp %%st(0)" ::: "st");
}
void directionSet() {
    __asm__ volatile("std" ::: "memory");
}
char backwards[16] = "0123456789abcde";
void backwardCopy() {
    char* to = backwards + 15;
    const char* from = backwards + 14;
    std::size_t n = 15;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
}
[[gnu::noinline]] int useStack(std::size_t bytes) {
    volatile char* const used = static_cast<char*>(__builtin_alloca(bytes));
    used[0] = 1;
    used[bytes - 1] = 2;
    return used[0] + used[bytes - 1];
}
volatile int stackUse = 0;

// ats.dll's calls, with the fault in Elapse, KeyDown, Load, Dispose or HornBlow.
struct FaultyCalls : ats::binding::PluginCalls {
    Handles Elapse(VehicleState state, int* panel, int* sound) {
        // Read first, before the plug-in's own calls use the stack below.
        const int unset = FAULT == StackLeftover ? leftover() : 0;
        lastSpeed = state.speed;
        if (FAULT == Stray || FAULT == StrayCrash) {
            std::printf("frame %d\n", frame);
        }
        if (FAULT == Writes256) readAll(panel, sound);
        if (frame++ == faultFrame) strike(panel);
        if (FAULT == FrameChecks && state.speed != state.speed) strikeNext = PastResultNext;
        if (FAULT == FrameChecks) strikeAsPicked(panel);
        if (FAULT == KeyThenBeacon && crashArmed) *nowhere = 1;
        if (FAULT == ZeroWait) {
            const HANDLE both[] = {event, event};
            if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0 ||
                WaitForMultipleObjects(2, both, FALSE, 0) == WAIT_OBJECT_0)
                panel[0] = 1;
        }
        if (FAULT == RejectsBeacon || FAULT == RejectsAndKeeps) decodePending();
        if (FAULT == Catches) {
            try {
                mayThrow(frame);
            } catch (const Overshoot& o) {
                caught = o.frame;
            }
        }
        if (FAULT == BusyLoop && frame > faultFrame && state.time / 10000 != lastTenSeconds) {
            busy(40);
        }
        lastTenSeconds = state.time / 10000;
        Handles h = PluginCalls::Elapse(state, panel, sound);
        if (frame > faultFrame) misbehave();
        if (FAULT == SlowElapse) Sleep(5);
        if (FAULT == ChangesTwice && frame == 11) changeState(false);  // counted from 1 here
        if (FAULT == PriorityInElapse && frame > faultFrame && setPriority != nullptr)
            setPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        if (FAULT == BrakeBeyond && frame > faultFrame) h.brake = serviceNotches + 3;
        if (FAULT == FrameChecks) h.brake = serviceNotches + 3;
        if (FAULT == Unrepeatable && frame > faultFrame) panel[15] = loadStamp;
        if (FAULT == SoundVaries && frame > faultFrame) sound[7] = clockVolume();
        if (FAULT == SoundBeyond && frame > faultFrame) sound[200] = 3;
        if (FAULT == DisposeFrees) tables[frame % (tableBytes / sizeof(int))] = h.brake;
        if (FAULT == Underrun && frame > faultFrame && lampFromBeacon < 8)
            panel[lampFromBeacon] = 1;
        if (FAULT == StackLeftover && frame > faultFrame) panel[13] = unset;
        if (FAULT == Zeroed && frame > faultFrame) panel[12] = zeroedSum;
        if (FAULT == HeapLeftover && frame > faultFrame) panel[12] = settings[2];
        if (FAULT == LeaksHandle) CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (FAULT == LeaksMemory) leakMemory();
        if (FAULT == LocaleInLoad && frame == faultFrame + 1)  // counted from 1 here
            std::setlocale(LC_ALL, "German");
        if (FAULT == KeepsPanel) keptPanel = panel;
        if (FAULT == Writes256) writeAll(panel, sound);
        if (FAULT == WideArrays) {
            panel[20] = 1;
            panel[255] = 2;
            sound[9] = 0;  // looped at full volume
        }
        if (FAULT == DeepStack && frame > faultFrame) stackUse = useStack(900 * 1024);
        if (FAULT == StackInBudget && frame > faultFrame) stackUse = useStack(400 * 1024);
        if (FAULT == X87Popped && frame > faultFrame) x87PushAndPop();
        if (FAULT == DirectionCleared && frame > faultFrame) backwardCopy();
        if (FAULT == X87Left && frame > faultFrame) x87Push();
        if (FAULT == DirectionFlag && frame > faultFrame) directionSet();
        return h;
    }
    void Load() {
        // The clock's finest digits: another value each time the DLL is loaded.
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        loadStamp = static_cast<int>(now.QuadPart & 0xffff) | 1;
        // Loaded again, it strikes again where it did the first time.
        frame = 0;
        writtenFrames = 0;
        keptPanel = nullptr;
        if (FAULT == HangInLoad)
            for (;;) Sleep(1000);
        if (FAULT == CrashInLoad) *nowhere = loadStamp;
        if (FAULT == CrashInLoadAgain && loads++ > 0) *nowhere = loadStamp;
        if (FAULT == Waits || FAULT == ZeroWait)
            event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // FrameChecks fails the checks of a drive's end from the first drive
        // on as well: its Load leaves the x87 control word changed and a
        // thread running, and shows a message box.
        if (FAULT == FrameChecks) {
            CreateThread(nullptr, 0, waitForEver, nullptr, 0, nullptr);
            MessageBoxA(nullptr, "loaded", "fault_framechecks", MB_OK);
        }
        if (FAULT == X87InLoad || FAULT == FrameChecks) {
            const unsigned short single = 0x007F;
            __asm__ volatile("fldcw %0" : : "m"(single));
        }
        if (FAULT == MxcsrInLoad) {
            unsigned mxcsr = 0;
            __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
            mxcsr |= 0x8040;
            __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
        }
        if (FAULT == BareSettings) readSettings(false, "fault_baresettings.ini");
        if (FAULT == OwnSettings) readSettings(true, "fit_ownsettings.ini");
        if (FAULT == DirectoryInLoad) {
            char temp[MAX_PATH + 1];
            if (GetTempPathA(MAX_PATH, temp) != 0) SetCurrentDirectoryA(temp);
        }
        if (FAULT == HeapLeftover && settings == nullptr) settings = new int[leftoverInts];
        if (FAULT == Zeroed) sumZeroedBlocks();
        // A beacon rejected once, so that what the C++ runtime allocates and
        // keeps on a thread's first throw is done before a bench measures.
        if (FAULT == RejectsBeacon || FAULT == RejectsAndKeeps) {
            pendingTypes[0] = 0;
            pendingCount = 1;
            decodePending();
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
        if (FAULT == ChangesTwice) changeState(true);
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
        if (FAULT == ThreadLeft) {
            work_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            CreateThread(nullptr, 0, awaitWork, nullptr, 0, nullptr);
        }
        if (FAULT == HangInUnload) ticker.start();
        loadCalled = 1;
        if (FAULT == ApcLeft) QueueUserAPC(onApc, GetCurrentThread(), 0);
        if (FAULT == TimerLeft || FAULT == PoolLeft || FAULT == Timer) setTimers();
        if (FAULT == HandlerLeft) AddVectoredExceptionHandler(1, passOn);
        if (FAULT == FilterLeft) SetUnhandledExceptionFilter(passOn);
        if (FAULT == FileInCwd || FAULT == LogsBeside || FAULT == FrameChecks)
            appendLog("loaded\r\n");
        if (FAULT == LocaleInLoad || FAULT == LocaleRestores || FAULT == FrameChecks) {
            const std::string was = std::setlocale(LC_ALL, nullptr);
            std::setlocale(LC_ALL, "German");
            readNumber = std::atof("1,5");
            if (FAULT == LocaleRestores) std::setlocale(LC_ALL, was.c_str());
        }
        if (FAULT == ErrorModeInLoad) SetErrorMode(SEM_FAILCRITICALERRORS);
        if (FAULT == AllocatesAndFrees) allocatedTable = std::malloc(1 << 16);
        if (FAULT == DisposeFrees && tables == nullptr) {
            tables = static_cast<int*>(
                VirtualAlloc(nullptr, tableBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        }
        PluginCalls::Load();
        if (FAULT == X87Left) x87Push();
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
        if (FAULT == DisposeFrees) VirtualFree(tables, 0, MEM_RELEASE);  // and kept
        if (FAULT == AllocatesAndFrees) {
            std::free(allocatedTable);
            allocatedTable = nullptr;
            emptyCache();
        }
        if (FAULT == Timer) stopTimers();
        PluginCalls::Dispose();
    }
    void Initialize(int mode) {
        if (FAULT == FrameChecks && mode == 1) strikeNext = CrashNext;
        PluginCalls::Initialize(mode);
    }
    float lastSpeed = 0.0f;  // the last Elapse's
    void SetBeaconData(BeaconData beacon) {
        if (FAULT == SlowPairIgnored && beacon.type == 0 && lastSpeed < 30.0f) return;
        if (FAULT == Underrun) lampFromBeacon = beacon.optional % 8;
        if ((FAULT == RejectsBeacon || FAULT == RejectsAndKeeps) &&
            pendingCount < static_cast<int>(std::size(pendingTypes)))
            pendingTypes[pendingCount++] = beacon.type;
        if (FAULT == FrameChecks && beacon.type == 200) strikeNext = OverrunNext;
        if (FAULT == AllocatesAndFrees) fillCache();
        if (FAULT == KeepsPanel && keptPanel != nullptr) keptPanel[0] = beacon.type;
        if (FAULT == KeyThenBeacon && crashKeyPressed && beacon.type == crashBeaconType)
            crashArmed = true;
        PluginCalls::SetBeaconData(beacon);
    }
    void HornBlow(int kind) {
        if (FAULT == HornThrows && kind == 2) throw std::runtime_error("no such horn");
        PluginCalls::HornBlow(kind);
    }
    void SetVehicleSpec(VehicleSpec spec) {
        serviceNotches = spec.serviceNotches;
        if (FAULT == FrameChecks && serviceNotches == 20) strikeNext = HangNext;
        PluginCalls::SetVehicleSpec(spec);
    }
    int serviceNotches = 8;
    int loadStamp = 0;
    int loads = 0;  // the Loads so far in this process
    void KeyDown(int key) {
        if (FAULT == CrashInKeyDown && frame > faultFrame) *nowhere = key;
        if (FAULT == Changed && key == 3) return;
        if (FAULT == FrameChecks && key == 15) strikeNext = ExitNext;
        if (FAULT == FileInCwd || FAULT == LogsBeside) appendLog("key\r\n");
        if (FAULT == KeepsPanel && keptPanel != nullptr) keptPanel[0] = key;
        if (FAULT == KeyThenBeacon && key == crashKey) crashKeyPressed = true;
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

// fault_cpuidinload and fault_registerinelapse export these as Load and
// Elapse: each changes a register that its caller keeps, then jumps to the
// export, which keeps that register as it found it, changed, and returns to
// the caller with it so. Written by hand, as a compiler would save the
// register first. fault_framechecks exports resultKeepingElapse as Elapse:
// it keeps the hidden pointer to the handles result, and jumps to the export.
#if defined(__i386__)
__asm__(
    ".text\n"
    ".globl _cpuidLoad@0\n"
    "_cpuidLoad@0:\n"
    "    xorl %eax, %eax\n"
    "    cpuid\n"
    "    jmp _Load@0\n"
    ".globl _clobberingElapse@48\n"
    "_clobberingElapse@48:\n"
    "    xorl %esi, %esi\n"
    "    jmp _Elapse@48\n"
    ".globl _resultKeepingElapse@48\n"
    "_resultKeepingElapse@48:\n"
    "    movl 4(%esp), %eax\n"
    "    movl %eax, _handlesResult\n"
    "    jmp _Elapse@48\n");
#else
__asm__(
    ".text\n"
    ".globl cpuidLoad\n"
    "cpuidLoad:\n"
    "    xorl %eax, %eax\n"
    "    cpuid\n"
    "    jmp Load\n"
    ".globl clobberingElapse\n"
    "clobberingElapse:\n"
    "    pxor %xmm6, %xmm6\n"
    "    jmp Elapse\n"
    ".globl resultKeepingElapse\n"
    "resultKeepingElapse:\n"
    "    movq %rcx, handlesResult(%rip)\n"
    "    jmp Elapse\n");
#endif

// fault_stackaligned and fit_stackrealigned export these as Elapse: from
// the 101st call on (faultFrame), the first stores an SSE register to the
// stack with movaps as code built to expect the stack aligned to 16 at each
// call does (its frame placed from ESP as it came); the second aligns its
// frame to 16 first, as -mstackrealign or force_align_arg_pointer makes a
// function do. Each then jumps to the export. Counted here, as the stub
// runs before the export's own count.
#if defined(__i386__)
__asm__(
    ".bss\n"
    "elapseCalls:\n"
    "    .long 0\n"
    ".text\n"
    ".globl _alignedElapse@48\n"
    "_alignedElapse@48:\n"
    "    incl elapseCalls\n"
    "    cmpl $101, elapseCalls\n"
    "    jb 1f\n"
    "    subl $28, %esp\n"
    "    movaps %xmm0, (%esp)\n"
    "    addl $28, %esp\n"
    "1:  jmp _Elapse@48\n"
    ".globl _realignedElapse@48\n"
    "_realignedElapse@48:\n"
    "    incl elapseCalls\n"
    "    cmpl $101, elapseCalls\n"
    "    jb 2f\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    andl $-16, %esp\n"
    "    subl $16, %esp\n"
    "    movaps %xmm0, (%esp)\n"
    "    movl %ebp, %esp\n"
    "    popl %ebp\n"
    "2:  jmp _Elapse@48\n");
#else
__asm__(
    ".bss\n"
    "elapseCalls:\n"
    "    .long 0\n"
    ".text\n"
    ".globl alignedElapse\n"
    "alignedElapse:\n"
    "    incl elapseCalls(%rip)\n"
    "    cmpl $101, elapseCalls(%rip)\n"
    "    jb 1f\n"
    "    subq $24, %rsp\n"
    "    movaps %xmm0, (%rsp)\n"
    "    addq $24, %rsp\n"
    "1:  jmp Elapse\n"
    ".globl realignedElapse\n"
    "realignedElapse:\n"
    "    incl elapseCalls(%rip)\n"
    "    cmpl $101, elapseCalls(%rip)\n"
    "    jb 2f\n"
    "    pushq %rbp\n"
    "    movq %rsp, %rbp\n"
    "    andq $-16, %rsp\n"
    "    subq $16, %rsp\n"
    "    movaps %xmm0, (%rsp)\n"
    "    movq %rbp, %rsp\n"
    "    popq %rbp\n"
    "2:  jmp Elapse\n");
#endif
// fault_handleswide exports this as Elapse: declared to return a 16-byte
// record, through the same hidden pointer as the 12-byte handles, so that it
// writes 4 bytes past them.
struct WideHandles {
    Handles handles;
    int extra;
};
extern "C" WideHandles __stdcall wideElapse(VehicleState state, int* panel, int* sound) {
    return WideHandles{calls.Elapse(state, panel, sound), 0};
}
