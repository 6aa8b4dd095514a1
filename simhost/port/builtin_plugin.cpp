// The plug-in core, linked into the replacement host: each call made as
// ats.dll makes it (binding/plugin_calls.h).
#include "binding/plugin_calls.h"
#include "host/plugin_with_units.h"
#include "simhost/port/plugin_port.h"

namespace simhost {

namespace {

class BuiltInPlugin final : public PluginPort {
  public:
    void Load() override { calls_.Load(); }
    void Dispose() override { calls_.Dispose(); }
    std::int32_t GetPluginVersion() override { return calls_.GetPluginVersion(); }
    void SetVehicleSpec(const VehicleSpec& spec) override { calls_.SetVehicleSpec(spec); }
    void Initialize(std::int32_t mode) override { calls_.Initialize(mode); }
    HandleOutputs Elapse(const VehicleState& state, std::int32_t* panel,
                         std::int32_t* sound) override {
        const ats::binding::Handles h = calls_.Elapse(state, panel, sound);
        return HandleOutputs{h.brake, h.power, h.reverser};
    }
    void SetPower(std::int32_t notch) override { calls_.SetPower(notch); }
    void SetBrake(std::int32_t notch) override { calls_.SetBrake(notch); }
    void SetReverser(std::int32_t position) override { calls_.SetReverser(position); }
    void KeyDown(std::int32_t key) override { calls_.KeyDown(key); }
    void KeyUp(std::int32_t key) override { calls_.KeyUp(key); }
    void HornBlow(std::int32_t kind) override { calls_.HornBlow(kind); }
    void DoorOpen() override { calls_.DoorOpen(); }
    void DoorClose() override { calls_.DoorClose(); }
    void SetSignal(std::int32_t aspect) override { calls_.SetSignal(aspect); }
    void SetBeaconData(const BeaconData& beacon) override { calls_.SetBeaconData(beacon); }

  private:
    ats::PluginWithUnits core_;
    ats::binding::PluginCalls calls_{core_.plugin};
};

}  // namespace

std::unique_ptr<PluginPort> makeBuiltInPlugin() {
    return std::make_unique<BuiltInPlugin>();
}

}  // namespace simhost
