// The helper's memory functions give what the C library's give, for every
// length up to a few blocks, at every alignment and overlap.
#include "simhost/transport/helper/thunk/memory_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int maxLength = 100;  // past six 16-byte blocks
// More than 16, so that both pointers pass through every alignment within a block, with the
// destination before, on and after the source.
constexpr int maxShift = 20;

// As 37 is odd, the first 256 bytes are all different. The buffers here are shorter than that, so
// a byte copied from the wrong place shows.
std::vector<unsigned char> pattern(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 37 + 11);
    return v;
}

// The C standard fixes only the sign of memcmp's result, so results are compared by sign and not
// by value.
int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(HelperMemory, MoveCopiesEveryLengthAndOverlapAsMemmoveDoes) {
    for (int n = 0; n <= maxLength; ++n) {
        for (int from = 0; from <= maxShift; ++from) {
            for (int to = 0; to <= maxShift; ++to) {
                // One buffer, so that source and destination overlap.
                std::vector<unsigned char> mine = pattern(maxLength + 2 * maxShift);
                std::vector<unsigned char> theirs = mine;
                void* back = helper_memory::move(mine.data() + to, mine.data() + from,
                                                 static_cast<std::size_t>(n));
                std::memmove(theirs.data() + to, theirs.data() + from, static_cast<std::size_t>(n));
                ASSERT_EQ(back, mine.data() + to);
                // The whole buffers are compared, so a write outside the range fails too: the
                // furthest byte moved ends at 120 of 140.
                ASSERT_EQ(mine, theirs) << n << " bytes from " << from << " to " << to;
            }
        }
    }
}

// The byte pairs give opposite answers under signed comparison: 0x01 is below 0xff as unsigned,
// but above it when 0xff is read as -1.
TEST(HelperMemory, CompareOrdersAsMemcmpDoesWhereverTheFirstDifferenceLies) {
    for (int n = 0; n <= maxLength; ++n) {
        // One byte more than is compared, so that length 0 still has a real buffer behind its
        // pointer.
        const std::vector<unsigned char> a = pattern(static_cast<std::size_t>(n) + 1);
        EXPECT_EQ(helper_memory::compare(a.data(), a.data(), static_cast<std::size_t>(n)), 0);
        for (int at = 0; at < n; ++at) {
            // A second difference after the first must not decide; bytes
            // above 0x7f order as unsigned.
            for (const auto& [x, y] : {std::pair{0x01, 0xff}, std::pair{0x80, 0x7f}}) {
                std::vector<unsigned char> p = a, q = a;
                p[static_cast<std::size_t>(at)] = static_cast<unsigned char>(x);
                q[static_cast<std::size_t>(at)] = static_cast<unsigned char>(y);
                // Skipped when the difference is in the last byte compared, as the next one would
                // lie outside the length.
                if (at + 1 < n) p[static_cast<std::size_t>(at) + 1] ^= 0xff;
                // With a shift of 3 the two pointers are aligned differently; the bytes put in
                // front are not part of the comparison.
                for (int shift : {0, 3}) {
                    std::vector<unsigned char> ps(static_cast<std::size_t>(shift), 0);
                    ps.insert(ps.end(), p.begin(), p.end());
                    const auto length = static_cast<std::size_t>(n);
                    ASSERT_EQ(sign(helper_memory::compare(ps.data() + shift, q.data(), length)),
                              sign(std::memcmp(ps.data() + shift, q.data(), length)))
                        << n << " bytes, first difference at " << at;
                    // The same pair the other way round, so both signs are tested at each
                    // position.
                    ASSERT_EQ(sign(helper_memory::compare(q.data(), ps.data() + shift, length)),
                              sign(std::memcmp(q.data(), ps.data() + shift, length)));
                }
            }
        }
    }
}

// The 16 starting points cover each alignment within a block. The furthest fill ends at 115 of 132
// bytes, which leaves pattern bytes behind it to show an overrun.
TEST(HelperMemory, FillSetsEveryLengthAndNothingAround) {
    for (int n = 0; n <= maxLength; ++n) {
        for (int at = 0; at < 16; ++at) {
            std::vector<unsigned char> mine = pattern(maxLength + 32);
            std::vector<unsigned char> theirs = mine;
            // Only the low byte of the value counts.
            void* back = helper_memory::fill(mine.data() + at, 0x1a5, static_cast<std::size_t>(n));
            // Both calls must store 0xa5, the low byte of 0x1a5.
            std::memset(theirs.data() + at, 0x1a5, static_cast<std::size_t>(n));
            ASSERT_EQ(back, mine.data() + at);
            ASSERT_EQ(mine, theirs) << n << " bytes at " << at;
        }
    }
}

}  // namespace
