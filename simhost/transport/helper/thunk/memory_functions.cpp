// The helper's own memory functions (memory_functions.h).
//
// Short copies and compares without a loop, longer ones 16 bytes a step.
// Built for the helper with -fno-tree-loop-distribute-patterns, so that the
// compiler does not turn the loops below back into calls of the functions
// they define.
#include "simhost/transport/helper/thunk/memory_functions.h"

#include <emmintrin.h>

#include <cstdint>

namespace helper_memory {

namespace {

using Byte = unsigned char;
using Block = long long __attribute__((vector_size(16)));

template <class T>
T load(const Byte* p) {
    T v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void store(Byte* p, T v) {
    __builtin_memcpy(p, &v, sizeof v);
}

}  // namespace

void* move(void* dst, const void* src, std::size_t n) {
    Byte* d = static_cast<Byte*>(dst);
    const Byte* s = static_cast<const Byte*>(src);
    // Up to 32 bytes: every byte is loaded before any is stored, so an
    // overlap does no harm.
    if (n <= 16) {
        if (n >= 8) {
            const auto a = load<std::uint64_t>(s), b = load<std::uint64_t>(s + n - 8);
            store(d, a), store(d + n - 8, b);
        } else if (n >= 4) {
            const auto a = load<std::uint32_t>(s), b = load<std::uint32_t>(s + n - 4);
            store(d, a), store(d + n - 4, b);
        } else if (n > 0) {
            const Byte a = s[0], b = s[n / 2], c = s[n - 1];
            d[0] = a, d[n / 2] = b, d[n - 1] = c;
        }
        return dst;
    }
    if (n <= 32) {
        const auto a = load<Block>(s), b = load<Block>(s + n - 16);
        store(d, a), store(d + n - 16, b);
        return dst;
    }
    const auto from = reinterpret_cast<std::uintptr_t>(s);
    const auto to = reinterpret_cast<std::uintptr_t>(d);
    if (to <= from || to - from >= n) {
        // Forwards: each block is read before any store can reach it; the
        // last one, which the loop may overwrite, is read first.
        const auto tail = load<Block>(s + n - 16);
        for (std::size_t i = 0; i + 16 < n; i += 16) store(d + i, load<Block>(s + i));
        store(d + n - 16, tail);
    } else {
        // Backwards, into an overlap above the source; the first block last.
        const auto head = load<Block>(s);
        for (std::size_t i = n; i > 16; i -= 16) store(d + i - 16, load<Block>(s + i - 16));
        store(d, head);
    }
    return dst;
}

int compare(const void* a, const void* b, std::size_t n) {
    const Byte* p = static_cast<const Byte*>(a);
    const Byte* q = static_cast<const Byte*>(b);
    // The first differing byte of the 16 at p and q, or -1 when they match.
    const auto firstDifference = [](const Byte* p, const Byte* q) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        return same == 0xffff ? -1 : __builtin_ctz(~same);
    };
    const auto order = [](Byte x, Byte y) { return x < y ? -1 : 1; };
    if (n >= 16) {
        for (std::size_t i = 0;; i += 16) {
            // The last block ends at n; it may cover bytes already found equal.
            const std::size_t at = i + 16 <= n ? i : n - 16;
            const int k = firstDifference(p + at, q + at);
            if (k >= 0) return order(p[at + k], q[at + k]);
            if (at + 16 == n) return 0;
        }
    }
    if (n >= 8) {
        const std::size_t at = load<std::uint64_t>(p) == load<std::uint64_t>(q) ? n - 8 : 0;
        const auto x = load<std::uint64_t>(p + at), y = load<std::uint64_t>(q + at);
        // Little-endian: reversed, the first byte is the most significant.
        if (x == y) return 0;
        return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != q[i]) return order(p[i], q[i]);
    }
    return 0;
}

void* fill(void* dst, int value, std::size_t n) {
    Byte* d = static_cast<Byte*>(dst);
    const auto byte = static_cast<Byte>(value);
    const std::uint64_t word = 0x0101010101010101ull * byte;
    if (n <= 16) {
        if (n >= 8) {
            store(d, word), store(d + n - 8, word);
        } else if (n >= 4) {
            const auto half = static_cast<std::uint32_t>(word);
            store(d, half), store(d + n - 4, half);
        } else if (n > 0) {
            d[0] = byte, d[n / 2] = byte, d[n - 1] = byte;
        }
        return dst;
    }
    const Block block = {static_cast<long long>(word), static_cast<long long>(word)};
    for (std::size_t i = 0; i + 16 < n; i += 16) store(d + i, block);
    store(d + n - 16, block);
    return dst;
}

}  // namespace helper_memory

#if defined(_WIN32)
// In place of the C runtime's, for the helper and the libraries linked into it.
extern "C" {
void* memcpy(void* dst, const void* src, std::size_t n) {
    return helper_memory::move(dst, src, n);
}
void* memmove(void* dst, const void* src, std::size_t n) {
    return helper_memory::move(dst, src, n);
}
int memcmp(const void* a, const void* b, std::size_t n) {
    return helper_memory::compare(a, b, n);
}
void* memset(void* dst, int value, std::size_t n) {
    return helper_memory::fill(dst, value, n);
}
}
#endif
