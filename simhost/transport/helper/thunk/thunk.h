// Every call of the plug-in as the helper makes it: through the thunk of its
// edition (thunk_i686.S, thunk_x64.S), which loads known values into the
// registers that the calling convention has the callee keep, calls the
// export with its arguments as that edition passes them, and records the
// registers as the call left them before it puts back the helper's own. A
// register that differs is a note (notes.h): "Load on frame 0 changed EBX
// from 0x3B3B3B3B to 0x756E6547 and did not restore it", once per call and
// register. So is a call that returns with the direction flag set, or with
// values left on the x87 register stack, which the convention has it leave
// clear and empty: the thunk clears and empties them before the helper's
// own code runs. A simulator whose register a plug-in changed would go on
// with its own state corrupted; the helper goes on with its own intact. A
// record returned through a hidden pointer has guard words right after it,
// which a wider one than the caller's writes over (pastResult).
//
// The 32-bit thunk calls with the stack aligned as a simulator's thread may
// have it, to 16, 4, 8 or 4 bytes (ESP 0, 12, 8 or 4 past a multiple of 16)
// in turn, call by call; the 64-bit convention keeps it aligned to 16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "simhost/transport/helper/reports/faults.h"

namespace helper {

// The registers that a callee must keep, in the thunk's order: 32-bit EBX,
// ESI, EDI, EBP; 64-bit RBX, RSI, RDI, RBP, R12-R15, then XMM6-XMM15 (low
// half first); then the direction flag and the x87 tag word as the call
// left them.
struct CalleeSaved {
#if defined(__i386__)
    static constexpr int generalCount = 4;
    static constexpr int vectorCount = 0;
    std::uint32_t general[generalCount];
#else
    static constexpr int generalCount = 8;
    static constexpr int vectorCount = 10;
    std::uint64_t general[generalCount];
    std::uint64_t vector[vectorCount][2];
#endif
    std::uint32_t direction;  // the direction flag, as EFLAGS holds it: 0 or directionFlag
    std::uint32_t x87Tags;    // two bits a register, 3 for an empty one: 0xFFFF, all empty
};
static_assert(sizeof(CalleeSaved) == (sizeof(void*) == 4 ? 24 : 232));
inline constexpr std::uint32_t directionFlag = 0x400;
inline constexpr std::uint32_t x87Empty = 0xFFFF;

// The thunk (its file says how it passes args and count). The values it
// loads before each call, the thunk's own.
extern "C" std::uintptr_t callThroughThunk(const void* fn, const std::uintptr_t* args,
                                           std::uint32_t count, CalleeSaved* after);
extern "C" const CalleeSaved calleeSavedCanaries;
#if defined(__i386__)
// The calls made through the thunk so far, which pick each one's alignment
// (the thunk sets the last one's in callStackOffset, reports/call_stack.h).
extern "C" std::uint32_t thunkCalls;
#endif

// Notes each register in `after` that differs from its canary, a direction
// flag set and a value left on the x87 stack, for call op on this frame.
void noteCalleeSaved(std::uint32_t op, std::uint32_t frame, const CalleeSaved& after);

// The guard words after a record that comes back through a hidden pointer
// (Elapse's handles): a plug-in that returns a wider record writes over them,
// as it would over its caller's own data there.
inline constexpr int resultGuardWords = 2;
inline constexpr std::uint32_t resultGuardValue = 0x5D5D5D5D;
// When set, a write past the result ends the helper with a fault reply, as
// a write past an array does (a run, a replay); else (the validator's drives,
// OpNotePastResult) it is a note (notes.h) and the drive goes on.
inline bool resultOverrunEnds = true;
// Reports call op on this frame writing past its result of resultBytes: the
// guard words as it left them. "Elapse on frame 0 wrote 4 bytes past its
// 12-byte handles result (0x00000000 over 0x5D5D5D5D, where the caller keeps
// its own data)", noted once (the first frame), or the helper's end.
void pastResult(std::uint32_t op, std::uint32_t frame, std::size_t resultBytes,
                const std::uint32_t (&guard)[resultGuardWords]);

// An export called through the thunk as its pointer's type says (on 32-bit
// every argument's words pushed, a returned record's hidden pointer first;
// on 64-bit a record of 1, 2, 4 or 8 bytes in a register and any other as a
// pointer to a copy, aligned to 16, the hidden pointer in RCX), its
// registers checked on the frame of the Elapse calls made until then:
// throughThunk(OpLoad, plugin.Load)().
template <class Fn>
struct ThroughThunk;
template <class R, class... A>
struct ThroughThunk<R(__stdcall*)(A...)> {
    std::uint32_t op;
    R(__stdcall* fn)(A...);

    R operator()(A... args) const {
        constexpr bool hidden = !std::is_void_v<R> && !std::is_same_v<R, int>;
        // A record of 8 bytes or less would come back in registers.
        static_assert(sizeof(std::conditional_t<hidden, R, char[9]>) > 8);
        // The returned record, when it comes back through a hidden pointer,
        // and the guard words right after it.
        struct Guarded {
            std::conditional_t<hidden, R, char> value{};
            std::uint32_t guard[resultGuardWords];
        } returned;
        static_assert(offsetof(Guarded, guard) == sizeof(Guarded::value) || !hidden);
        for (std::uint32_t& g : returned.guard) g = resultGuardValue;
#if defined(__i386__)
        constexpr std::size_t words = (hidden ? 1 : 0) + (0 + ... + ((sizeof(A) + 3) / 4));
        std::uintptr_t pushed[words > 0 ? words : 1] = {};
        char* at = reinterpret_cast<char*>(pushed);
        if constexpr (hidden) {
            pushed[0] = reinterpret_cast<std::uintptr_t>(&returned.value);
            at += 4;
        }
        ((std::memcpy(at, &args, sizeof args), at += (sizeof args + 3) / 4 * 4), ...);
        (void)at;
#else
        constexpr std::size_t words = 4;
        static_assert((hidden ? 1 : 0) + sizeof...(A) <= words);
        std::tuple<Copy<A>...> copies{Copy<A>{args}...};
        std::uintptr_t pushed[words] = {};
        std::size_t next = 0;
        if constexpr (hidden) pushed[next++] = reinterpret_cast<std::uintptr_t>(&returned.value);
        std::apply([&](auto&... c) { ((pushed[next++] = word(c)), ...); }, copies);
#endif
        CalleeSaved after;
        const std::uintptr_t eax = callThroughThunk(reinterpret_cast<const void*>(fn), pushed,
                                                    static_cast<std::uint32_t>(words), &after);
        if (!same(after)) noteCalleeSaved(op, static_cast<std::uint32_t>(frame), after);
        if constexpr (hidden) {
            // Each call's guard words are new: one that wrote over them is
            // reported, and the next call finds them whole again.
            static_assert(resultGuardWords == 2);
            if ((returned.guard[0] ^ resultGuardValue) | (returned.guard[1] ^ resultGuardValue))
                pastResult(op, static_cast<std::uint32_t>(frame), sizeof returned.value,
                           returned.guard);
            return returned.value;
        } else if constexpr (!std::is_void_v<R>) {
            return static_cast<R>(static_cast<std::uint32_t>(eax));
        } else {
            (void)eax;
        }
    }

  private:
    // A 64-bit argument's copy: a record that goes by reference goes by a
    // pointer to this, which the callee may change.
    template <class T>
    struct alignas(16) Copy {
        T value;
    };
    template <class T>
    static std::uintptr_t word(Copy<T>& c) {
        if constexpr (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8) {
            std::uintptr_t w = 0;
            std::memcpy(&w, &c.value, sizeof(T));
            return w;
        } else {
            return reinterpret_cast<std::uintptr_t>(&c.value);
        }
    }
    static bool same(const CalleeSaved& after) {
        bool same = after.direction == 0 && after.x87Tags == x87Empty;
        for (int i = 0; i < CalleeSaved::generalCount; ++i)
            same &= after.general[i] == calleeSavedCanaries.general[i];
#if !defined(__i386__)
        for (int i = 0; i < CalleeSaved::vectorCount; ++i) {
            same &= after.vector[i][0] == calleeSavedCanaries.vector[i][0];
            same &= after.vector[i][1] == calleeSavedCanaries.vector[i][1];
        }
#endif
        return same;
    }
};

template <class Fn>
ThroughThunk<Fn> throughThunk(std::uint32_t op, Fn fn) {
    return ThroughThunk<Fn>{op, fn};
}

}  // namespace helper
