// Real-time manners (manners.h): the counting wrappers and their rules.
#include "simhost/transport/helper/measures/manners.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "simhost/transport/helper/measures/imports.h"
#include "simhost/transport/helper/reports/faults.h"
#include "simhost/transport/helper/thunk/uninitialised.h"

namespace helper {

namespace {

enum Kind { Allocation, Io, Wait };

// A watched call of the frame being measured; a malloc with its block, which
// may yet prove to be the C++ runtime's for an exception (excused).
struct Event {
    Kind kind;
    const char* name;
    const void* block;  // while it may be excused
    size_t size;
    bool freed;  // a malloc's block, freed in this Elapse
    bool excused;
};

struct Counts {
    std::uint32_t frames = 0;
    std::uint32_t kinds[3] = {};
    std::uint32_t firstFrame = 0;
    const char* firstName = nullptr;
    std::uint32_t exceptionAllocations = 0;
    std::uint32_t exceptionFrame = 0;  // of the first of them
    // This frame's calls, folded into the counts when it ends; those past
    // the room are counted at once, never excused.
    Event events[256];
    std::uint32_t eventCount = 0;
    std::vector<std::uint32_t> nanoseconds;
};
Counts counts;
double nsPerTick = 0.0;

// The bytes of the blocks that the plug-in's own imports allocated and have
// not freed, on any thread and at any time: malloc, calloc, realloc, free
// (operator new and delete of a static C++ runtime call them), and the
// heap's HeapAlloc, HeapReAlloc and HeapFree, each block by its size.
volatile LONG64 heapHeld = 0;
void held(LONG64 bytes) {
    if (bytes != 0) InterlockedExchangeAdd64(&heapHeld, bytes);
}

// A call counts only on the thread that runs the measured Elapse: a thread
// of the plug-in's own that sleeps or waits meanwhile keeps no frame waiting.
bool countsHere() {
    return inMeasuredElapse != 0 && GetCurrentThreadId() == measuredThread;
}

void tally(Kind kind, const char* name) {
    if (counts.firstName == nullptr) {
        counts.firstName = name;
        counts.firstFrame = counts.frames;
    }
    ++counts.kinds[kind];
}

// The C++ runtime's own allocation for a thrown exception, told apart from
// the plug-in's. GCC's __cxa_allocate_exception (statically linked into a
// mingw-w64 DLL, and so calling the DLL's own import of malloc) allocates the
// thrown object behind the runtime's header, whose _Unwind_Exception holds
// the exception class "GNUCC++\0" ("GNUCC++\x01" for a rethrown
// exception_ptr's); __cxa_end_catch frees that block once the handler is
// done. The rule: a block that malloc gave in this Elapse (wiped of any such
// class in its first bytes) and that is freed in the same Elapse holding it
// is the runtime's, thrown and caught within the call: told as a warning, not
// counted against the plug-in. So is every block that malloc gave after that
// one and that was freed before it: GCC allocates the exception before it
// evaluates the thrown expression, so these are what constructing the thrown
// object made (a std::invalid_argument's message, the temporary strings it
// was built from) and what its handler made and freed, all gone by the time
// the throw is over. Nothing else is excused: a block allocated before the
// throw, one kept past the exception's end (or past the call), an exception
// kept past the call, what is not a malloc's block (HeapAlloc, calloc,
// realloc), and what the runtime allocates once and keeps on a thread's
// first throw all count. A Windows exception handler cannot
// tell the throw instead: 32-bit GCC unwinds by its DWARF tables and raises
// nothing through Windows; MSVC's throw keeps the object on the stack and
// allocates nothing to excuse.

// Where in a block's first bytes an exception's class lies, or null.
unsigned char* exceptionClassIn(void* block, size_t size) {
    constexpr std::uint64_t primary = 0x474E5543432B2B00ull;  // "GNUCC++\0", as GCC stores it
    constexpr std::uint64_t dependent = primary | 1;
    auto* bytes = static_cast<unsigned char*>(block);
    const size_t within = std::min<size_t>(size, 256);
    for (size_t at = 0; at + 8 <= within; at += 4) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        if (word == primary || word == dependent) return bytes + at;
    }
    return nullptr;
}

void count(Kind kind, const char* name, void* block = nullptr, size_t size = 0) {
    if (!countsHere()) return;
    if (counts.eventCount == std::size(counts.events)) {
        tally(kind, name);
        return;
    }
    // The heap gives back an earlier exception's block with its class still
    // in it; it is wiped, as what a new block holds is unspecified, so that
    // the class found as it is freed was written in this call.
    if (block != nullptr) {
        while (unsigned char* at = exceptionClassIn(block, size)) std::memset(at, 0, 8);
    }
    counts.events[counts.eventCount++] = Event{kind, name, block, size, false, false};
}

void freeing(void* block) {
    if (block == nullptr || !countsHere()) return;
    for (std::uint32_t i = counts.eventCount; i-- > 0;) {
        Event& e = counts.events[i];
        if (e.block != block || e.freed) continue;
        e.freed = true;
        e.block = nullptr;  // freed: another block may come at its address
        if (exceptionClassIn(block, e.size) == nullptr) return;
        // The exception's own block: it and what the throw made and freed
        // since it was allocated.
        e.excused = true;
        for (std::uint32_t j = i + 1; j < counts.eventCount; ++j) {
            if (counts.events[j].freed) counts.events[j].excused = true;
        }
        return;
    }
}

// Each watched function: its wrapper, and the plug-in's own import of it.
#define WATCH(kind, ret, conv, name, params, args) \
    ret(conv* real_##name) params = nullptr;       \
    ENTRY ret conv counted_##name params {         \
        ENTERED_FROM_PLUGIN();                     \
        count(kind, #name);                        \
        return real_##name args;                   \
    }
// A wait counts only when it may block: a timeout of 0 polls.
#define WATCH_WAIT(name, params, args, ms)       \
    DWORD(WINAPI* real_##name) params = nullptr; \
    ENTRY DWORD WINAPI counted_##name params {   \
        ENTERED_FROM_PLUGIN();                   \
        if ((ms) != 0) count(Wait, #name);       \
        return real_##name args;                 \
    }
// The allocations that do not zero what they give also fill it, when the
// host asked (uninitialised.h): a block, or what a reallocation added.
void*(__cdecl* real_malloc)(size_t) = nullptr;
ENTRY void* __cdecl counted_malloc(size_t n) {
    ENTERED_FROM_PLUGIN();
    void* block = real_malloc(n);
    fillFresh(block, n);
    count(Allocation, "malloc", block, n);
    if (block != nullptr) held(static_cast<LONG64>(n));
    return block;
}
// A watched allocation that gives a block of `size` bytes (when `fresh`
// holds: its flags do not ask for zeros), which is filled.
#define WATCH_FRESH(ret, conv, name, params, args, fresh, size)     \
    ret(conv* real_##name) params = nullptr;                        \
    ENTRY ret conv counted_##name params {                          \
        ENTERED_FROM_PLUGIN();                                      \
        ret block = real_##name args;                               \
        if (fresh) fillFresh(reinterpret_cast<void*>(block), size); \
        count(Allocation, #name);                                   \
        return block;                                               \
    }
LPVOID(WINAPI* real_HeapAlloc)(HANDLE, DWORD, SIZE_T) = nullptr;
ENTRY LPVOID WINAPI counted_HeapAlloc(HANDLE h, DWORD f, SIZE_T n) {
    LPVOID block = real_HeapAlloc(h, f, n);
    if ((f & HEAP_ZERO_MEMORY) == 0) fillFresh(block, n);
    count(Allocation, "HeapAlloc");
    if (block != nullptr) held(static_cast<LONG64>(n));
    return block;
}
WATCH_FRESH(HLOCAL, WINAPI, LocalAlloc, (UINT f, SIZE_T n), (f, n),
            (f & (LMEM_MOVEABLE | LMEM_ZEROINIT)) == 0, n)
WATCH_FRESH(HGLOBAL, WINAPI, GlobalAlloc, (UINT f, SIZE_T n), (f, n),
            (f & (GMEM_MOVEABLE | GMEM_ZEROINIT)) == 0, n)
WATCH_FRESH(void*, __cdecl, _aligned_malloc, (size_t n, size_t a), (n, a), true, n)
// operator new and new[], imported from a C++ runtime DLL (GCC's names, then
// Microsoft's): statically linked, they call malloc.
WATCH_FRESH(void*, __cdecl, _Znwj, (unsigned n), (n), true, n)
WATCH_FRESH(void*, __cdecl, _Znaj, (unsigned n), (n), true, n)
WATCH_FRESH(void*, __cdecl, _Znwy, (unsigned long long n), (n), true, n)
WATCH_FRESH(void*, __cdecl, _Znay, (unsigned long long n), (n), true, n)
#if defined(__i386__)
#define MS_NEW "??2@YAPAXI@Z"
#define MS_NEW_ARRAY "??_U@YAPAXI@Z"
#else
#define MS_NEW "??2@YAPEAX_K@Z"
#define MS_NEW_ARRAY "??_U@YAPEAX_K@Z"
#endif
WATCH_FRESH(void*, __cdecl, msNew, (size_t n), (n), true, n)
WATCH_FRESH(void*, __cdecl, msNewArray, (size_t n), (n), true, n)
#undef WATCH_FRESH
// A reallocation fills what it added to the block: past the old size, as
// the allocator's own size function gives it.
LPVOID(WINAPI* real_HeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T) = nullptr;
ENTRY LPVOID WINAPI counted_HeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) {
    ENTERED_FROM_PLUGIN();
    const SIZE_T old = (f & HEAP_ZERO_MEMORY) == 0 && fillsFresh() ? HeapSize(h, 0, p) : n;
    const SIZE_T had = p != nullptr ? HeapSize(h, 0, p) : 0;
    void* block = real_HeapReAlloc(h, f, p, n);
    if (block != nullptr && old != static_cast<SIZE_T>(-1) && n > old)
        fillFresh(static_cast<char*>(block) + old, n - old);
    count(Allocation, "HeapReAlloc");
    if (block != nullptr && had != static_cast<SIZE_T>(-1))
        held(static_cast<LONG64>(n) - static_cast<LONG64>(had));
    return block;
}
BOOL(WINAPI* real_HeapFree)(HANDLE, DWORD, LPVOID) = nullptr;
ENTRY BOOL WINAPI counted_HeapFree(HANDLE h, DWORD f, LPVOID p) {
    const SIZE_T had = p != nullptr ? HeapSize(h, 0, p) : 0;
    const BOOL freed = real_HeapFree(h, f, p);
    if (freed && had != static_cast<SIZE_T>(-1)) held(-static_cast<LONG64>(had));
    return freed;
}
void*(__cdecl* real_realloc)(void*, size_t) = nullptr;
// The C runtime's _msize, of the runtime whose realloc the plug-in imports
// (sought at the first growth that is filled); without it, a growth is not
// filled.
size_t(__cdecl* real_msize)(void*) = nullptr;
bool msizeSought = false;
void seekMsize() {
    msizeSought = true;
    HMODULE runtime = nullptr;
    if (real_realloc != nullptr &&
        GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(real_realloc), &runtime)) {
        real_msize = reinterpret_cast<size_t(__cdecl*)(void*)>(
            reinterpret_cast<void*>(GetProcAddress(runtime, "_msize")));
    }
}
// The size of a block of the runtime whose free the plug-in imports, or 0
// when it has no _msize.
size_t(__cdecl* runtimeMsize)(void*) = nullptr;
bool runtimeMsizeSought = false;
void(__cdecl* real_free)(void*) = nullptr;
size_t blockSize(void* block) {
    if (block == nullptr) return 0;
    if (!runtimeMsizeSought) {
        runtimeMsizeSought = true;
        HMODULE runtime = nullptr;
        void* const any = real_free != nullptr ? reinterpret_cast<void*>(real_free)
                                               : reinterpret_cast<void*>(real_malloc);
        if (any != nullptr && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                 static_cast<LPCSTR>(any), &runtime)) {
            runtimeMsize = reinterpret_cast<size_t(__cdecl*)(void*)>(
                reinterpret_cast<void*>(GetProcAddress(runtime, "_msize")));
        }
    }
    if (runtimeMsize == nullptr) return 0;
    const size_t n = runtimeMsize(block);
    return n == static_cast<size_t>(-1) ? 0 : n;
}
ENTRY void* __cdecl counted_realloc(void* p, size_t n) {
    ENTERED_FROM_PLUGIN();
    const size_t had = blockSize(p);
    size_t old = n;
    if (fillsFresh() && p == nullptr) old = 0;
    if (fillsFresh() && p != nullptr) {
        if (!msizeSought) seekMsize();
        if (real_msize != nullptr) old = real_msize(p);
    }
    void* block = real_realloc(p, n);
    if (block != nullptr && old != static_cast<size_t>(-1) && n > old)
        fillFresh(static_cast<char*>(block) + old, n - old);
    count(Allocation, "realloc");
    if (block != nullptr || n == 0)
        held(static_cast<LONG64>(block != nullptr ? n : 0) - static_cast<LONG64>(had));
    return block;
}
ENTRY void __cdecl counted_free(void* block) {
    ENTERED_FROM_PLUGIN();
    freeing(block);
    held(-static_cast<LONG64>(blockSize(block)));
    real_free(block);
}
void*(__cdecl* real_calloc)(size_t, size_t) = nullptr;
ENTRY void* __cdecl counted_calloc(size_t n, size_t m) {
    void* block = real_calloc(n, m);
    count(Allocation, "calloc");
    if (block != nullptr) held(static_cast<LONG64>(n * m));
    return block;
}
WATCH(Allocation, LPVOID, WINAPI, VirtualAlloc, (LPVOID p, SIZE_T n, DWORD t, DWORD a),
      (p, n, t, a))
WATCH(Io, HANDLE, WINAPI, CreateFileA,
      (LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
      (n, a, s, sa, c, f, t))
WATCH(Io, HANDLE, WINAPI, CreateFileW,
      (LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
      (n, a, s, sa, c, f, t))
WATCH(Io, BOOL, WINAPI, WriteFile, (HANDLE h, LPCVOID b, DWORD n, LPDWORD w, LPOVERLAPPED o),
      (h, b, n, w, o))
WATCH(Io, BOOL, WINAPI, ReadFile, (HANDLE h, LPVOID b, DWORD n, LPDWORD r, LPOVERLAPPED o),
      (h, b, n, r, o))
WATCH(Io, BOOL, WINAPI, WriteConsoleA, (HANDLE h, const VOID* b, DWORD n, LPDWORD w, LPVOID r),
      (h, b, n, w, r))
WATCH(Io, BOOL, WINAPI, WriteConsoleW, (HANDLE h, const VOID* b, DWORD n, LPDWORD w, LPVOID r),
      (h, b, n, w, r))
WATCH(Io, FILE*, __cdecl, fopen, (const char* n, const char* m), (n, m))
WATCH(Io, size_t, __cdecl, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
WATCH(Io, int, __cdecl, fputc, (int c, FILE* f), (c, f))
WATCH(Io, int, __cdecl, fputs, (const char* s, FILE* f), (s, f))
WATCH(Io, int, __cdecl, puts, (const char* s), (s))
WATCH(Io, int, __cdecl, vfprintf, (FILE * f, const char* s, va_list a), (f, s, a))
WATCH(Io, int, __cdecl, vprintf, (const char* s, va_list a), (s, a))
WATCH(Io, int, __cdecl, _write, (int f, const void* b, unsigned n), (f, b, n))
WATCH(Wait, void, WINAPI, Sleep, (DWORD ms), (ms))
WATCH(Wait, DWORD, WINAPI, SleepEx, (DWORD ms, BOOL a), (ms, a))
WATCH_WAIT(WaitForSingleObject, (HANDLE h, DWORD ms), (h, ms), ms)
WATCH_WAIT(WaitForSingleObjectEx, (HANDLE h, DWORD ms, BOOL a), (h, ms, a), ms)
WATCH_WAIT(WaitForMultipleObjects, (DWORD n, const HANDLE* h, BOOL all, DWORD ms), (n, h, all, ms),
           ms)
WATCH_WAIT(WaitForMultipleObjectsEx, (DWORD n, const HANDLE* h, BOOL all, DWORD ms, BOOL a),
           (n, h, all, ms, a), ms)
#undef WATCH_WAIT
#undef WATCH

#define W(name) HELPER_WATCHED(counted_, name)
#define W_AS(name, imported)                                                                      \
    Watched {                                                                                     \
        imported, reinterpret_cast<void*>(counted_##name), reinterpret_cast<void**>(&real_##name) \
    }
const Watched watched[] = {
    W(HeapAlloc),
    W(HeapReAlloc),
    W(HeapFree),
    W(VirtualAlloc),
    W(LocalAlloc),
    W(GlobalAlloc),
    W(malloc),
    W(free),
    W(calloc),
    W(realloc),
    W(_aligned_malloc),
    W(_Znwj),
    W(_Znaj),
    W(_Znwy),
    W(_Znay),
    W_AS(msNew, MS_NEW),
    W_AS(msNewArray, MS_NEW_ARRAY),
    W(CreateFileA),
    W(CreateFileW),
    W(WriteFile),
    W(ReadFile),
    W(WriteConsoleA),
    W(WriteConsoleW),
    W(fopen),
    W(fwrite),
    W(fputc),
    W(fputs),
    W(puts),
    W(vfprintf),
    W(vprintf),
    W(_write),
    W(Sleep),
    W(SleepEx),
    W(WaitForSingleObject),
    W(WaitForSingleObjectEx),
    W(WaitForMultipleObjects),
    W(WaitForMultipleObjectsEx),
};
#undef W_AS
#undef W
#undef MS_NEW
#undef MS_NEW_ARRAY

}  // namespace

std::span<const Watched> mannersImports() {
    return watched;
}

std::int64_t heapBytesHeld() {
    return InterlockedCompareExchange64(&heapHeld, 0, 0);
}

std::int64_t ticksNow() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

void startMeasuring() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    nsPerTick = 1e9 / static_cast<double>(f.QuadPart);
    counts = Counts{};
    counts.nanoseconds.reserve(1 << 16);
    measuring = true;
}

void elapseTook(std::int64_t ticks) {
    for (std::uint32_t i = 0; i < counts.eventCount; ++i) {
        const Event& e = counts.events[i];
        if (!e.excused) {
            tally(e.kind, e.name);
        } else if (counts.exceptionAllocations++ == 0) {
            counts.exceptionFrame = counts.frames;
        }
    }
    counts.eventCount = 0;
    ++counts.frames;
    const double ns = static_cast<double>(ticks) * nsPerTick;
    counts.nanoseconds.push_back(ns >= 4e9 ? 4000000000u : static_cast<std::uint32_t>(ns));
}

std::vector<std::uint32_t> mannersReply() {
    simhost::channel::Manners m{};
    m.frames = counts.frames;
    m.allocations = counts.kinds[Allocation];
    m.io = counts.kinds[Io];
    m.waits = counts.kinds[Wait];
    m.firstFrame = counts.firstFrame;
    m.exceptionAllocations = counts.exceptionAllocations;
    m.exceptionFrame = counts.exceptionFrame;
    const std::string name = counts.firstName != nullptr ? counts.firstName : "";
    m.nameLength = static_cast<std::uint32_t>(name.size());
    std::vector<std::uint32_t>& ns = counts.nanoseconds;
    // The frames in their order first: the percentiles reorder them.
    for (std::size_t f = 0; f < ns.size(); ++f) {
        if (ns[f] > ns[m.maxFrame]) m.maxFrame = static_cast<std::uint32_t>(f);
        if (ns[f] <= simhost::channel::frameBudgetNs) continue;
        if (m.overBudget < simhost::channel::overFramesKept) {
            m.overFrames[m.overBudget] = static_cast<std::uint32_t>(f);
        }
        ++m.overBudget;
    }
    if (!ns.empty()) {
        auto at = [&](double q) {
            const auto k = static_cast<std::size_t>(q * static_cast<double>(ns.size() - 1));
            std::nth_element(ns.begin(), ns.begin() + static_cast<std::ptrdiff_t>(k), ns.end());
            return ns[k];
        };
        m.medianNs = at(0.5);
        m.p999Ns = at(0.999);
        m.maxNs = *std::max_element(ns.begin(), ns.end());
    }
    std::vector<std::uint32_t> words(simhost::channel::mannersWords + (name.size() + 3) / 4, 0);
    std::memcpy(words.data(), &m, sizeof m);
    std::memcpy(&words[simhost::channel::mannersWords], name.data(), name.size());
    return words;
}

}  // namespace helper
