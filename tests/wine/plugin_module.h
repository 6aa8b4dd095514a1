// A loaded copy of the plug-in DLL with its sixteen exports resolved by name.
// Each PluginModule loads the module afresh and unloads it when destroyed, so
// every test starts from freshly loaded module state.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "loading/host_arrays.h"
#include "loading/plugin_exports.h"

namespace ats::wine {

using binding::BeaconData;
using binding::Handles;
using binding::VehicleSpec;
using binding::VehicleState;

// The DLL under test; set from the command line by main().
extern std::string modulePath;

using binding::callNames;

struct Frame {
    Handles handles;
    std::array<std::int32_t, loading::hostPanelEntries> panel;
    std::array<std::int32_t, loading::hostSoundEntries> sound;
    bool operator==(const Frame& o) const {
        return handles.brake == o.handles.brake && handles.power == o.handles.power &&
               handles.reverser == o.handles.reverser && panel == o.panel && sound == o.sound;
    }
};

constexpr std::int32_t untouched = 0x5a5a5a5a;

class PluginModule : public loading::PluginExports {
  public:
    PluginModule();
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    bool loaded() const { return module_ != nullptr; }
    FARPROC address(const char* name) const { return GetProcAddress(module_, name); }

    // The usual start: 8 service notches, ATS notch 4, doors closed, reverser
    // forward, Initialize.
    void start(int serviceNotches = 8, int atsNotch = 4);
    Frame frame(std::int32_t clock, float speed);
    void beacon(int type, int signal = 0, int optional = 0) {
        SetBeaconData(BeaconData{type, signal, 0, optional});
    }
    void key(int k) {
        KeyDown(k);
        KeyUp(k);
    }

  private:
    HMODULE module_;
};

}  // namespace ats::wine
