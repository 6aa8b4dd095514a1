// The sixteen DLL exports: the one list of their names and signatures.
//
// ATS_PLUGIN_EXPORTS(X) calls X once per export with its name, return type and
// parameter list, in the order of the definition file. The build generates the
// definition file, and with it the file check's expected names, from this
// list.
#pragma once

#define ATS_PLUGIN_EXPORTS(X)                      \
    X(Load, void, ())                              \
    X(Dispose, void, ())                           \
    X(GetPluginVersion, int, ())                   \
    X(SetVehicleSpec, void, (VehicleSpec))         \
    X(Initialize, void, (int))                     \
    X(Elapse, Handles, (VehicleState, int*, int*)) \
    X(SetPower, void, (int))                       \
    X(SetBrake, void, (int))                       \
    X(SetReverser, void, (int))                    \
    X(KeyDown, void, (int))                        \
    X(KeyUp, void, (int))                          \
    X(HornBlow, void, (int))                       \
    X(DoorOpen, void, ())                          \
    X(DoorClose, void, ())                         \
    X(SetSignal, void, (int))                      \
    X(SetBeaconData, void, (BeaconData))
