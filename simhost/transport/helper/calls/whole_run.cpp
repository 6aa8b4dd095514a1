// A whole scenario run next to the DLL (whole_run.h).
#include "simhost/transport/helper/calls/whole_run.h"

#include <cstring>
#include <tuple>

#include "simhost/port/frame_changes.h"
#include "simhost/run/run.h"
#include "simhost/transport/channel/helper_side.h"
#include "simhost/transport/dll/wire.h"
#include "simhost/transport/helper/calls/calls.h"
#include "simhost/transport/helper/reports/faults.h"
#include "simhost/transport/helper/thunk/thunk.h"

namespace helper {

namespace {

// The run's answers in the channel's ring, which the host reads while the
// run goes on. Each record is counted once it is whole, so what a process that
// ends suddenly has written, the host still reads.
class Ring {
  public:
    Ring() { words_.reserve(256); }
    void put(const simhost::wire::Answer& answer) {
        simhost::wire::Writer w(words_);
        simhost::wire::encode(w, answer);
        const auto n = static_cast<std::uint32_t>(words_.size());
        std::uint32_t at = written_ % ringWords;
        if (at + n > ringWords) {
            room(ringWords - at);
            shared->stream[at] = simhost::wire::TagPad;
            written_ += ringWords - at;
            at = 0;
        }
        room(n);
        std::memcpy(&shared->stream[at], words_.data(), 4 * std::size_t{n});
        written_ += n;
        words_.clear();
        shared->streamWritten.store(written_, std::memory_order_release);
    }

  private:
    // Waits until the host has taken enough of the ring for n more words, as
    // the helper waits for the host's requests (helper_side.h). The host's
    // count is read only when the one known here leaves too little room.
    void room(std::uint32_t n) {
        if (written_ + n - knownRead_ <= ringWords) return;
        simhost::channel::Backoff backoff(simhost::channel::Backoff::helperSpin);
        while (written_ + n - (knownRead_ = shared->streamRead.load(std::memory_order_acquire)) >
               ringWords)
            waitTurn(backoff);
    }

    std::vector<std::uint32_t> words_;
    std::uint32_t written_ = 0;
    std::uint32_t knownRead_ = 0;
};

// The exports as the run's target, each called through the thunk.
struct ThunkedExports {
#define ATS_THUNKED_EXPORT(name, result, params, args)   \
    result name params const {                           \
        return throughThunk(Op##name, plugin.name) args; \
    }
    ATS_PLUGIN_EXPORTS(ATS_THUNKED_EXPORT)
#undef ATS_THUNKED_EXPORT
};

// The plug-in's calls as the run makes them, each timed by the watchdog; what
// each Elapse hands back goes to the host when it changed, and every
// answerGap frames when it did not.
class ExportPort final : public simhost::PluginPort {
  public:
    ExportPort(std::uint32_t seq, int panelCount, int soundCount)
        : seq_(seq),
          panelCount_(panelCount),
          soundCount_(soundCount),
          sent_(static_cast<std::size_t>(panelCount + soundCount), 0) {
        placeArrays(panelCount, soundCount);
    }
    // The last frame's answer, unless it went already: the host's loop ends
    // where this one does.
    void finish() {
        if (frame_ == 0 || sentFrame_ == frame_ - 1) return;
        answer_.frame = frame_ - 1;
        answer_.state = lastState_;
        answer_.handles = sentHandles_;
        answer_.entries.clear();
        ring_.put(answer_);
    }

  private:
    // Each call marked for the watchdog and the exception filter while the
    // plug-in makes it; Elapse on the helper's arrays, its answer streamed.
    template <ats::binding::Call call, class Make, class Args>
    auto answer(Make make, const Args& args) {
        if constexpr (call == ats::binding::Call::Elapse) {
            return std::apply([&](auto&... a) { return elapse(a...); }, args);
        } else {
            const Call c(static_cast<std::uint32_t>(call), seq_);
            ThunkedExports exports;
            return make(exports);
        }
    }

  public:
    // Made from the export list: each hands its arguments to answer() above.
    ATS_PORT_OVERRIDES

  private:
    simhost::HandleOutputs elapse(const VehicleState& state, std::int32_t* hostPanel,
                                  std::int32_t* hostSound) {
        const auto p = static_cast<std::size_t>(panelCount_);
        const auto s = static_cast<std::size_t>(soundCount_);
        std::memcpy(panel, hostPanel, 4 * p);
        std::memcpy(sound, hostSound, 4 * s);
        Handles h;
        {
            const Call c(OpElapse, seq_);
            h = guardedElapse(state, Guards::Near);
        }
        std::memcpy(hostPanel, panel, 4 * p);
        std::memcpy(hostSound, sound, 4 * s);
        // The entries that differ from the answer sent before (at first, from
        // the AnswerPort's arrays as it starts them: all 0).
        simhost::findChanges(answer_.entries, panel, sent_.data(), panelCount_, sound,
                             sent_.data() + p, soundCount_);
        const bool same = frame_ > 0 && h == sentHandles_ && answer_.entries.empty();
        if (!same || frame_ - sentFrame_ >= simhost::wire::answerGap) {
            answer_.frame = frame_;
            answer_.state = state;
            answer_.handles = h;
            simhost::applyChanges(answer_.entries, sent_.data());
            sentHandles_ = h;
            sentFrame_ = frame_;
            ring_.put(answer_);
        }
        lastState_ = state;
        ++frame_;
        return h;
    }
    std::uint32_t seq_;
    int panelCount_;
    int soundCount_;
    Ring ring_;
    std::int64_t frame_ = 0;
    std::int64_t sentFrame_ = -1;
    simhost::HandleOutputs sentHandles_;
    std::vector<std::int32_t> sent_;  // the panel's entries then the sound's, as last sent
    VehicleState lastState_{};
    simhost::wire::Answer answer_;
};

}  // namespace

void runWhole(const std::vector<std::uint32_t>& words, std::uint32_t seq) {
    simhost::wire::Reader r(words.data(), words.size());
    const simhost::Scenario scenario = simhost::wire::decodeScenario(r);
    ExportPort port(seq, scenario.hostPanelEntries, scenario.hostSoundEntries);
    // Its arrays stay in place: they move only call by call (moveArrays).
    // The host runs the same loop and shows it; this one only answers for
    // the plug-in.
    simhost::RunListener nobody;
    simhost::runScenario(scenario, port, nobody);
    readFarGuards();
    port.finish();
    reply(seq, OpRun, ReplyOk, nullptr, 0);
}

}  // namespace helper
