// The recording port: every call passed on to another port and written to a
// recording as the recorder writes it (recorder/recording_format.h).
#include <string_view>

#include "recorder/recording_format.h"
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
    void Load() override { inner_.Load(), writer_.call(Call::Load); }
    void Dispose() override { inner_.Dispose(), writer_.call(Call::Dispose); }
    std::int32_t GetPluginVersion() override {
        const std::int32_t v = inner_.GetPluginVersion();
        writer_.result(Call::GetPluginVersion, v);
        return v;
    }
    void SetVehicleSpec(const VehicleSpec& spec) override {
        inner_.SetVehicleSpec(spec), writer_.call(Call::SetVehicleSpec, spec);
    }
    void Initialize(std::int32_t mode) override {
        inner_.Initialize(mode), writer_.call(Call::Initialize, mode);
    }
    HandleOutputs Elapse(const VehicleState& state, std::int32_t* panel,
                         std::int32_t* sound) override {
        writer_.elapseIn(state, panel, sound);
        const HandleOutputs h = inner_.Elapse(state, panel, sound);
        writer_.elapseOut(Handles{h.brake, h.power, h.reverser}, panel, sound);
        return h;
    }
    void SetPower(std::int32_t v) override { inner_.SetPower(v), writer_.call(Call::SetPower, v); }
    void SetBrake(std::int32_t v) override { inner_.SetBrake(v), writer_.call(Call::SetBrake, v); }
    void SetReverser(std::int32_t v) override {
        inner_.SetReverser(v), writer_.call(Call::SetReverser, v);
    }
    void KeyDown(std::int32_t v) override { inner_.KeyDown(v), writer_.call(Call::KeyDown, v); }
    void KeyUp(std::int32_t v) override { inner_.KeyUp(v), writer_.call(Call::KeyUp, v); }
    void HornBlow(std::int32_t v) override { inner_.HornBlow(v), writer_.call(Call::HornBlow, v); }
    void DoorOpen() override { inner_.DoorOpen(), writer_.call(Call::DoorOpen); }
    void DoorClose() override { inner_.DoorClose(), writer_.call(Call::DoorClose); }
    void SetSignal(std::int32_t v) override {
        inner_.SetSignal(v), writer_.call(Call::SetSignal, v);
    }
    void SetBeaconData(const BeaconData& b) override {
        inner_.SetBeaconData(b), writer_.call(Call::SetBeaconData, b);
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
