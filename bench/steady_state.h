// A plug-in in steady state with every unit at work: a timing window armed,
// the supervisor integrating its registers, the stop-approach alarm counting
// down to a point far ahead, the ammeter in a power band.
#pragma once

#include <cstdint>
#include <limits>

#include "host/plugin_with_units.h"
#include "loading/host_arrays.h"

namespace ats::bench {

struct SteadyState : PluginWithUnits {
    std::int32_t panel[ats::loading::hostPanelEntries] = {};
    std::int32_t sound[ats::loading::hostSoundEntries] = {};
    std::int32_t clock = 100000;

    SteadyState() {
        plugin.Load();
        plugin.SetVehicleSpec(8, 4);
        plugin.DoorClose();
        plugin.SetReverser(1);
        plugin.Initialize(0);
        plugin.SetPower(3);
        plugin.Elapse(30.0f, clock, panel, sound);
        plugin.SetBeaconData(0, 0, 0);
        plugin.SetBeaconData(8, 0, std::numeric_limits<std::int32_t>::max());
        plugin.KeyDown(12);
    }

    binding::Handles frame() {
        clock += 16;
        return plugin.Elapse((clock & 64) ? 30.0f : 31.0f, clock, panel, sound);
    }
};

}  // namespace ats::bench
