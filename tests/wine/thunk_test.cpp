// The helper's thunk (simhost/transport/helper/thunk/thunk.h), under Wine in the
// edition it was built for: the arguments as the convention passes them, the
// registers a callee changed, the caller's own kept, a direction flag and
// x87 values a callee left (found, then cleared), the 32-bit stack's
// alignment in turn, and on 64-bit an exception unwound through its frame.
#include "simhost/transport/helper/thunk/thunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

// The helper defines it beside its reports (call_stack.h); the thunk sets it
// at each call.
extern "C" {
std::uint32_t callStackOffset = 0;
}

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

// Returns with the direction flag set; with two values left on the x87
// stack, and the control word at 24-bit precision; with ESP's offset from a
// multiple of 16 as it was at the call (before the return address).
extern "C" void setsDirection();
extern "C" void leavesTwoX87Values();
extern "C" std::uintptr_t stackOffset();
#if defined(__i386__)
__asm__(
    ".text\n"
    ".globl _setsDirection\n"
    "_setsDirection:\n"
    "    std\n"
    "    ret\n"
    ".globl _leavesTwoX87Values\n"
    "_leavesTwoX87Values:\n"
    "    fld1\n"
    "    fldz\n"
    "    pushl $0x007F\n"
    "    fldcw (%esp)\n"
    "    addl $4, %esp\n"
    "    ret\n"
    ".globl _stackOffset\n"
    "_stackOffset:\n"
    "    leal 4(%esp), %eax\n"
    "    andl $15, %eax\n"
    "    ret\n");
#else
__asm__(
    ".text\n"
    ".globl setsDirection\n"
    "setsDirection:\n"
    "    std\n"
    "    ret\n"
    ".globl leavesTwoX87Values\n"
    "leavesTwoX87Values:\n"
    "    fld1\n"
    "    fldz\n"
    "    movw $0x007F, 8(%rsp)\n"
    "    fldcw 8(%rsp)\n"
    "    ret\n"
    ".globl stackOffset\n"
    "stackOffset:\n"
    "    leaq 8(%rsp), %rax\n"
    "    andl $15, %eax\n"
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

std::uint32_t directionNow() {
    std::uintptr_t flags = 0;
    __asm__ volatile("pushf\n\tpop %0" : "=r"(flags));
    return static_cast<std::uint32_t>(flags) & helper::directionFlag;
}

TEST(Thunk, RecordsADirectionFlagLeftSetAndClearsIt) {
    const std::uintptr_t args[4] = {};
    CalleeSaved after;
    callThroughThunk(reinterpret_cast<const void*>(&setsDirection), args, 0, &after);
    EXPECT_EQ(after.direction, helper::directionFlag);
    EXPECT_EQ(directionNow(), 0u);
}

TEST(Thunk, RecordsX87ValuesLeftAndEmptiesTheStackKeepingTheControlWord) {
    std::uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    const std::uintptr_t args[4] = {};
    CalleeSaved after;
    callThroughThunk(reinterpret_cast<const void*>(&leavesTwoX87Values), args, 0, &after);
    int used = 0;
    for (int i = 0; i < 8; ++i) used += (after.x87Tags >> (2 * i) & 3) != 3 ? 1 : 0;
    EXPECT_EQ(used, 2);
    std::uint16_t env[14] = {};  // the control word at 0, the tags at 4
    __asm__ volatile("fnstenv %0\n\tfldcw %0" : "=m"(env));
    EXPECT_EQ(env[4], helper::x87Empty);
    // As the callee left it, for the state's check to find and put back.
    EXPECT_EQ(env[0] & 0x1F3F, 0x007F & 0x1F3F);
    __asm__ volatile("fldcw %0" : : "m"(control));
}

#if defined(__i386__)
// A simulator's thread keeps the stack aligned to 4 only: the calls go
// round the four offsets, 0 first after a multiple of four calls.
TEST(Thunk, CallsWithTheStackAlignedToEachOfFourOffsetsInTurn) {
    const std::uintptr_t args[4] = {};
    CalleeSaved after;
    while (helper::thunkCalls % 4 != 0)
        callThroughThunk(reinterpret_cast<const void*>(&stackOffset), args, 0, &after);
    for (const std::uintptr_t expected : {0u, 12u, 8u, 4u, 0u}) {
        EXPECT_EQ(callThroughThunk(reinterpret_cast<const void*>(&stackOffset), args, 0, &after),
                  expected);
        EXPECT_EQ(callStackOffset, expected);
    }
}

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
TEST(Thunk, CallsWithTheStackAlignedTo16) {
    const std::uintptr_t args[4] = {};
    CalleeSaved after;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(callThroughThunk(reinterpret_cast<const void*>(&stackOffset), args, 0, &after),
                  0u);
}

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
