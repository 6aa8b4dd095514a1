// A whole run's course as the helper streams it through the channel's ring
// (channel.h): its messages (wire.h) taken in order and handed to the run's
// listener, the result kept for the end.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "simhost/run/run.h"
#include "simhost/transport/channel_client.h"
#include "simhost/transport/wire.h"

namespace simhost {

class RunStream {
  public:
    // Reads the ring from its start, which it resets.
    RunStream(ChannelClient& client, const Scenario& scenario, RunListener& listener);

    // The messages the helper has written since the last take, to the
    // listener; returns whether there were any.
    bool take();

    // The run's result, once the stream has brought it; throws PluginFailure
    // when it has not.
    RunResult result();

  private:
    ChannelClient& client_;
    channel::SharedChannel& shared_;
    const Scenario& scenario_;
    RunListener& listener_;
    FrameRecord last_;
    wire::FrameChanges frames_;
    std::optional<RunResult> result_;
    std::vector<Failure> failures_;
    std::uint32_t read_ = 0;
};

}  // namespace simhost
