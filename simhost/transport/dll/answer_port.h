// A whole run through a DLL: the helper runs the scenario next to the DLL and
// streams what the plug-in answered (wire::Answer) through the channel's ring
// (channel/channel.h); the host runs the same loop with this port, whose Elapse hands
// back those answers, so that its listeners see the run as it goes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <tuple>
#include <vector>

#include "simhost/port/plugin_port.h"
#include "simhost/transport/channel/channel_client.h"
#include "simhost/transport/dll/wire.h"

namespace simhost {

class AnswerPort final : public PluginPort {
  public:
    // Reads the ring from its start, which it resets, for the run that
    // request runSeq began.
    AnswerPort(ChannelClient& client, const Scenario& scenario, std::uint32_t runSeq);

    // After the host's run: the helper's end of its own.
    void finish();

  private:
    // The helper makes every call but Elapse itself, in its own run; Elapse
    // hands back the plug-in's answer for this frame, awaited, and throws
    // PluginFailure when the helper faults first, or its run is not this one.
    template <Call call, class Make, class Args>
    auto answer(Make, const Args& args) {
        if constexpr (call == Call::Elapse) {
            return std::apply([&](auto&... a) { return elapse(a...); }, args);
        } else if constexpr (call == Call::GetPluginVersion) {
            return std::int32_t{0};
        }
    }

  public:
    // Made from the export list: each hands its arguments to answer() above.
    ATS_PORT_OVERRIDES

  private:
    HandleOutputs elapse(const VehicleState& state, std::int32_t* panel, std::int32_t* sound);

    // Takes what the helper streamed; whether an answer for frame_ is there.
    bool take();

    ChannelClient& client_;
    channel::SharedChannel& shared_;
    std::uint32_t runSeq_;
    std::uint32_t panelCount_;
    std::uint32_t soundCount_;
    std::deque<wire::Answer> answers_;
    std::vector<std::int32_t> entries_;  // panel then sound, as last answered
    HandleOutputs handles_;
    std::int64_t frame_ = 0;
    std::uint32_t read_ = 0;
    std::function<bool()> ready_;
};

}  // namespace simhost
