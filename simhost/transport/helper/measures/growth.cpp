// Leaks sampled over the measured Elapse calls and judged (growth.h).
#include "simhost/transport/helper/measures/growth.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "simhost/transport/channel/channel.h"
#include "simhost/transport/helper/measures/manners.h"
#include "simhost/transport/helper/reports/faults.h"
#include "simhost/transport/helper/reports/notes.h"

namespace helper {

namespace {

// The measures, in the order of a sample's values.
enum Measure { Heap, Committed, Handles, Gdi, User, measureCount };

struct Sample {
    LONG frame;  // the Elapse calls made before it: the next one's frame
    double values[measureCount];
};
std::vector<Sample> samples;
int sinceSample = 0;
bool started = false;

// GDI and USER objects, from user32 where a module loaded it (the helper
// does not load it itself): none without it.
DWORD guiObjects(DWORD which) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return 0;
    using Resources = DWORD(WINAPI*)(HANDLE, DWORD);
    const auto resources = reinterpret_cast<Resources>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetGuiResources")));
    return resources != nullptr ? resources(GetCurrentProcess(), which) : 0;
}

// The process's kernel handles. Wine has no count of them
// (GetProcessHandleCount fails): there a new handle's value tells, as it
// takes the lowest free slot of the process's table, four apart, so that
// it rises by one a handle kept once the slots freed earlier are taken.
DWORD kernelHandles() {
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles != 0) return handles;
    HANDLE probe = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &probe, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return 0;
    CloseHandle(probe);
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(probe) / 4);
}

Sample sampleNow() {
    Sample s{frame, {}};
    s.values[Heap] = static_cast<double>(heapBytesHeld());
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    // The commit charge: Windows gives it as both; Wine leaves PrivateUsage
    // 0 and gives the process's anonymous pages as PagefileUsage.
    if (K32GetProcessMemoryInfo(GetCurrentProcess(),
                                reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory))
        s.values[Committed] =
            static_cast<double>(std::max(memory.PrivateUsage, memory.PagefileUsage));
    s.values[Handles] = static_cast<double>(kernelHandles());
    s.values[Gdi] = static_cast<double>(guiObjects(0));   // GR_GDIOBJECTS
    s.values[User] = static_cast<double>(guiObjects(1));  // GR_USEROBJECTS
    return s;
}

// A count with its thousands apart: "216 000".
std::string grouped(double value) {
    const std::string digits = std::to_string(static_cast<long long>(value + 0.5));
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
        text += digits[i];
    }
    return text;
}

std::string perFrame(double objects) {
    char text[32];
    const bool whole = objects >= 9.95 || std::fabs(objects - std::round(objects)) < 0.05;
    std::snprintf(text, sizeof text, whole ? "%.0f" : "%.1f", objects);
    return text;
}

// What each measure is, as a note names it, and what its growth costs.
struct Named {
    const char* what;
    const char* end;  // what comes of it
};
constexpr Named named[measureCount] = {
    {"the memory the plug-in allocated and kept (its heap blocks)", nullptr},
    {"the process's committed memory (its private bytes)", nullptr},
    {"the process's kernel handles",
     "a process may hold about 16 million, but the system's memory for them runs out long "
     "before, and every creation of the simulator's own then fails"},
    {"the process's GDI objects",
     "a process may hold 10 000, after which the simulator's own drawing fails"},
    {"the process's USER objects",
     "a process may hold 10 000, after which the simulator's own windows fail"},
};

}  // namespace

void startGrowth() {
    samples.clear();
    samples.reserve(1024);
    samples.push_back(sampleNow());
    sinceSample = 0;
    started = true;
}

void sampleGrowth() {
    if (!started || ++sinceSample < growthEvery) return;
    sinceSample = 0;
    if (samples.size() < samples.capacity()) {
        samples.push_back(sampleNow());
        samples.back().frame = frame + 1;  // the Elapse just made is frame
    }
}

void noteGrowth() {
    // The first quarter left out, the rest cut in three parts of as many
    // samples each, the last sample the end of the last part.
    const std::size_t n = samples.size();
    if (n < 8) return;
    const std::size_t last = n - 1;
    const std::size_t part = (last - last / 4) / 3;
    const std::size_t first = last - 3 * part;
    const Sample& from = samples[first];
    const Sample& to = samples[last];
    const double frames = static_cast<double>(to.frame - from.frame);
    if (frames <= 0) return;
    bool memoryNoted = false;
    for (int m = 0; m < measureCount; ++m) {
        bool steady = true;
        for (int k = 0; k < 3; ++k) {
            const double a = samples[first + k * part].values[m];
            const double b = samples[first + (k + 1) * part].values[m];
            if (!(b > a)) steady = false;
        }
        const double grew = to.values[m] - from.values[m];
        const bool memory = m == Heap || m == Committed;
        if (!steady || grew <= 0) continue;
        const double rate = grew / frames;
        if (memory && rate <= (m == Heap ? heapLeakBytes : committedLeakBytes)) continue;
        // The process's memory grows with the plug-in's blocks: one note.
        if (m == Committed && memoryNoted) continue;
        std::string text = "the Elapse calls from frame " + std::to_string(from.frame) +
                           " to frame " + std::to_string(to.frame - 1) + " grew " + named[m].what +
                           " by ";
        const double hour = 60.0 * 60.0 * 60.0;  // frames an hour at 60 a second
        if (memory) {
            memoryNoted = true;
            text += bytesText(grew) + " over " + grouped(frames) +
                    " frames of Elapse: " + bytesText(rate) + " a frame, " +
                    bytesText(rate * hour) + " an hour of driving (" +
                    (sizeof(void*) == 4
                         ? "a 32-bit simulator has 2 to 4 GB in all, and runs out of it"
                         : "which the simulator's user has to spare for as long as they drive") +
                    ")";
        } else {
            text += grouped(grew) + " over " + grouped(frames) + " frames: " + perFrame(rate) +
                    " a frame, " + grouped(rate * hour) + " an hour (" + named[m].end + ")";
        }
        note(simhost::channel::NoteLeak, std::string("growth/") + std::to_string(m), text);
    }
}

}  // namespace helper
