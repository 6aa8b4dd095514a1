// Runs N steady-state frames, for instruction counts under callgrind:
//   elapse_frames N
#include <cstdio>
#include <cstdlib>

#include "bench/steady_state.h"

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 100000;
    ats::bench::SteadyState s;
    std::int32_t sum = 0;
    for (long i = 0; i < frames; ++i) sum += s.frame().brake;
    std::printf("%ld frames (%d)\n", frames, sum);
    return 0;
}
