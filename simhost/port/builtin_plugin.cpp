// The plug-in core, linked into the replacement host.
#include "host/plugin.h"
#include "simhost/port/plugin_port.h"

namespace simhost {

namespace {

class BuiltInPlugin final : public PluginPort {
  public:
    void Load() override { plugin_.Load(); }
    void Dispose() override { plugin_.Dispose(); }
    std::int32_t GetPluginVersion() override { return ats::Plugin::GetPluginVersion(); }
    void SetVehicleSpec(const VehicleSpec& spec) override {
        plugin_.SetVehicleSpec(spec.serviceNotches, spec.atsNotch);
    }
    void Initialize(std::int32_t mode) override { plugin_.Initialize(mode); }
    HandleOutputs Elapse(const VehicleState& state, std::int32_t* panel,
                         std::int32_t* sound) override {
        return plugin_.Elapse(state.speed, state.time, panel, sound);
    }
    void SetPower(std::int32_t notch) override { plugin_.SetPower(notch); }
    void SetBrake(std::int32_t notch) override { plugin_.SetBrake(notch); }
    void SetReverser(std::int32_t position) override { plugin_.SetReverser(position); }
    void KeyDown(std::int32_t key) override { plugin_.KeyDown(key); }
    void KeyUp(std::int32_t key) override { plugin_.KeyUp(key); }
    void HornBlow(std::int32_t kind) override { plugin_.HornBlow(kind); }
    void DoorOpen() override { plugin_.DoorOpen(); }
    void DoorClose() override { plugin_.DoorClose(); }
    void SetSignal(std::int32_t aspect) override { plugin_.SetSignal(aspect); }
    void SetBeaconData(const BeaconData& b) override {
        plugin_.SetBeaconData(b.type, b.signal, b.optional);
    }

  private:
    ats::TimedCheckAts timedCheck_;
    ats::PatternSupervisor supervisor_;
    ats::StopApproachAlarm alarm_;
    ats::Plugin plugin_{timedCheck_, supervisor_, alarm_};
};

}  // namespace

std::unique_ptr<PluginPort> makeBuiltInPlugin() {
    return std::make_unique<BuiltInPlugin>();
}

}  // namespace simhost
