// The helper's thunk (simhost/transport/helper/thunk/thunk.h), under Wine in the
// edition it was built for: the arguments as the convention passes them, the
// registers a callee changed, the caller's own kept, and on 64-bit an
// exception unwound through its frame.
#include "simhost/transport/helper/thunk/thunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

using helper::CalleeSaved;
using helper::calleeSavedCanaries;
using helper::callThroughThunk;

// Zeroes every register the thunk records, and keeps none.
extern "C" void clobberAll();
#if defined(__i386__)
__asm__(
    ".text\n"
    ".globl _clobberAll\n"
    "_clobberAll:\n"
    "    xorl %ebx, %ebx\n"
    "    xorl %esi, %esi\n"
    "    xorl %edi, %edi\n"
    "    xorl %ebp, %ebp\n"
    "    ret\n");
#else
__asm__(
    ".text\n"
    ".globl clobberAll\n"
    "clobberAll:\n"
    "    xorl %ebx, %ebx\n"
    "    xorl %esi, %esi\n"
    "    xorl %edi, %edi\n"
    "    xorl %ebp, %ebp\n"
    "    xorl %r12d, %r12d\n"
    "    xorl %r13d, %r13d\n"
    "    xorl %r14d, %r14d\n"
    "    xorl %r15d, %r15d\n"
    "    pxor %xmm6, %xmm6\n"
    "    pxor %xmm7, %xmm7\n"
    "    pxor %xmm8, %xmm8\n"
    "    pxor %xmm9, %xmm9\n"
    "    pxor %xmm10, %xmm10\n"
    "    pxor %xmm11, %xmm11\n"
    "    pxor %xmm12, %xmm12\n"
    "    pxor %xmm13, %xmm13\n"
    "    pxor %xmm14, %xmm14\n"
    "    pxor %xmm15, %xmm15\n"
    "    ret\n");
#endif

int __stdcall weighed(int a, int b, int c, int d) {
    return a + 10 * b + 100 * c + 1000 * d;
}

volatile int keptAcross = 0;

TEST(Thunk, PassesTheArgumentsAndGivesTheResult) {
    const std::uintptr_t args[4] = {1, 2, 3, 4};
    CalleeSaved after;
    EXPECT_EQ(static_cast<int>(
                  callThroughThunk(reinterpret_cast<const void*>(&weighed), args, 4, &after)),
              4321);
}

TEST(Thunk, GivesTheCanariesBackFromACalleeThatKeepsThem) {
    const std::uintptr_t args[4] = {1, 2, 3, 4};
    CalleeSaved after;
    callThroughThunk(reinterpret_cast<const void*>(&weighed), args, 4, &after);
    EXPECT_EQ(std::memcmp(&after, &calleeSavedCanaries, sizeof after), 0);
}

TEST(Thunk, RecordsEveryRegisterACalleeChangedAndPutsTheCallersBack) {
    // Values the compiler keeps in callee-saved registers across the call.
    int before[8];
    for (int i = 0; i < 8; ++i) before[i] = keptAcross + 7 * i;
    const std::uintptr_t args[4] = {};
    CalleeSaved after;
    callThroughThunk(reinterpret_cast<const void*>(&clobberAll), args, 0, &after);
    for (int i = 0; i < CalleeSaved::generalCount; ++i) {
        EXPECT_NE(calleeSavedCanaries.general[i], 0u) << i;
        EXPECT_EQ(after.general[i], 0u) << i;
    }
#if !defined(__i386__)
    for (int i = 0; i < CalleeSaved::vectorCount; ++i) {
        EXPECT_EQ(after.vector[i][0], 0u) << "XMM" << 6 + i;
        EXPECT_EQ(after.vector[i][1], 0u) << "XMM" << 6 + i;
    }
#endif
    for (int i = 0; i < 8; ++i) EXPECT_EQ(before[i], keptAcross + 7 * i);
}

#if defined(__i386__)
// A cdecl function called as stdcall leaves its argument on the stack.
extern "C" int __cdecl leavesItsArgument(int a) {
    return a + 1;
}

TEST(Thunk, PutsTheStackBackAfterACalleeThatRemovesTooFewBytes) {
    const std::uintptr_t args[4] = {41};
    CalleeSaved after;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(
            callThroughThunk(reinterpret_cast<const void*>(&leavesItsArgument), args, 1, &after),
            42u);
    }
}
#else
void __stdcall throws() {
    throw std::runtime_error("through the thunk");
}

// The unwind information of the thunk's frame: an exception raised beyond it
// reaches a handler before it.
TEST(Thunk, AnExceptionUnwindsThroughItsFrame) {
    const std::uintptr_t args[4] = {};
    CalleeSaved after;
    EXPECT_THROW(callThroughThunk(reinterpret_cast<const void*>(&throws), args, 0, &after),
                 std::runtime_error);
}
#endif

}  // namespace
