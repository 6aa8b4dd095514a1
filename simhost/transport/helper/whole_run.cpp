#include "simhost/transport/helper/whole_run.h"

#include <cstring>

#include "simhost/run/run.h"
#include "simhost/transport/helper/calls.h"
#include "simhost/transport/helper/faults.h"
#include "simhost/transport/wire.h"

namespace helper {

namespace {

// The plug-in's calls as the run makes them, each timed by the watchdog.
class ExportPort final : public simhost::PluginPort {
  public:
    ExportPort(std::uint32_t seq, int panelCount, int soundCount)
        : seq_(seq), panelCount_(panelCount), soundCount_(soundCount) {
        placeArrays(panelCount, soundCount);
    }
    void Load() override { call(OpLoad), plugin.Load(); }
    void Dispose() override { call(OpDispose), plugin.Dispose(); }
    std::int32_t GetPluginVersion() override {
        const Call c(OpGetPluginVersion, seq_);
        return plugin.GetPluginVersion();
    }
    void SetVehicleSpec(const VehicleSpec& spec) override {
        const Call c(OpSetVehicleSpec, seq_);
        plugin.SetVehicleSpec(spec);
    }
    void Initialize(std::int32_t mode) override {
        const Call c(OpInitialize, seq_);
        plugin.Initialize(mode);
    }
    simhost::HandleOutputs Elapse(const VehicleState& state, std::int32_t* hostPanel,
                                  std::int32_t* hostSound) override {
        std::memcpy(panel, hostPanel, 4 * static_cast<std::size_t>(panelCount_));
        std::memcpy(sound, hostSound, 4 * static_cast<std::size_t>(soundCount_));
        const Call c(OpElapse, seq_);
        const Handles h = guardedElapse(state);
        std::memcpy(hostPanel, panel, 4 * static_cast<std::size_t>(panelCount_));
        std::memcpy(hostSound, sound, 4 * static_cast<std::size_t>(soundCount_));
        return simhost::HandleOutputs{h.brake, h.power, h.reverser};
    }
    void SetPower(std::int32_t v) override { call(OpSetPower), plugin.SetPower(v); }
    void SetBrake(std::int32_t v) override { call(OpSetBrake), plugin.SetBrake(v); }
    void SetReverser(std::int32_t v) override { call(OpSetReverser), plugin.SetReverser(v); }
    void KeyDown(std::int32_t v) override { call(OpKeyDown), plugin.KeyDown(v); }
    void KeyUp(std::int32_t v) override { call(OpKeyUp), plugin.KeyUp(v); }
    void HornBlow(std::int32_t v) override { call(OpHornBlow), plugin.HornBlow(v); }
    void DoorOpen() override { call(OpDoorOpen), plugin.DoorOpen(); }
    void DoorClose() override { call(OpDoorClose), plugin.DoorClose(); }
    void SetSignal(std::int32_t v) override { call(OpSetSignal), plugin.SetSignal(v); }
    void SetBeaconData(const BeaconData& beacon) override {
        const Call c(OpSetBeaconData, seq_);
        plugin.SetBeaconData(beacon);
    }

  private:
    // Marks the call for the watchdog and the exception filter; the mark
    // lasts to the end of the full expression that makes the call.
    Call call(std::uint32_t op) const { return Call(op, seq_); }

    std::uint32_t seq_;
    int panelCount_;
    int soundCount_;
};

// The course of a run, as messages (simhost/transport/wire.h) in the channel's ring,
// which the host reads while the run goes on. Each record is counted once it
// is whole, so what a process that ends suddenly has written, the host still
// reads.
class Streamer final : public simhost::RunListener {
  public:
    Streamer(const simhost::Scenario& scenario, std::uint32_t seq)
        : scenario_(scenario), seq_(seq), frames_(scenario.frameMs) {
        words_.reserve(256);
    }
    void onEvent(const simhost::FrameRecord& at, const simhost::Event& event) override {
        simhost::wire::Writer w(words_);
        simhost::wire::encodeEvent(w, scenario_, at, event);
        put();
    }
    void onFrame(const simhost::FrameRecord& frame) override {
        simhost::wire::Writer w(words_);
        frames_.encode(w, frame);
        put();
    }
    void onFailure(const simhost::FrameRecord&, const simhost::Failure& failure) override {
        simhost::wire::Writer w(words_);
        simhost::wire::encode(w, failure);
        put();
    }
    void finish(const simhost::RunResult& result) {
        for (const simhost::Failure& f : result.failures) {
            simhost::wire::Writer w(words_);
            simhost::wire::encodeResultFailure(w, f);
            put();
        }
        simhost::wire::Writer w(words_);
        simhost::wire::encode(w, result);
        put();
        reply(seq_, OpRun, ReplyOk, nullptr, 0);
    }

  private:
    // One record into the ring, whole, then counted.
    void put() {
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

    // Waits until the host has taken enough of the ring for n more words. The
    // host's count is read only when the one known here leaves too little room.
    void room(std::uint32_t n) {
        if (written_ + n - knownRead_ <= ringWords) return;
        for (unsigned spins = 0;
             written_ + n - (knownRead_ = shared->streamRead.load(std::memory_order_acquire)) >
             ringWords;
             ++spins) {
            if (spins < 20000) {
                YieldProcessor();
            } else if (spins < 30000) {
                SwitchToThread();
            } else {
                Sleep(1);
            }
        }
    }

    const simhost::Scenario& scenario_;
    std::uint32_t seq_;
    simhost::wire::FrameChanges frames_;
    std::vector<std::uint32_t> words_;
    std::uint32_t written_ = 0;
    std::uint32_t knownRead_ = 0;
};

}  // namespace

void runWhole(const std::vector<std::uint32_t>& words, std::uint32_t seq) {
    simhost::wire::Reader r(words.data(), words.size());
    const simhost::Scenario scenario = simhost::wire::decodeScenario(r);
    ExportPort port(seq, scenario.hostPanelEntries, scenario.hostSoundEntries);
    Streamer streamer(scenario, seq);
    const simhost::RunResult result = simhost::runScenarioHere(scenario, port, streamer);
    streamer.finish(result);
}

}  // namespace helper
