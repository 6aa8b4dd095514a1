// A whole scenario run here, next to the DLL, with the replacement host's own
// run and train, its course streamed to the host through the channel's ring
// as messages (simhost/transport/wire.h) while it goes on.
#pragma once

#include <cstdint>
#include <vector>

namespace helper {

// Runs the scenario in `words` (wire.h) as request seq, then answers it.
void runWhole(const std::vector<std::uint32_t>& words, std::uint32_t seq);

}  // namespace helper
