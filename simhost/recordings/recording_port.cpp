// The recording port: every call passed on to another port and written to a
// recording as the recorder writes it (recording/writer.h).
#include <string_view>

#include "recording/writer.h"
#include "simhost/recordings/recording.h"

namespace simhost {

namespace {

using ats::binding::Call;
using ats::binding::Handles;

struct StreamSink {
    std::ostream& out;
    void write(std::string_view line) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
};

class RecordingPort final : public PluginPort {
  public:
    RecordingPort(PluginPort& inner, std::ostream& out, int panelEntries, int soundEntries,
                  int version)
        : inner_(inner), sink_{out}, writer_(sink_, panelEntries, soundEntries, version) {
        writer_.begin();
    }
    void Load() override {
        made([&] { inner_.Load(); }, Call::Load);
    }
    void Dispose() override {
        made([&] { inner_.Dispose(); }, Call::Dispose);
    }
    std::int32_t GetPluginVersion() override {
        writer_.call(Call::GetPluginVersion);
        const std::int32_t v = inner_.GetPluginVersion();
        writer_.returned(v);
        return v;
    }
    void SetVehicleSpec(const VehicleSpec& spec) override {
        made([&] { inner_.SetVehicleSpec(spec); }, Call::SetVehicleSpec, spec);
    }
    void Initialize(std::int32_t mode) override {
        made([&] { inner_.Initialize(mode); }, Call::Initialize, mode);
    }
    HandleOutputs Elapse(const VehicleState& state, std::int32_t* panel,
                         std::int32_t* sound) override {
        writer_.elapseIn(state, panel, sound);
        const HandleOutputs h = inner_.Elapse(state, panel, sound);
        writer_.elapseOut(Handles{h.brake, h.power, h.reverser}, panel, sound);
        return h;
    }
    void SetPower(std::int32_t v) override {
        made([&] { inner_.SetPower(v); }, Call::SetPower, v);
    }
    void SetBrake(std::int32_t v) override {
        made([&] { inner_.SetBrake(v); }, Call::SetBrake, v);
    }
    void SetReverser(std::int32_t v) override {
        made([&] { inner_.SetReverser(v); }, Call::SetReverser, v);
    }
    void KeyDown(std::int32_t v) override {
        made([&] { inner_.KeyDown(v); }, Call::KeyDown, v);
    }
    void KeyUp(std::int32_t v) override {
        made([&] { inner_.KeyUp(v); }, Call::KeyUp, v);
    }
    void HornBlow(std::int32_t v) override {
        made([&] { inner_.HornBlow(v); }, Call::HornBlow, v);
    }
    void DoorOpen() override {
        made([&] { inner_.DoorOpen(); }, Call::DoorOpen);
    }
    void DoorClose() override {
        made([&] { inner_.DoorClose(); }, Call::DoorClose);
    }
    void SetSignal(std::int32_t v) override {
        made([&] { inner_.SetSignal(v); }, Call::SetSignal, v);
    }
    void SetBeaconData(const BeaconData& b) override {
        made([&] { inner_.SetBeaconData(b); }, Call::SetBeaconData, b);
    }

  private:
    // A call without a result: its line begun, the call made, the line ended.
    template <class Make, class... Args>
    void made(Make make, Call call, const Args&... args) {
        writer_.call(call, args...);
        make();
        writer_.returned();
    }

  private:
    PluginPort& inner_;
    StreamSink sink_;
    ats::recording::CallWriter<StreamSink> writer_;
};

}  // namespace

std::unique_ptr<PluginPort> makeRecordingPort(PluginPort& inner, std::ostream& out,
                                              int panelEntries, int soundEntries, int version) {
    return std::make_unique<RecordingPort>(inner, out, panelEntries, soundEntries, version);
}

}  // namespace simhost
