// The answer port (answer_port.h): a whole run's answers read from the
// channel's ring, frame by frame.
#include "simhost/transport/dll/answer_port.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "simhost/run/run.h"

namespace simhost {

using namespace channel;

AnswerPort::AnswerPort(ChannelClient& client, const Scenario& scenario, std::uint32_t runSeq)
    : client_(client),
      shared_(client.shared()),
      runSeq_(runSeq),
      panelCount_(static_cast<std::uint32_t>(scenario.hostPanelEntries)),
      soundCount_(static_cast<std::uint32_t>(scenario.hostSoundEntries)),
      entries_(panelCount_ + soundCount_, 0),
      ready_([this] { return take(); }) {
    // runWhole builds this port before it calls handOver(), so the counts restart before that
    // handover.
    shared_.streamWritten.store(0, std::memory_order_relaxed);
    shared_.streamRead.store(0, std::memory_order_relaxed);
}

bool AnswerPort::take() {
    const std::uint32_t written = shared_.streamWritten.load(std::memory_order_acquire);
    std::uint32_t read = read_;
    while (read != written) {
        const std::uint32_t at = read % ringWords;
        // The counts run on and only the index wraps, so one pass stops at the ring's end. In a
        // ring of 16 words, read 14 and written 19 give words 14 to 15, then 0 to 2.
        const std::uint32_t end =
            written - read < ringWords - at ? at + (written - read) : ringWords;
        wire::Reader r(&shared_.stream[at], end - at);
        while (!r.done()) {
            const std::uint32_t tag = r.u32();
            if (tag == wire::TagPad) break;
            if (tag != wire::TagAnswer)
                client_.broken("the helper's run stream holds an unknown record");
            answers_.push_back(wire::decodeAnswer(r, panelCount_ + soundCount_));
            // The new answer is already in the queue, so its predecessor is second from the back.
            // With an empty queue and frame_ at 7, an answer for 6 is refused, while 7 or 9
            // passes.
            const std::int64_t before =
                answers_.size() > 1 ? answers_[answers_.size() - 2].frame : frame_ - 1;
            if (answers_.back().frame <= before)
                client_.broken("the helper's answers are out of order");
        }
        // A pad runs to the end of the ring; a message ends where it was counted.
        read += r.done() ? end - at : ringWords - at;
    }
    if (read != read_) {
        read_ = read;
        // Stored only after decoding, since it gives the words back to the helper for reuse.
        shared_.streamRead.store(read, std::memory_order_release);
    }
    return !answers_.empty() && answers_.back().frame >= frame_;
}

HandleOutputs AnswerPort::elapse(const VehicleState& state, std::int32_t* panel,
                                 std::int32_t* sound) {
    client_.setFrame(static_cast<std::uint32_t>(frame_));
    if (answers_.empty() || answers_.back().frame < frame_) {
        if (!take() && !client_.awaitStream(ready_, OpRun, runSeq_)) {
            client_.broken("the helper's run ended before frame " + std::to_string(frame_));
        }
    }
    // An answer for this frame, or one for a later frame: unchanged till then.
    if (answers_.front().frame == frame_) {
        const wire::Answer& a = answers_.front();
        if (std::memcmp(&a.state, &state, sizeof state) != 0) {
            client_.broken("the helper's run is not this one: on frame " + std::to_string(frame_) +
                           " it handed the plug-in another state");
        }
        handles_ = a.handles;
        applyChanges(a.entries, entries_.data());
        answers_.pop_front();
    }
    std::copy_n(entries_.begin(), panelCount_, panel);
    std::copy_n(entries_.begin() + panelCount_, soundCount_, sound);
    ++frame_;
    client_.setFrame(static_cast<std::uint32_t>(frame_));
    return handles_;
}

void AnswerPort::finish() {
    // The helper's last answers are taken, so that it is never kept waiting
    // for room in the ring.
    const std::function<bool()> drain = [this] {
        take();
        // Never ready, so the wait ends only with the helper's answer to the run request or a
        // failure.
        return false;
    };
    client_.awaitStream(drain, OpRun, runSeq_);
    // After a Ctrl-C, the helper's run stops a little after this one.
    if (!answers_.empty() && !stopRequested()) {
        client_.broken("the helper's run went on past this one's end, to frame " +
                       std::to_string(answers_.back().frame));
    }
}

}  // namespace simhost
