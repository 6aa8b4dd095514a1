// After Load the plug-in never touches the heap, nor does the recorder's
// writer once it is made: every allocation function of this test binary is
// replaced by one that counts, and a long run through every operation must
// count none.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "host/cab_layout.h"
#include "loading/host_arrays.h"
#include "recording/writer.h"
#include "tests/plugin_harness.h"

// Replaces this binary's malloc family and operator new with versions that call note() and then go
// to glibc's own __libc_ entry points, so a replacement never calls itself. Counting opens and
// closes the counted stretch through two shared atomics; outside it, allocations pass uncounted.
// One test proves that the counter sees allocations, and the others expect zero from the plug-in's
// host operations and from the recorder's CallWriter. Each builds its objects before making its
// Counting, and stops it before an assertion can allocate.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
void note() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
    note();
    return __libc_malloc(n);
}
void* calloc(std::size_t c, std::size_t n) {
    note();
    return __libc_calloc(c, n);
}
void* realloc(void* p, std::size_t n) {
    // Counts every call, even one that leaves the block where it is.
    note();
    return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) {
    note();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, std::size_t a, std::size_t n) {
    note();
    *out = __libc_memalign(a, n);
    return *out ? 0 : ENOMEM;
}
// Releases are not counted: the tests look for allocations alone.
void free(void* p) {
    __libc_free(p);
}
}

// Goes to __libc_malloc rather than malloc, so one new counts once, not twice. A size of 0 becomes
// 1 because new must not return null, while malloc(0) may.
void* operator new(std::size_t n) {
    note();
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Not counted here: the operator new it forwards to does that.
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    __libc_free(p);
}

namespace ats::test {
namespace {

// Zeroes the count before switching counting on. There is no destructor to switch it off, so
// stop() has to be called.
class Counting {
  public:
    Counting() {
        allocations = 0;
        counting = true;
    }
    long stop() {
        counting = false;
        return allocations.load();
    }
};

TEST(NoAllocation, TheCounterSeesAnAllocation) {
    Counting c;
    // The volatile pointers keep the compiler from dropping the unused allocations, which would
    // leave fewer than 2 to see.
    int* volatile p = new int(3);
    void* volatile q = std::malloc(16);
    const long seen = c.stop();
    delete p;
    std::free(q);
    EXPECT_EQ(seen, 2);
}

TEST(NoAllocation, NoneAfterLoadInALongRunThroughEveryOperation) {
    PluginHarness h;
    h.plugin.Load();
    std::int32_t panel[ats::loading::hostPanelEntries] = {};
    std::int32_t sound[ats::loading::hostSoundEntries] = {};
    Counting c;
    std::int32_t clock = 0;
    for (int round = 0; round < 2000; ++round) {
        h.plugin.SetVehicleSpec(8 + round % 3, 4);
        h.plugin.Initialize(round);
        h.plugin.DoorClose();
        h.plugin.SetReverser(round % 3 - 1);
        for (int i = 0; i < 60; ++i) {
            // Runs from -20 to 379: in round 0, i = 30 gives 390 - 20 = 370, and i = 31 wraps to 3
            // - 20 = -17.
            const float speed = static_cast<float>((round * 7 + i * 13) % 400) - 20.0f;
            h.plugin.SetPower(i % 6);
            h.plugin.SetBrake(i % 10);
            // Keys -1 to 16, so one out of range at each end is pressed too.
            h.plugin.KeyDown(i % 18 - 1);
            h.plugin.KeyUp(i % 18 - 1);
            // Types -1 to 9 take in an unknown one at each end; the last argument runs from -1200
            // to 1160.
            h.plugin.SetBeaconData(i % 11 - 1, i % 4, (i - 30) * 40);
            h.plugin.HornBlow(i % 3);
            h.plugin.SetSignal(i % 5);
            if (i % 20 == 0) h.plugin.DoorOpen();
            if (i % 20 == 5) h.plugin.DoorClose();
            // Every seventh frame steps the clock back 40 ms. A round still gains 51 * 16 - 9 * 40
            // = 456 ms.
            clock += i % 7 == 0 ? -40 : 16;
            h.plugin.Elapse(speed, clock, panel, sound);
        }
    }
    h.plugin.Dispose();
    EXPECT_EQ(c.stop(), 0);
}

// A sink that keeps the lines' total length.
struct Counted {
    std::size_t bytes = 0;
    void write(std::string_view line) { bytes += line.size(); }
};

TEST(NoAllocation, NoneWhileTheRecordersWriterWritesEveryKindOfCall) {
    static Counted sink;
    static recording::CallWriter<Counted> writer(sink, 256, 256);
    static std::int32_t panel[256] = {}, sound[256] = {};
    Counting c;
    writer.begin();
    for (int i = 0; i < 20000; ++i) {
        // The header the recorder writes after the first line.
        writer.header(recording::header::plugin, "vehicles/my train/plug-ins/limiter.dll");
        writer.header(recording::header::edition, recording::header::edition32);
        writer.call(binding::Call::Load);
        writer.returned();
        writer.call(binding::Call::GetPluginVersion);
        writer.returned(0x20000);
        writer.call(binding::Call::SetVehicleSpec, binding::VehicleSpec{8, -1, 4, i, 0});
        writer.returned();
        writer.call(binding::Call::KeyDown, i % 16);
        // Ends this call as raised instead of returned, so that path is counted too.
        writer.raised(0xC0000005u, "an access violation");
        writer.call(binding::Call::SetBeaconData, binding::BeaconData{i % 9, 0, -i, i * 40});
        writer.returned();
        binding::VehicleState state{};
        state.time = i * 16;
        state.speed = static_cast<float>(i) / 7.0f;
        // Every entry handed in changed, for the longest lines.
        for (int k = 0; k < 256; ++k) panel[k] = sound[k] = i * 1000 + k;
        writer.elapseIn(state, panel, sound);
        // Past the first pass no entry equals the one handed in: for i = 1, k = 5, 1005 becomes
        // -6.
        for (int k = 0; k < 256; ++k) panel[k] = sound[k] = -i - k;
        writer.elapseOut(binding::Handles{9, 0, 1}, panel, sound);
    }
    EXPECT_EQ(c.stop(), 0);
    // More than six bytes for each of the 512 entries a pass, 61,440,000 in all, shows that the
    // zero count did not come from a writer that wrote little.
    EXPECT_GT(sink.bytes, 20000u * 256 * 2 * 6);
}

}  // namespace
}  // namespace ats::test
