/*
 * Drains a ring of 32-bit words shared with the helper and hands its frames, events and failures
 * to the listener in the order they were written. Two running word counts, one written and one
 * read, mark what is new. Frames arrive as changes, so one skipped would spoil those after it. The
 * result and its failures are kept back until result() puts them together.
 */
#include "simhost/transport/run_stream.h"

#include <utility>

namespace simhost {

using namespace channel;

RunStream::RunStream(ChannelClient& client, const Scenario& scenario, RunListener& listener)
    : client_(client),
      shared_(client.shared()),
      scenario_(scenario),
      listener_(listener),
      frames_(scenario.frameMs) {
    shared_.streamWritten.store(0, std::memory_order_relaxed);
    shared_.streamRead.store(0, std::memory_order_relaxed);
}

bool RunStream::take() {
    const std::uint32_t written = shared_.streamWritten.load(std::memory_order_acquire);
    std::uint32_t read = read_;
    if (written == read) return false;
    while (read != written) {
        // With a ring of 8 words, read at 6 and written at 11, the first pass takes places 6 and
        // 7, the next 0 to 2.
        const std::uint32_t at = read % ringWords;
        const std::uint32_t end =
            written - read < ringWords - at ? at + (written - read) : ringWords;
        wire::Reader r(&shared_.stream[at], end - at);
        while (!r.done()) {
            const std::uint32_t tag = r.u32();
            if (tag == wire::TagPad) break;
            if (tag == wire::TagFrameChange) {
                last_ = frames_.decode(r);
                client_.setFrame(static_cast<std::uint32_t>(last_.index + 1));
                listener_.onFrame(last_);
            } else if (tag == wire::TagEvent) {
                FrameRecord at;
                const Event event = wire::decodeEvent(r, scenario_, at);
                listener_.onEvent(at, event);
            } else if (tag == wire::TagFailure) {
                // The record names no frame, so the last one decoded goes with it.
                listener_.onFailure(last_, wire::decodeFailure(r));
            } else if (tag == wire::TagResultFailure) {
                failures_.push_back(wire::decodeResultFailure(r));
            } else if (tag == wire::TagResult) {
                result_ = wire::decodeResult(r);
            } else {
                client_.broken("the helper's run stream holds an unknown record");
            }
        }
        // A pad runs to the end of the ring; a message ends where it was counted.
        read += r.done() ? end - at : ringWords - at;
    }
    read_ = read;
    // Stored after the words were decoded into values of their own, as this gives their space
    // back.
    shared_.streamRead.store(read, std::memory_order_release);
    return true;
}

RunResult RunStream::result() {
    if (!result_) client_.broken("the helper's run ended without its result");
    RunResult result = *result_;
    // Moved out, so a second call would return no failures.
    result.failures = std::move(failures_);
    return result;
}

}  // namespace simhost
