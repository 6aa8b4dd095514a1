// A whole scenario run here, next to the DLL, with the replacement host's own
// run and train; what each Elapse hands back goes to the host through the
// channel's ring (wire::Answer) when it changed, while the host runs the same
// loop on those answers and shows it.
#pragma once

#include <cstdint>
#include <vector>

namespace helper {

// Runs the scenario in `words` (dll/wire.h) as request seq, then answers it.
void runWhole(const std::vector<std::uint32_t>& words, std::uint32_t seq);

}  // namespace helper
