// The channel seen from the helper, its other end (channel.h): the host's
// batches of requests awaited and read, the replies written and handed back.
// Built into the helper alone (helper/CMakeLists.txt).
#pragma once

#include <windows.h>

#include <cstdint>

#include "simhost/transport/channel/backoff.h"
#include "simhost/transport/channel/channel.h"

namespace helper {

using namespace simhost::channel;

// The shared file, mapped.
inline SharedChannel* shared = nullptr;

// Maps the file the host made for the channel; null when it cannot.
SharedChannel* mapChannel(const wchar_t* path);

// Waits for the host's next batch of requests.
void awaitBatch();
// A turn of a wait for the host (channel/backoff.h): a pause while the wait
// is young, then a sleep of a millisecond, a Windows sleep's least, which it
// adds at most to a wait that outlasts the spin.
inline void waitTurn(simhost::channel::Backoff& backoff) {
    if (backoff.spin()) {
        YieldProcessor();
    } else {
        Sleep(1);
    }
}
// The next words of the requests; at the end of a batch, its replies go out
// and the next batch is awaited. False when a request is cut in two.
bool readAll(void* data, DWORD bytes);
// A reply to request seq of op; any thread may write one.
void reply(std::uint32_t seq, std::uint32_t op, std::uint32_t kind, const std::uint32_t* payload,
           std::uint32_t words);
// Hands the replies of the batch to the host.
void publish();

}  // namespace helper
