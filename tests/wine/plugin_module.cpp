// A loaded copy of the plug-in DLL (plugin_module.h).
#include "tests/wine/plugin_module.h"

#include <gtest/gtest.h>

namespace ats::wine {

// Runs tests against one DLL: main stores its path before any test starts, the constructor maps it
// and binds its exports, and the destructor unmaps it. Two live copies would share one mapping and
// fail the destructor's check.
std::string modulePath;

PluginModule::PluginModule() : module_(LoadLibraryA(modulePath.c_str())) {
    if (module_ == nullptr) {
        // This fails the test without stopping it, so check loaded() before calling an export.
        ADD_FAILURE() << "LoadLibrary(" << modulePath << ") failed, error " << GetLastError();
        return;
    }
    const std::string missing = loading::resolveExports(module_, *this);
    if (!missing.empty()) ADD_FAILURE() << "exports not found: " << missing;
}

PluginModule::~PluginModule() {
    if (module_ == nullptr) return;
    Dispose();
    FreeLibrary(module_);
    // The next PluginModule must map the DLL afresh, with fresh module state.
    EXPECT_EQ(GetModuleHandleA(modulePath.c_str()), nullptr) << "module still loaded";
}

void PluginModule::start(int serviceNotches, int atsNotch) {
    Load();
    SetVehicleSpec(VehicleSpec{serviceNotches, 0, atsNotch, 0, 0});
    DoorClose();
    SetReverser(1);
    Initialize(0);
}

Frame PluginModule::frame(std::int32_t clock, float speed) {
    Frame f{};
    // An entry the DLL never writes keeps this pattern, which tells it apart from a written 0.
    f.panel.fill(untouched);
    f.sound.fill(untouched);
    VehicleState state{};
    state.speed = speed;
    state.time = clock;
    f.handles = Elapse(state, f.panel.data(), f.sound.data());
    return f;
}

}  // namespace ats::wine

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has removed its own flags, so "--gtest_filter=X a.dll" leaves argc at 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH-TO-PLUGIN-DLL\n", argv[0]);
        return 2;
    }
    ats::wine::modulePath = argv[1];
    return RUN_ALL_TESTS();
}
