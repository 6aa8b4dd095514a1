// The host's side of the channel (channel_client.h).
#include "simhost/transport/channel/channel_client.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "simhost/run/run.h"
#include "simhost/text/utf8.h"
#include "simhost/transport/channel/backoff.h"

namespace simhost {

using namespace channel;

// A helper whose process Wine did not start (now and then, on a busy
// machine) is started once more, and the user told so: it is no fault of the
// plug-in's, whose code had not run.
ChannelClient::ChannelClient(const std::string& dllPath, const DllOptions& options,
                             const std::string& helper, bool win64, bool load)
    : dll_(dllPath), options_(options), win64_(win64) {
    try {
        start(helper, load);
    } catch (const PluginFailure& e) {
        if (e.kind() != PluginFailure::Kind::NotStarted) throw;
        std::cerr << "simhost: " << e.what() << "; starting it once more\n";
        helper_.reset();
        channel_.reset();
        dead_ = false;
        start(helper, load);
    }
}

void ChannelClient::start(const std::string& helper, bool load) {
    channel_ = std::make_unique<ChannelFile>();
    shared_ = &channel_->shared();
    shared_->requestBatch.store(0);
    shared_->replyBatch.store(~0u);  // the hello answers batch 0
    shared_->stop.store(0);
    shared_->lastOp.store(opNotStarted);
    helper_ = std::make_unique<HelperProcess>(
        helper, win64_, load ? dll_ : std::string(noPluginDll), options_.timeoutMs,
        channel_->path(), utf8Path(filePath(dll_).filename()), options_.workingDirectory);
    std::vector<std::uint32_t> payload;
    awaitReplies(0, OpHello);
    const ReplyHeader head = receive(OpHello, 0, payload);
    channel_->forgetName();
    if (head.kind != ReplyOk) broken(faultText(payload), PluginFailure::Kind::NotLoaded);
    hello_ = payload;
}

ChannelClient::~ChannelClient() {
    if (helper_ && !dead_) {
        send(OpQuit);
        hand();
    }
}

std::uint32_t ChannelClient::send(std::uint32_t op, std::initializer_list<std::int32_t> args) {
    const std::uint32_t head[2] = {op, ++seq_};
    append(head, sizeof head);
    for (std::int32_t a : args) append(&a, 4);
    lastOp_ = op;
    return seq_;
}

void ChannelClient::append(const void* data, std::size_t bytes) {
    const std::size_t words = bytes / 4;
    // A long run of event calls goes over in batches of its own.
    if (pending_ + words > areaWords / 2) {
        hand();
        awaitReplies(batch_, lastOp_);
    }
    std::memcpy(&shared_->requests[pending_], data, bytes);
    pending_ += static_cast<std::uint32_t>(words);
}

// Hands the requests written so far to the helper as one batch.
void ChannelClient::hand() {
    shared_->requestWords = pending_;
    shared_->requestBatch.store(++batch_, std::memory_order_release);
    pending_ = 0;
}

// Waits until the helper has answered batch, then takes its replies; or,
// while a whole run goes on, until ready_ says the run can go on (returns
// true, the replies not taken). The wait spins first, as the helper's work
// for a frame is short; then it sleeps (Backoff), passing the plug-in's text
// on meanwhile and watching the helper: a plug-in whose text is not passed on
// blocks on its full pipe inside the call. A reply that outlasts the spin is
// seen at most one sleep late: 0.2 ms and the timer's slack on Linux; on
// Windows, where a sleep is whole milliseconds, 1 ms.
bool ChannelClient::awaitReplies(std::uint32_t batch, std::uint32_t op) {
    using Clock = std::chrono::steady_clock;
    Backoff backoff(Backoff::hostSpin);
    Clock::time_point deadline{};
    Clock::time_point stopSeen{};  // when this wait first saw Ctrl-C's stop
    std::uint32_t frameSeen = 0;
    for (;;) {
        // The answers streamed before a reply are all there once it is.
        if (shared_->replyBatch.load(std::memory_order_acquire) == batch) {
            if (ready_ && (*ready_)()) return true;
            break;
        }
        if (ready_ && (*ready_)()) return true;
        // The user's Ctrl-C reaches a whole run in the helper this way.
        if (stopRequested() && shared_->stop.load(std::memory_order_relaxed) == 0)
            shared_->stop.store(1, std::memory_order_relaxed);
        // And gives up a call that hangs, when the options say so.
        if (options_.stopGraceMs >= 0 && stopRequested()) {
            const auto now = Clock::now();
            if (stopSeen == Clock::time_point{}) stopSeen = now;
            if (now - stopSeen > std::chrono::milliseconds(options_.stopGraceMs)) {
                helper_->end();
                broken(call(op, frame_) + " had not returned when Ctrl-C stopped the run",
                       PluginFailure::Kind::Timeout);
            }
        }
        if (backoff.spin()) {
            __builtin_ia32_pause();
            continue;
        }
        // The helper's own watchdog times the plug-in's calls; this one is
        // for a helper that has stopped altogether, so it starts again
        // whenever the helper begins another frame: on a busy machine a
        // whole run's stretch without a new answer may take long.
        const auto now = Clock::now();
        const std::uint32_t frameNow = shared_->lastFrame.load(std::memory_order_relaxed);
        if (deadline == Clock::time_point{} || frameNow != frameSeen) {
            frameSeen = frameNow;
            deadline = now + std::chrono::milliseconds(options_.timeoutMs + 5000);
        } else if (now > deadline) {
            broken("the helper did not answer " + call(op, frame_) + " within " +
                       std::to_string(options_.timeoutMs + 5000) + " ms",
                   PluginFailure::Kind::Timeout);
        }
        helper_->passTextWithin(backoff.sleepUs());
        if (const std::optional<std::string> how = helper_->ended()) {
            // It may have answered just before it ended.
            if (shared_->replyBatch.load(std::memory_order_acquire) == batch) continue;
            // What it streamed before it ended is still there.
            if (ready_ && (*ready_)()) return true;
            ended(op, *how);
        }
    }
    replies_.assign(shared_->replies, shared_->replies + std::min(shared_->replyWords, areaWords));
    replyAt_ = 0;
    if (++handovers_ % 256 == 0) helper_->passText(0);
    return false;
}

bool ChannelClient::awaitStream(const std::function<bool()>& ready, std::uint32_t op,
                                std::uint32_t seq) {
    ready_ = &ready;
    bool going = false;
    try {
        going = awaitReplies(batch_, op);
    } catch (...) {
        ready_ = nullptr;
        throw;
    }
    ready_ = nullptr;
    if (going) return true;
    std::vector<std::uint32_t> payload;
    answer(op, seq, payload);
    return false;
}

std::string ChannelClient::call(std::uint32_t op, std::uint32_t frame) const {
    return std::string(opName(op)) + " on frame " + std::to_string(frame);
}

void ChannelClient::broken(const std::string& what, PluginFailure::Kind kind) {
    dead_ = true;
    throw PluginFailure(dll_ + ": " + what, kind);
}

void ChannelClient::broken(const std::string& what, PluginFailure::Kind kind,
                           const FailedCall& call) {
    dead_ = true;
    throw PluginFailure(dll_ + ": " + what, kind, call);
}

std::string ChannelClient::faultText(const std::vector<std::uint32_t>& payload) {
    if (payload.size() < faultReplyWords) return "the helper gave no reason";
    FaultReply head;
    std::memcpy(&head, payload.data(), sizeof head);
    const std::size_t bytes =
        std::min<std::size_t>(head.length, 4 * (payload.size() - faultReplyWords));
    return std::string(reinterpret_cast<const char*>(&payload[faultReplyWords]), bytes);
}

void ChannelClient::expectLength(const ReplyHeader& head, const std::vector<std::uint32_t>& payload,
                                 std::size_t words) {
    if (payload.size() != words) {
        broken("the helper's reply to " + call(head.op, frame_) + " has " +
               std::to_string(payload.size()) + " words, not " + std::to_string(words));
    }
}

ReplyHeader ChannelClient::receive(std::uint32_t op, std::uint32_t seq,
                                   std::vector<std::uint32_t>& payload) {
    if (op != OpHello) {
        hand();
        awaitReplies(batch_, op);
    }
    return answer(op, seq, payload);
}

ReplyHeader ChannelClient::answer(std::uint32_t op, std::uint32_t seq,
                                  std::vector<std::uint32_t>& payload) {
    ReplyHeader head{};
    readReply(&head, sizeof head, op);
    if (head.magic != replyMagic) {
        broken("the helper's reply stream is corrupt (no reply frame where " + call(op, frame_) +
               " was answered)");
    }
    if (head.payloadWords > areaWords) {
        broken("the helper's reply to " + call(op, frame_) + " is too long");
    }
    payload.resize(head.payloadWords);
    readReply(payload.data(), 4 * payload.size(), op);
    if (head.kind != ReplyOk && head.kind != ReplyLoadFailed) {
        const std::uint32_t frame =
            payload.size() >= faultReplyWords ? payload[offsetof(FaultReply, frame) / 4] : frame_;
        const std::string what = call(head.op, frame);
        FailedCall failed{head.op, frame, 0, {}};
        const std::string text = faultText(payload);
        switch (head.kind) {
            case ReplyFault:
                // "an access violation (0xC0000005) ...": the words before the code.
                if (payload.size() >= faultReplyWords)
                    failed.code = payload[offsetof(FaultReply, code) / 4];
                failed.raised = text.substr(0, text.find(" (0x"));
                broken(what + " raised " + text, PluginFailure::Kind::Raised, failed);
            case ReplyTimeout:
                broken(what + " " + text + " (--timeout sets the limit)",
                       PluginFailure::Kind::Timeout, failed);
            case ReplyOverrun: {
                if (payload.size() < faultReplyWords)
                    broken(what + " " + text, PluginFailure::Kind::Overrun, failed);
                const std::uint32_t code = payload[offsetof(FaultReply, code) / 4];
                dead_ = true;
                throw PluginFailure(dll_ + ": " + what + " " + text,
                                    ArrayOverrun{overrunInSound(code), overrunEntry(code), what},
                                    failed);
            }
            case ReplyOutside:
                broken(what + " " + text, PluginFailure::Kind::Overrun, failed);
            default:
                broken("the helper sent a reply of unknown kind " + std::to_string(head.kind));
        }
    }
    if (head.seq != seq || head.op != op) {
        broken("the helper answered " + call(head.op, frame_) + " (request " +
               std::to_string(head.seq) + ") where " + call(op, frame_) + " (request " +
               std::to_string(seq) + ") was due");
    }
    return head;
}

// The next words of the replies to the last batch.
void ChannelClient::readReply(void* data, std::size_t bytes, std::uint32_t op) {
    const std::size_t words = bytes / 4;
    if (replyAt_ + words > replies_.size()) {
        broken("the helper's replies end before the answer to " + call(op, frame_));
    }
    if (bytes > 0) std::memcpy(data, &replies_[replyAt_], bytes);
    replyAt_ += words;
}

// The helper ended: says how, and after which call.
void ChannelClient::ended(std::uint32_t op, const std::string& how) {
    if (shared_->lastOp.load(std::memory_order_relaxed) == opNotStarted) {
        broken(
            how +
                " before the helper ran: Wine or the system did not start it, and no code of the "
                "plug-in's ran",
            PluginFailure::Kind::NotStarted);
    }
    if (wholeRun_) {
        const std::uint32_t lastOp = shared_->lastOp.load(std::memory_order_relaxed);
        broken(how + " after " + call(lastOp, shared_->lastFrame.load(std::memory_order_relaxed)),
               PluginFailure::Kind::Ended);
    }
    broken(how + " after " + call(lastOp_, frame_) +
               (lastOp_ == op ? ""
                              : " (the last call it was given; " + call(op, frame_) +
                                    " was awaiting its answer)"),
           PluginFailure::Kind::Ended);
}

}  // namespace simhost
