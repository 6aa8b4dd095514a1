// The helper's side of the channel (helper_side.h).
#include "simhost/transport/channel/helper_side.h"

#include <cstring>

namespace helper {

namespace {

std::uint32_t batch = 0;    // the batch of requests being made
std::uint32_t readAt = 0;   // words of it read
std::uint32_t replyAt = 0;  // words of replies written for it

// Replies come from the main thread and, for a timeout, the watchdog.
struct ReplyLock {
    ReplyLock() { InitializeCriticalSection(&section); }
    CRITICAL_SECTION section;
} replyLock;

}  // namespace

// The file the host made for the channel, mapped here too.
SharedChannel* mapChannel(const wchar_t* path) {
    const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const HANDLE mapping =
        CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, sizeof(SharedChannel), nullptr);
    CloseHandle(file);
    if (mapping == nullptr) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedChannel));
    CloseHandle(mapping);
    return static_cast<SharedChannel*>(view);
}

void publish() {
    shared->replyWords = replyAt;
    shared->replyBatch.store(batch, std::memory_order_release);
}

// Waits for the host's next batch: spinning first, as the host's own work
// between frames is short, then sleeping a millisecond at a time (Backoff):
// between frames the host may leave the helper alone for long.
void awaitBatch() {
    Backoff backoff(Backoff::helperSpin);
    for (;;) {
        const std::uint32_t next = shared->requestBatch.load(std::memory_order_acquire);
        if (next != batch) {
            batch = next;
            readAt = 0;
            replyAt = 0;
            return;
        }
        waitTurn(backoff);
    }
}

bool readAll(void* data, DWORD bytes) {
    const std::uint32_t words = bytes / 4;
    while (readAt + words > shared->requestWords) {
        if (readAt != shared->requestWords) return false;  // a request cut in two
        publish();
        awaitBatch();
    }
    std::memcpy(data, &shared->requests[readAt], bytes);
    readAt += words;
    return true;
}

void reply(std::uint32_t seq, std::uint32_t op, std::uint32_t kind, const std::uint32_t* payload,
           std::uint32_t words) {
    EnterCriticalSection(&replyLock.section);
    const ReplyHeader head{replyMagic, seq, op, kind, words};
    constexpr std::uint32_t headWords = sizeof head / 4;
    if (replyAt + headWords + words <= areaWords) {
        std::memcpy(&shared->replies[replyAt], &head, sizeof head);
        std::memcpy(&shared->replies[replyAt + headWords], payload, 4 * std::size_t{words});
        replyAt += headWords + words;
    }
    LeaveCriticalSection(&replyLock.section);
}

}  // namespace helper
