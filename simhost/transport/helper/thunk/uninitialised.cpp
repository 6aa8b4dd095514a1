// Memory the plug-in gets uninitialised, filled (uninitialised.h).
#include "simhost/transport/helper/thunk/uninitialised.h"

#include <atomic>

#include "simhost/transport/helper/thunk/memory_functions.h"

namespace helper {

namespace {

// -1 while nothing is filled. Read by the plug-in's own threads too, as
// they allocate.
std::atomic<int> byteToFill{-1};

// An array of its own below the caller's frame: its pages are touched in
// order, as the stack grows (the compiler's stack probe), and then filled.
[[gnu::noinline]] void fillBelow(int byte) {
    unsigned char below[stackFillBytes];
    helper_memory::fill(below, byte, sizeof below);
    // The fill is kept: as far as the compiler knows, the array is read.
    asm volatile("" : : "r"(below) : "memory");
}

}  // namespace

void fillUninitialised(int byte) {
    byteToFill.store(byte & 0xff, std::memory_order_relaxed);
}

void fillStackBelow() {
    const int byte = byteToFill.load(std::memory_order_relaxed);
    if (byte >= 0) fillBelow(byte);
}

bool fillsFresh() {
    return byteToFill.load(std::memory_order_relaxed) >= 0;
}

void fillFresh(void* block, std::size_t n) {
    const int byte = byteToFill.load(std::memory_order_relaxed);
    if (byte >= 0 && block != nullptr) helper_memory::fill(block, byte, n);
}

}  // namespace helper
