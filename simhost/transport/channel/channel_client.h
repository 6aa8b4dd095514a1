// The host's side of the channel (channel.h): it makes the shared file,
// starts the helper and awaits its hello; requests go in batches, handed
// over without a system call; every wait has a deadline, and every reply is
// checked (magic word, sequence number, opcode). A fault, a timeout, an
// overrun, a helper that ended or a malformed reply is a PluginFailure
// naming the DLL, the call and the frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "simhost/transport/channel/channel.h"
#include "simhost/transport/channel/channel_file.h"
#include "simhost/transport/dll_port.h"
#include "simhost/transport/process/helper_process.h"

namespace simhost {

class ChannelClient {
  public:
    // Starts this helper (helperFor) for the DLL, of its edition, and takes
    // its hello; with load false, the helper loads no plug-in (prepareHelper).
    ChannelClient(const std::string& dllPath, const DllOptions& options, const std::string& helper,
                  bool win64, bool load = true);
    // Asks the helper to leave, unless it is gone.
    ~ChannelClient();
    ChannelClient(const ChannelClient&) = delete;
    ChannelClient& operator=(const ChannelClient&) = delete;

    // A request with its integer arguments, or with a record's words; its
    // sequence number.
    std::uint32_t send(std::uint32_t op, std::initializer_list<std::int32_t> args = {});
    template <class Record>
    std::uint32_t sendRecord(std::uint32_t op, const Record& record) {
        static_assert(sizeof record % 4 == 0 && sizeof record <= 4 * channel::elapseArgWords);
        std::uint32_t words[2 + channel::elapseArgWords] = {op, ++seq_};
        std::memcpy(&words[2], &record, sizeof record);
        append(words, 8 + sizeof record);
        lastOp_ = op;
        return seq_;
    }
    // More words of the request last sent.
    void append(const void* data, std::size_t bytes);

    // Hands the batch over and returns the reply to request seq of op.
    channel::ReplyHeader receive(std::uint32_t op, std::uint32_t seq,
                                 std::vector<std::uint32_t>& payload);
    // The reply's payload must be this long.
    void expectLength(const channel::ReplyHeader& head, const std::vector<std::uint32_t>& payload,
                      std::size_t words);

    // The helper cannot go on: a PluginFailure of this kind with the DLL's
    // name; Garbled unless said.
    [[noreturn]] void broken(const std::string& what,
                             PluginFailure::Kind kind = PluginFailure::Kind::Garbled);
    // The helper cannot go on, as a call failed: a PluginFailure of this
    // kind of that call, whose words what begins with.
    [[noreturn]] void broken(const std::string& what, PluginFailure::Kind kind,
                             const FailedCall& call);
    // "KeyDown on frame 12": the call a message is about.
    std::string call(std::uint32_t op, std::uint32_t frame) const;
    std::uint32_t frame() const { return frame_; }
    void setFrame(std::uint32_t frame) { frame_ = frame; }

    channel::SharedChannel& shared() { return *shared_; }
    // The hello's payload: what loading the DLL did besides (LoadingReply).
    const std::vector<std::uint32_t>& hello() const { return hello_; }
    // Hands the requests sent so far to the helper, answered or not.
    void handOver() { hand(); }
    // While a whole run goes on, which request seq of op began: waits, as
    // for a reply, until ready() (which takes what the helper streamed) says
    // the run can go on, and returns true; or until the helper answers that
    // request, which ends its run: a fault is a PluginFailure, the end false.
    bool awaitStream(const std::function<bool()>& ready, std::uint32_t op, std::uint32_t seq);
    // Whether a whole run goes on: a helper that ends is then reported after
    // the call it was making, not the request.
    void setWholeRun(bool on) { wholeRun_ = on; }

  private:
    // Starts the helper and takes its hello.
    void start(const std::string& helper, bool load);
    void hand();
    bool awaitReplies(std::uint32_t batch, std::uint32_t op);
    channel::ReplyHeader answer(std::uint32_t op, std::uint32_t seq,
                                std::vector<std::uint32_t>& payload);
    void readReply(void* data, std::size_t bytes, std::uint32_t op);
    [[noreturn]] void ended(std::uint32_t op, const std::string& how);
    static std::string faultText(const std::vector<std::uint32_t>& payload);

    std::string dll_;
    DllOptions options_;
    bool win64_;
    std::unique_ptr<ChannelFile> channel_;
    channel::SharedChannel* shared_ = nullptr;
    std::unique_ptr<HelperProcess> helper_;
    bool dead_ = false;
    std::uint32_t batch_ = 0;
    std::uint32_t pending_ = 0;
    std::vector<std::uint32_t> replies_;
    std::size_t replyAt_ = 0;
    std::uint64_t handovers_ = 0;
    std::uint32_t seq_ = 0;
    std::uint32_t lastOp_ = channel::OpHello;
    std::uint32_t frame_ = 0;
    const std::function<bool()>* ready_ = nullptr;
    bool wholeRun_ = false;
    std::vector<std::uint32_t> hello_;
};

}  // namespace simhost
