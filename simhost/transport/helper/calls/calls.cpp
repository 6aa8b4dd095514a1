// The plug-in's calls as the helper makes them (calls.h).
#include "simhost/transport/helper/calls/calls.h"

#include <emmintrin.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>
#include <type_traits>

#include "loading/stdcall_probe.h"
#include "simhost/port/frame_changes.h"
#include "simhost/transport/helper/measures/growth.h"
#include "simhost/transport/helper/measures/manners.h"
#include "simhost/transport/helper/reports/faults.h"
#include "simhost/transport/helper/thunk/thunk.h"
#include "simhost/transport/helper/thunk/uninitialised.h"

namespace helper {

namespace {

// An array at the end of its pages, its guard entries last, then a megabyte
// of read-only zeros: a write anywhere there is an access violation, and a
// read finds zeros, as a read past the host's own arrays finds what is there.
// Before it, guard entries from the start of its page (at least guardWords
// of them), and read-only pages down to another megabyte: a write before its
// start is found as well. The pages before the array's are made read-only as
// it is placed. In a region the array has moved from (moveArrays), its pages
// are neither readable nor writable until the array comes back.
struct ArrayRegion {
    const char* name;
    bool isSound;
    int maxWords;
    char* base = nullptr;  // the megabyte before, then the committed pages
    std::size_t committed = 0;
    int* low = nullptr;  // the guard entries before the array start here
    int* array = nullptr;
    int count = 0;
    bool movedFrom = false;
    long handedUntil = 0;  // when movedFrom: the last Elapse handed the array here

    static constexpr std::size_t farBytes = 1 << 20;
    static constexpr std::size_t pageBytes = 4096;

    char* pages() const { return base + farBytes; }

    int* place(int n) {
        // In place already: its guards are whole, or a call would have ended.
        if (!movedFrom && array != nullptr && n == count) return array;
        // Back where it was, of the same size: its pages writable again.
        if (movedFrom && n == count) {
            DWORD was = 0;
            if (VirtualProtect(
                    low,
                    static_cast<std::size_t>(pages() + committed - reinterpret_cast<char*>(low)),
                    PAGE_READWRITE, &was) == 0) {
                replyAndEnd(ReplyFault, 0, "the helper cannot place the host's arrays");
            }
            movedFrom = false;
            setGuards();
            return array;
        }
        movedFrom = false;
        if (base == nullptr) {
            committed = (4 * static_cast<std::size_t>(maxWords + 2 * guardWords) + pageBytes - 1) &
                        ~(pageBytes - 1);
            base = static_cast<char*>(
                VirtualAlloc(nullptr, farBytes + committed + farBytes, MEM_RESERVE, PAGE_NOACCESS));
            if (base == nullptr ||
                VirtualAlloc(base, farBytes, MEM_COMMIT, PAGE_READONLY) == nullptr ||
                VirtualAlloc(pages(), committed, MEM_COMMIT, PAGE_READWRITE) == nullptr ||
                VirtualAlloc(pages() + committed, farBytes, MEM_COMMIT, PAGE_READONLY) == nullptr) {
                replyAndEnd(ReplyFault, 0, "the helper cannot allocate the host's arrays");
            }
        }
        int* const end = reinterpret_cast<int*>(pages() + committed);
        int* const placed = end - n - guardWords;
        const auto lowAddress =
            reinterpret_cast<std::uintptr_t>(placed - guardWords) & ~(pageBytes - 1);
        int* const newLow = reinterpret_cast<int*>(lowAddress);
        // The pages from the new guards' on are writable, those before not.
        DWORD was = 0;
        const auto writableFrom = reinterpret_cast<char*>(newLow);
        if (VirtualProtect(pages(), committed, PAGE_READWRITE, &was) == 0 ||
            (writableFrom > pages() &&
             VirtualProtect(pages(), static_cast<std::size_t>(writableFrom - pages()),
                            PAGE_READONLY, &was) == 0)) {
            replyAndEnd(ReplyFault, 0, "the helper cannot place the host's arrays");
        }
        // Moved: the entries go with the array.
        if (array != nullptr && placed != array) std::memmove(placed, array, 4 * std::size_t(n));
        low = newLow;
        array = placed;
        count = n;
        setGuards();
        return array;
    }
    void setGuards() {
        for (int* p = low; p < array; ++p) *p = static_cast<int>(guardValue);
        for (int i = 0; i < guardWords; ++i) array[count + i] = static_cast<int>(guardValue);
    }
    // The first guard entry past the end that changed, else the nearest to
    // the start of those before it (negative); or nothing. Unless wholePage
    // is set, only the guardWords entries nearest the start are read of
    // those before.
    std::optional<int> hitGuard(bool wholePage = true) const {
        const auto guard = static_cast<std::uint32_t>(guardValue);
        for (int i = 0; i < guardWords; ++i) {
            if (static_cast<std::uint32_t>(array[count + i]) != guard) return count + i;
        }
        for (int i = 1; i <= guardWords; ++i) {
            if (static_cast<std::uint32_t>(array[-i]) != guard) return -i;
        }
        return wholePage ? farHit() : std::nullopt;
    }
    // The nearest to the start of the changed guard entries further before
    // it than the guardWords nearest; or nothing. Read in one pass while
    // they are whole.
    std::optional<int> farHit() const {
        const int* const nearest = array - guardWords;
        if (allGuard(low, nearest)) return std::nullopt;
        for (const int* p = nearest - 1; p >= low; --p) {
            if (static_cast<std::uint32_t>(*p) != guardValue) return static_cast<int>(p - array);
        }
        return std::nullopt;
    }
    // Whether every word from `from`, which starts a page, to `to` holds
    // the guard value: read 16 words a turn into four sums, as it is most of
    // a page, read after every Elapse called by call.
    static bool allGuard(const int* from, const int* to) {
        const __m128i guard = _mm_set1_epi32(static_cast<int>(guardValue));
        __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
        const int* p = from;
        for (; to - p >= 16; p += 16) {
            const auto* v = reinterpret_cast<const __m128i*>(p);
            a = _mm_or_si128(a, _mm_xor_si128(_mm_load_si128(v), guard));
            b = _mm_or_si128(b, _mm_xor_si128(_mm_load_si128(v + 1), guard));
            c = _mm_or_si128(c, _mm_xor_si128(_mm_load_si128(v + 2), guard));
            d = _mm_or_si128(d, _mm_xor_si128(_mm_load_si128(v + 3), guard));
        }
        a = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        std::uint32_t differs =
            _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF ? 0 : 1;
        for (; p < to; ++p) differs |= static_cast<std::uint32_t>(*p) ^ guardValue;
        return differs == 0;
    }
    // The array moved elsewhere after the Elapse of frame last: its pages,
    // from its guards before it on, can be neither read nor written any more
    // (those before and the megabytes about them stay read-only, so that a
    // write there is found as well).
    void leave(long last) {
        DWORD was = 0;
        if (VirtualProtect(
                low, static_cast<std::size_t>(pages() + committed - reinterpret_cast<char*>(low)),
                PAGE_NOACCESS, &was) == 0)
            replyAndEnd(ReplyFault, 0, "the helper cannot move the host's arrays");
        movedFrom = true;
        handedUntil = last;
    }
    bool holds(std::uintptr_t address) const {
        const auto from = reinterpret_cast<std::uintptr_t>(base);
        return base != nullptr && address >= from &&
               address < from + farBytes + committed + farBytes;
    }
    // The entry at an address in the region, outside the array.
    int entryAt(std::uintptr_t address) const {
        const auto start = reinterpret_cast<std::uintptr_t>(array);
        if (address < start) return -static_cast<int>((start - address + 3) / 4);
        return static_cast<int>((address - start) / 4);
    }
    // The overrun's reply, with the entry in words and in its code; the
    // helper ends.
    [[noreturn]] void overran(int entry) const {
        static char text[128];
        std::snprintf(text, sizeof text, "wrote %s the %s array: entry %d of an array of %d",
                      entry < 0 ? "before" : "past", name, entry, count);
        replyAndEnd(ReplyOverrun, overrunCode(isSound, entry), text);
    }
    // A call's read or write of this region after the array moved from it:
    // the reply says which array, and which Elapse last had it here; the
    // helper ends.
    [[noreturn]] void usedAfterMove(std::uintptr_t address, bool write) const {
        static char text[320];
        static char where[64];
        const auto start = reinterpret_cast<std::uintptr_t>(array);
        if (address >= start && address < start + 4 * static_cast<std::size_t>(count)) {
            std::snprintf(where, sizeof where, "entry %d of the %s array",
                          static_cast<int>((address - start) / 4), name);
        } else {
            std::snprintf(where, sizeof where, "the memory next to the %s array", name);
        }
        std::snprintf(text, sizeof text,
                      "%s %s that Elapse on frame %ld was handed, which the simulator has since "
                      "moved elsewhere: a plug-in may use the arrays only during the Elapse that "
                      "hands them",
                      write ? "wrote to" : "read from", where, handedUntil);
        replyAndEnd(ReplyOutside, 0, text);
    }
    // The same, for an entry far before the array found by a read made after
    // the Elapse calls from one frame to another: the reply names the last,
    // and says that it was one of them.
    [[noreturn]] void overranBetween(int entry, long from, long to) const {
        static char text[256];
        std::snprintf(text, sizeof text,
                      "wrote before the %s array: entry %d of an array of %d, on one of the frames "
                      "from %ld to %ld (a whole run reads the memory far before the arrays every "
                      "%ld frames)",
                      name, entry, count, from, to, farGuardFrames);
        replyAndEnd(ReplyOverrun, overrunCode(isSound, entry), text, to);
    }
};

// Each array's two places, which it moves between (moveArrays), and the one
// it is in.
ArrayRegion panelPlaces[2] = {{"panel", false, maxPanelWords}, {"panel", false, maxPanelWords}};
ArrayRegion soundPlaces[2] = {{"sound", true, maxSoundWords}, {"sound", true, maxSoundWords}};
ArrayRegion* panelRegion = &panelPlaces[0];
ArrayRegion* soundRegion = &soundPlaces[0];

}  // namespace

void placeArrays(int panelCount, int soundCount) {
    panel = panelRegion->place(panelCount);
    sound = soundRegion->place(soundCount);
}

void moveArrays(long last) {
    for (ArrayRegion** r : {&panelRegion, &soundRegion}) {
        ArrayRegion* const from = *r;
        if (from->array == nullptr) continue;
        ArrayRegion* const places = from->isSound ? soundPlaces : panelPlaces;
        ArrayRegion* const to = from == &places[0] ? &places[1] : &places[0];
        // The entries go with the array.
        std::memcpy(to->place(from->count), from->array, 4 * static_cast<std::size_t>(from->count));
        from->leave(last);
        *r = to;
    }
    panel = panelRegion->array;
    sound = soundRegion->array;
}

void endIfOutsideTheArrays(std::uintptr_t address, bool write) {
    for (const ArrayRegion* r : {panelRegion, soundRegion}) {
        if (!write || !r->holds(address)) continue;
        if (const std::optional<int> guard = r->hitGuard()) r->overran(*guard);
        r->overran(r->entryAt(address));
    }
    for (const ArrayRegion* r :
         {&panelPlaces[0], &panelPlaces[1], &soundPlaces[0], &soundPlaces[1]}) {
        if (r->movedFrom && r->holds(address)) r->usedAfterMove(address, write);
    }
}

namespace {

// The first Elapse whose writes far before the arrays no read has seen yet.
long farUnreadSince = 0;

// The guard memory far before each array, after the Elapse of frame last.
void readFar(long last) {
    for (const ArrayRegion* r : {panelRegion, soundRegion}) {
        if (const std::optional<int> entry = r->farHit()) {
            if (farUnreadSince == last) r->overran(*entry);
            r->overranBetween(*entry, farUnreadSince, last);
        }
    }
    farUnreadSince = last + 1;
}

}  // namespace

void readFarGuards() {
    if (frame == 0 || farUnreadSince == frame) return;
    currentOp = OpElapse;  // the reply names the Elapse calls, not the call made last
    readFar(frame - 1);
}

Handles guardedElapse(const VehicleState& state, Guards guards) {
    const Handles h =
        measured([&] { return throughThunk(OpElapse, plugin.Elapse)(state, panel, sound); });
    if (measuring) sampleGrowth();
    const bool all = guards == Guards::All;
    for (const ArrayRegion* r : {panelRegion, soundRegion}) {
        if (const std::optional<int> guard = r->hitGuard(false)) r->overran(*guard);
    }
    if (all || (frame + 1) % farGuardFrames == 0) readFar(frame);
    // Only this thread counts the frames; the others only read the count.
    const LONG next = frame + 1;
    frame = next;
    shared->lastFrame.store(static_cast<std::uint32_t>(next), std::memory_order_relaxed);
    return h;
}

namespace {

// Elapse from its request, on the helper's arrays: the handles, then the
// entries that the plug-in changed. False when the request is malformed.
bool elapse(const std::int32_t* a, std::uint32_t seq) {
    const std::uint32_t op = OpElapse;
    static int panelBefore[maxPanelWords];
    static int soundBefore[maxSoundWords];
    static std::uint32_t
        answer[elapseReplyWords + entryChangeWords * (maxPanelWords + maxSoundWords)];
    // The arrays stay here from frame to frame, as the host's own
    // do; the host sends them when they are new or it changed them.
    const int panelCount = a[stateWords];
    const int soundCount = a[stateWords + 1];
    if (panelCount < 0 || panelCount > maxPanelWords || soundCount < 0 ||
        soundCount > maxSoundWords) {
        return false;
    }
    placeArrays(panelCount, soundCount);
    if (a[stateWords + 2] != 0) {
        if (!readAll(panel, static_cast<DWORD>(4 * panelCount)) ||
            !readAll(sound, static_cast<DWORD>(4 * soundCount))) {
            return false;
        }
    }
    std::memcpy(panelBefore, panel, 4 * static_cast<std::size_t>(panelCount));
    std::memcpy(soundBefore, sound, 4 * static_cast<std::size_t>(soundCount));
    const Handles h = guardedElapse(record<VehicleState>(a));
    // The handles, then the entries that changed (ElapseReply, then the
    // changes' words).
    static simhost::FrameChanges changes;
    simhost::findChanges(changes, panel, panelBefore, panelCount, sound, soundBefore, soundCount);
    const auto changed = static_cast<std::uint32_t>(changes.size());
    putChanges(&answer[elapseReplyWords], changes);
    const ElapseReply head{h.brake, h.power, h.reverser, changed};
    std::memcpy(answer, &head, sizeof head);
    // Now and then the arrays move, before the calls between this frame and
    // the next: a plug-in that kept a pointer from this Elapse meets the
    // place they left.
    if (frame % moveFrames == 0) moveArrays(frame - 1);
    reply(seq, op, ReplyOk, answer,
          static_cast<std::uint32_t>(elapseReplyWords + entryChangeWords * changed));
    return true;
}

// A call from its request's argument words, made through the thunk
// (thunk.h): a record or an integer crosses whole, as the DLL takes it. GetPluginVersion and
// Dispose are answered, Elapse made on the helper's arrays. False when the request is malformed.
template <std::uint32_t op, class Export>
bool make(Export exported, const std::int32_t* a, std::uint32_t seq) {
    using Arguments = typename ats::loading::ExportSignature<Export>::Arguments;
    const auto fn = throughThunk(op, exported);
    if constexpr (op == OpElapse) {
        return elapse(a, seq);
    } else if constexpr (op == OpGetPluginVersion) {
        const auto version = static_cast<std::uint32_t>(fn());
        reply(seq, op, ReplyOk, &version, 1);
    } else if constexpr (op == OpDispose) {
        // The last call: answered, so that a fault in it is seen.
        fn();
        const std::uint32_t none = 0;
        reply(seq, op, ReplyOk, &none, 0);
    } else if constexpr (std::tuple_size_v<Arguments> == 0) {
        fn();
    } else {
        static_assert(std::tuple_size_v<Arguments> == 1 &&
                      argWords(op) * 4 == sizeof(std::tuple_element_t<0, Arguments>));
        fn(record<std::tuple_element_t<0, Arguments>>(a));
    }
    return true;
}

}  // namespace

bool makeCall(std::uint32_t op, std::uint32_t seq, const std::int32_t* args) {
    fillStackBelow();
    switch (op) {
#define ATS_MAKE_CALL(name, result, params, args_) \
    case Op##name:                                 \
        return make<Op##name>(plugin.name, args, seq);
        ATS_PLUGIN_EXPORTS(ATS_MAKE_CALL)
#undef ATS_MAKE_CALL
        default:
            return true;
    }
}

std::vector<std::uint32_t> stackBytesReply(std::uint32_t seq, int panelCount, int soundCount) {
#if defined(__i386__)
    // Each export once, in an order a simulator could make them, with
    // arguments the plug-in can take, on the host's arrays.
    std::vector<std::uint32_t> removed(ats::binding::callCount, 0);
    placeArrays(panelCount, soundCount);
    std::uint32_t result[4] = {};
    const auto probe = [&](std::uint32_t op, void* fn, std::vector<std::uint32_t> args) {
        const Call c(op, seq);
        std::uint32_t out[3];
        removed[op] = static_cast<std::uint32_t>(
            measureStdcall(fn, args.data(), static_cast<std::int32_t>(args.size()), 0, out));
    };
    const auto words = [](std::uint32_t op) {
        return std::vector<std::uint32_t>(static_cast<std::size_t>(argWords(op)), 0);
    };
    // The exports by call number, from the export list.
    void* const address[] = {
#define ATS_EXPORT_ADDRESS(name, result, params, args) reinterpret_cast<void*>(plugin.name),
        ATS_PLUGIN_EXPORTS(ATS_EXPORT_ADDRESS)
#undef ATS_EXPORT_ADDRESS
    };
    // Every call in the export list's order but Elapse, which comes after
    // the others, and Dispose, which comes last; the vehicle has notches.
    for (std::uint32_t op = 0; op < static_cast<std::uint32_t>(ats::binding::callCount); ++op) {
        if (op == OpElapse || op == OpDispose) continue;
        probe(op, address[op],
              op == OpSetVehicleSpec ? std::vector<std::uint32_t>{8, 5, 4, 0, 0} : words(op));
    }
    // Elapse: the hidden pointer to the result, the state, the two arrays.
    std::vector<std::uint32_t> elapse(1 + stateWords + 2, 0);
    elapse[0] = reinterpret_cast<std::uintptr_t>(result);
    elapse[1 + stateWords] = reinterpret_cast<std::uintptr_t>(panel);
    elapse[2 + stateWords] = reinterpret_cast<std::uintptr_t>(sound);
    probe(OpElapse, address[OpElapse], elapse);
    probe(OpDispose, address[OpDispose], {});
    return removed;
#else
    (void)seq, (void)panelCount, (void)soundCount;
    return {};  // the 64-bit convention has the caller remove the arguments
#endif
}

}  // namespace helper
