// ats_pipe_host.exe: loads a plug-in DLL and makes, in order, the calls that
// the replacement host sends on standard input (see pipe_protocol.h).
//   ats_pipe_host.exe PATH-TO-DLL
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "binding/plugin_exports.h"
#include "wine_helper/pipe_protocol.h"

using namespace simhost::pipe;
using ats::binding::BeaconData;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

namespace {

// Only fills the stdio buffer; the caller flushes once its whole message is written.
void writeWords(const std::uint32_t* words, int count) {
    std::fwrite(words, 4, static_cast<std::size_t>(count), stdout);
}

// Sends the status, the length in bytes and then the text, which has no terminating zero. The
// returned 1 is meant as main's exit status.
int fail(std::uint32_t status, const std::string& message) {
    const std::uint32_t head[2] = {status, static_cast<std::uint32_t>(message.size())};
    writeWords(head, 2);
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // In text mode Windows would write each 0x0A byte as two bytes, and on reading would change
    // line ends and take 0x1A for the end of input. Both switches must come before the first
    // message, the usage error included.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 2) return fail(helperLoadFailed, "usage: ats_pipe_host.exe PATH-TO-DLL");
    // Must precede LoadLibraryA: a failed load then comes back as an error code and does not open
    // a dialog that would leave the host waiting.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        // Read at once, since later calls may overwrite the thread's last error.
        const DWORD error = GetLastError();
        std::string why = "Windows error " + std::to_string(error);
        if (error == ERROR_MOD_NOT_FOUND) why += " (file not found)";
        if (error == ERROR_BAD_EXE_FORMAT) why += " (not a 32-bit Windows DLL)";
        return fail(helperLoadFailed, "cannot load the DLL: " + why);
    }
    ats::binding::PluginExports x{};
    const std::string missing = ats::binding::resolveExports(module, x);
    if (!missing.empty())
        return fail(helperMissingExport, "the DLL lacks the export(s) " + missing);

    // The ready status goes out alone, with no length word after it. The flush is needed because
    // the host learns from this word that it can send requests.
    const std::uint32_t ready = helperReady;
    writeWords(&ready, 1);
    std::fflush(stdout);

    std::uint32_t op = 0;
    // Sized for Elapse, the request with the most arguments, so every argWords() count fits.
    std::int32_t a[maxArgWords];
    int panel[panelWords];
    int sound[soundWords];
    // Ends on OpQuit, on end of input or on an opcode out of range. An unknown opcode cannot be
    // skipped, because the number of argument words after it is not known.
    while (std::fread(&op, 4, 1, stdin) == 1 && op < OpCount && op != OpQuit) {
        const int words = argWords(op);
        // A request cut short ends the loop before its call is made, so the DLL never sees words
        // left over from an earlier request.
        if (words > 0 && std::fread(a, 4, static_cast<std::size_t>(words), stdin) !=
                             static_cast<std::size_t>(words)) {
            break;
        }
        switch (op) {
            case OpLoad:
                x.Load();
                break;
            case OpDispose:
                x.Dispose();
                break;
            case OpGetPluginVersion: {
                const std::uint32_t version = static_cast<std::uint32_t>(x.GetPluginVersion());
                writeWords(&version, 1);
                std::fflush(stdout);
                break;
            }
            case OpSetVehicleSpec:
                // The wire carries two of the five fields: a[1] is the ATS notch, which is the
                // third field, and the rest are sent as zero.
                x.SetVehicleSpec(VehicleSpec{a[0], 0, a[1], 0, 0});
                break;
            case OpInitialize:
                x.Initialize(a[0]);
                break;
            case OpElapse: {
                VehicleState state{};
                // The word holds the float's bits, so it is copied and not converted.
                std::memcpy(&state.speed, &a[0], 4);
                state.time = a[1];
                // Both arrays are reloaded from each request, so the helper keeps nothing between
                // frames; what the DLL changed reaches the host only through the reply.
                std::memcpy(panel, &a[2], sizeof panel);
                std::memcpy(sound, &a[2 + panelWords], sizeof sound);
                const Handles h = x.Elapse(state, panel, sound);
                std::uint32_t reply[elapseReplyWords];
                reply[0] = static_cast<std::uint32_t>(h.brake);
                reply[1] = static_cast<std::uint32_t>(h.power);
                reply[2] = static_cast<std::uint32_t>(h.reverser);
                std::memcpy(&reply[3], panel, sizeof panel);
                std::memcpy(&reply[3 + panelWords], sound, sizeof sound);
                writeWords(reply, elapseReplyWords);
                // Without the flush the reply could stay in the buffer while the host waits for it
                // and this loop waits for the next request.
                std::fflush(stdout);
                break;
            }
            case OpSetPower:
                x.SetPower(a[0]);
                break;
            case OpSetBrake:
                x.SetBrake(a[0]);
                break;
            case OpSetReverser:
                x.SetReverser(a[0]);
                break;
            case OpKeyDown:
                x.KeyDown(a[0]);
                break;
            case OpKeyUp:
                x.KeyUp(a[0]);
                break;
            case OpHornBlow:
                x.HornBlow(a[0]);
                break;
            case OpDoorOpen:
                x.DoorOpen();
                break;
            case OpDoorClose:
                x.DoorClose();
                break;
            case OpSetSignal:
                x.SetSignal(a[0]);
                break;
            case OpSetBeaconData:
                // a[2] is the optional value and goes in the fourth field; the third is not on the
                // wire and is passed as zero.
                x.SetBeaconData(BeaconData{a[0], a[1], 0, a[2]});
                break;
            default:
                break;
        }
    }
    // Leaving the loop only unloads the DLL. Dispose is called just when the host sends OpDispose,
    // so that has to come before OpQuit.
    FreeLibrary(module);
    return 0;
}
