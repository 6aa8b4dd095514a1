// A freshly loaded plug-in for one test: units and inputs all zero, driven only
// through the host operations and Elapse, read back as the host reads it.
#pragma once

#include <array>
#include <cstdint>

#include "binding/interface/plugin_interface.h"
#include "host/cab_layout.h"
#include "host/plugin_with_units.h"
#include "loading/host_arrays.h"

namespace ats::test {

// Values the host leaves in its arrays, to see which entries a frame writes.
constexpr std::int32_t untouched = 0x5a5a5a5a;

struct Frame {
    binding::Handles handles;
    std::array<std::int32_t, loading::hostPanelEntries> panel;
    std::array<std::int32_t, loading::hostSoundEntries> sound;
    bool operator==(const Frame&) const = default;
};

class PluginHarness : public PluginWithUnits {
  public:
    // The host's usual start: 8 service notches (emergency 9), ATS notch 4,
    // doors closed, reverser forward, then Initialize.
    void start(std::int32_t serviceNotches = 8, std::int32_t atsNotch = 4) {
        plugin.Load();
        plugin.SetVehicleSpec(serviceNotches, atsNotch);
        plugin.DoorClose();
        plugin.SetReverser(1);
        plugin.Initialize(0);
    }

    Frame frame(std::int32_t clock, float speed) {
        Frame f{};
        f.panel.fill(untouched);
        f.sound.fill(untouched);
        f.handles = plugin.Elapse(speed, clock, f.panel.data(), f.sound.data());
        return f;
    }

    // A frame at the last clock and speed again.
    Frame frame() { return frame(plugin.inputs().time, plugin.inputs().speed); }

    void beacon(std::int32_t type, std::int32_t signal = 0, std::int32_t optional = 0) {
        plugin.SetBeaconData(type, signal, optional);
    }

    void key(std::int32_t k) {
        plugin.KeyDown(k);
        plugin.KeyUp(k);
    }
};

}  // namespace ats::test
