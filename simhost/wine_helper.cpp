// ats_pipe_host.exe: loads a plug-in DLL and makes, in order, the calls that
// the replacement host sends on standard input (see pipe_protocol.h).
//   ats_pipe_host.exe PATH-TO-DLL
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "binding/records.h"
#include "simhost/pipe_protocol.h"

using namespace simhost::pipe;
using ats::binding::BeaconData;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

namespace {

// Sends the words in the machine's own byte order and leaves them in the stdio buffer, so several
// calls can build one message; the caller flushes when it is complete.
void writeWords(const std::uint32_t* words, int count) {
    std::fwrite(words, 4, static_cast<std::size_t>(count), stdout);
}

// Sends the status, the length in bytes and then the text without a terminating zero, so the
// reader must go by the length. The result is main's exit code.
int fail(std::uint32_t status, const std::string& message) {
    const std::uint32_t head[2] = {status, static_cast<std::uint32_t>(message.size())};
    writeWords(head, 2);
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
    return 1;
}

// Each signature must match the plug-in's export exactly. Under 32-bit __stdcall the callee
// removes the arguments, records passed by value included, so a wrong parameter size would leave
// the stack unbalanced.
struct Exports {
    void(__stdcall* Load)();
    void(__stdcall* Dispose)();
    int(__stdcall* GetPluginVersion)();
    void(__stdcall* SetVehicleSpec)(VehicleSpec);
    void(__stdcall* Initialize)(int);
    Handles(__stdcall* Elapse)(VehicleState, int*, int*);
    void(__stdcall* SetPower)(int);
    void(__stdcall* SetBrake)(int);
    void(__stdcall* SetReverser)(int);
    void(__stdcall* KeyDown)(int);
    void(__stdcall* KeyUp)(int);
    void(__stdcall* HornBlow)(int);
    void(__stdcall* DoorOpen)();
    void(__stdcall* DoorClose)();
    void(__stdcall* SetSignal)(int);
    void(__stdcall* SetBeaconData)(BeaconData);
};

// A failed lookup adds the name to missing instead of stopping, so one run reports them all: a DLL
// without KeyUp and HornBlow gives "KeyUp, HornBlow".
template <class Fn>
bool resolve(HMODULE module, const char* name, Fn& fn, std::string& missing) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (fn == nullptr) missing += missing.empty() ? name : std::string(", ") + name;
    return fn != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Requests and replies are raw binary. In text mode the C runtime would write each byte 0x0A
    // as 0x0D 0x0A and could take 0x1A on input for the end of the stream, which would break the
    // word alignment.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 2) return fail(helperLoadFailed, "usage: ats_pipe_host.exe PATH-TO-DLL");
    // Without these flags a failed load could open a message box, and the helper would wait for a
    // click while the host waits for its first word.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        // Read before the string work below, since a later system call may overwrite the thread's
        // last error.
        const DWORD error = GetLastError();
        std::string why = "Windows error " + std::to_string(error);
        if (error == ERROR_MOD_NOT_FOUND) why += " (file not found)";
        if (error == ERROR_BAD_EXE_FORMAT) why += " (not a 32-bit Windows DLL)";
        return fail(helperLoadFailed, "cannot load the DLL: " + why);
    }
    Exports x{};
    std::string missing;
    resolve(module, "Load", x.Load, missing);
    resolve(module, "Dispose", x.Dispose, missing);
    resolve(module, "GetPluginVersion", x.GetPluginVersion, missing);
    resolve(module, "SetVehicleSpec", x.SetVehicleSpec, missing);
    resolve(module, "Initialize", x.Initialize, missing);
    resolve(module, "Elapse", x.Elapse, missing);
    resolve(module, "SetPower", x.SetPower, missing);
    resolve(module, "SetBrake", x.SetBrake, missing);
    resolve(module, "SetReverser", x.SetReverser, missing);
    resolve(module, "KeyDown", x.KeyDown, missing);
    resolve(module, "KeyUp", x.KeyUp, missing);
    resolve(module, "HornBlow", x.HornBlow, missing);
    resolve(module, "DoorOpen", x.DoorOpen, missing);
    resolve(module, "DoorClose", x.DoorClose, missing);
    resolve(module, "SetSignal", x.SetSignal, missing);
    resolve(module, "SetBeaconData", x.SetBeaconData, missing);
    if (!missing.empty())
        return fail(helperMissingExport, "the DLL lacks the export(s) " + missing);

    // The host's go-ahead, sent once all sixteen exports are found. Unlike a failure it is a
    // single word, with no length or text after it.
    const std::uint32_t ready = helperReady;
    writeWords(&ready, 1);
    std::fflush(stdout);

    std::uint32_t op = 0;
    std::int32_t a[maxArgWords];
    int panel[panelWords];
    int sound[soundWords];
    // The end of input, a number outside the known operations and OpQuit all leave the loop the
    // same way, so a host that just closes its pipe also ends the helper.
    while (std::fread(&op, 4, 1, stdin) == 1 && op < OpCount && op != OpQuit) {
        // The arguments are taken off the stream before the dispatch, so the next read starts at
        // an operation word whatever the case does. A request cut short ends the loop without
        // making its call.
        const int words = argWords(op);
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
            // Only this operation and OpElapse answer; a reply to any other would be read as part
            // of the next answer.
            case OpGetPluginVersion: {
                const std::uint32_t version = static_cast<std::uint32_t>(x.GetPluginVersion());
                writeWords(&version, 1);
                std::fflush(stdout);
                break;
            }
            case OpSetVehicleSpec:
                // The request carries just the first and third fields; the plug-in sees 0 in the
                // others.
                x.SetVehicleSpec(VehicleSpec{a[0], 0, a[1], 0, 0});
                break;
            case OpInitialize:
                x.Initialize(a[0]);
                break;
            case OpElapse: {
                VehicleState state{};
                // Copied as bits, so the float arrives unchanged, even a NaN. Of the state, only
                // speed and time are filled in; the rest stays zero.
                std::memcpy(&state.speed, &a[0], 4);
                state.time = a[1];
                // Both arrays are refilled whole from the request, so nothing the plug-in wrote in
                // an earlier frame survives here unless the host sends it back.
                std::memcpy(panel, &a[2], sizeof panel);
                std::memcpy(sound, &a[2 + panelWords], sizeof sound);
                const Handles h = x.Elapse(state, panel, sound);
                // Three handle words, then the whole panel and sound arrays, changed or not. The
                // offsets here must add up to elapseReplyWords.
                std::uint32_t reply[elapseReplyWords];
                reply[0] = static_cast<std::uint32_t>(h.brake);
                reply[1] = static_cast<std::uint32_t>(h.power);
                reply[2] = static_cast<std::uint32_t>(h.reverser);
                std::memcpy(&reply[3], panel, sizeof panel);
                std::memcpy(&reply[3 + panelWords], sound, sizeof sound);
                writeWords(reply, elapseReplyWords);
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
                x.SetBeaconData(BeaconData{a[0], a[1], 0, a[2]});
                break;
            default:
                break;
        }
    }
    // Dispose runs only on an OpDispose request; leaving the loop does not call it.
    FreeLibrary(module);
    return 0;
}
