// The stack each call of the plug-in gets (call_stack.h).
#include "simhost/transport/helper/reports/call_stack.h"

#include <windows.h>

extern "C" {
std::uint32_t callStackOffset = 0;
}

namespace helper {

namespace {

// The room below the free budget that an overflow leaves: the guarantee,
// the guard page and the page that the overflow's exception takes.
constexpr std::size_t stackEnd = stackGuarantee + 2 * 4096;

}  // namespace

[[gnu::noinline]] void onSimulatorsStack(void (*run)(void*), void* context) {
    MEMORY_BASIC_INFORMATION stack{};
    VirtualQuery(&stack, &stack, sizeof stack);
    const auto bottom = reinterpret_cast<std::uintptr_t>(stack.AllocationBase);
    const auto here = reinterpret_cast<std::uintptr_t>(&stack);
    const std::uintptr_t top = bottom + stackEnd + callStackFree;
    // A large alloca calls the runtime's stack probe, which touches each
    // page on the way down.
    const std::size_t skipped = here > top ? here - top : 0;
    volatile char* const below = static_cast<char*>(__builtin_alloca(skipped + 16));
    below[0] = 0;
    run(context);
}

std::string callStackWords(unsigned long code, std::uintptr_t address, bool inPlugin) {
    if (code == EXCEPTION_STACK_OVERFLOW) {
        return ": it used more than the " + std::to_string(callStackFree / 1024) +
               " KB of stack a simulator's thread has free";
    }
    const std::uint32_t offset = callStackOffset;
    if (code == EXCEPTION_ACCESS_VIOLATION && address == ~std::uintptr_t{0} && inPlugin &&
        offset != 0) {
        return " (the stack was aligned to " + std::to_string(offset == 8 ? 8 : 4) +
               " bytes at this call, as a simulator's thread may call: code that needs it "
               "aligned to 16 must realign it, -mstackrealign)";
    }
    return "";
}

}  // namespace helper
