// The wire format between the replacement host and its Windows helper, which
// loads a plug-in DLL and makes the calls the host sends it.
//
// Every message is a sequence of little-endian 32-bit words. A request is an
// opcode word followed by the operation's arguments; only GetPluginVersion and
// Elapse are answered. At start the helper sends a status word, then, when it
// is not `helperReady`, a length word and that many bytes of message.
#pragma once

#include <cstdint>

#include "host/cab_layout.h"

namespace simhost::pipe {

enum Op : std::uint32_t {
    OpLoad,
    OpDispose,
    OpGetPluginVersion,
    OpSetVehicleSpec,  // serviceNotches, atsNotch
    OpInitialize,      // mode
    OpElapse,          // speed (float bits), clock, panel[panelWords], sound[soundWords]
    OpSetPower,
    OpSetBrake,
    OpSetReverser,
    OpKeyDown,
    OpKeyUp,
    OpHornBlow,
    OpDoorOpen,
    OpDoorClose,
    OpSetSignal,
    OpSetBeaconData,  // type, signal, optional
    OpQuit,
    OpCount
};

constexpr int panelWords = ats::cab::hostPanelEntries;
constexpr int soundWords = ats::cab::hostSoundEntries;
constexpr int maxArgWords = 2 + panelWords + soundWords;
// Elapse answers brake, power, reverser, then the two arrays as the DLL left them.
constexpr int elapseReplyWords = 3 + panelWords + soundWords;

constexpr int argWords(std::uint32_t op) {
    switch (op) {
        case OpSetVehicleSpec:
            return 2;
        case OpInitialize:
        case OpSetPower:
        case OpSetBrake:
        case OpSetReverser:
        case OpKeyDown:
        case OpKeyUp:
        case OpHornBlow:
        case OpSetSignal:
            return 1;
        case OpElapse:
            return maxArgWords;
        case OpSetBeaconData:
            return 3;
        default:
            return 0;
    }
}

enum Status : std::uint32_t { helperReady = 0, helperLoadFailed = 1, helperMissingExport = 2 };

}  // namespace simhost::pipe
