// ats_dll_host.exe and ats_dll_host64.exe: load a plug-in DLL and make, in
// order, the calls that the replacement host writes into the channel file
// they share (simhost/transport/channel.h), or run a whole scenario next to
// the DLL and stream its course back.
//   ats_dll_host.exe PATH-TO-DLL TIMEOUT-MS PATH-TO-CHANNEL-FILE
//
// The channel is the shared file alone; the process's standard output is
// pointed at standard error and its standard input reads nothing, so whatever
// the plug-in or the C runtime prints reaches the replacement host as the
// plug-in's text, never as a reply. An exception the plug-in does not handle,
// a call that does not return in time and a write past the arrays handed to
// Elapse are each reported in one framed reply, after which the helper ends.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "binding/plugin_exports.h"
#include "simhost/run/run.h"
#include "simhost/transport/channel.h"
#include "simhost/transport/wire.h"

using namespace simhost::channel;

// Windows promises only 4-byte stack alignment to code it calls; the helper
// realigns where Windows or the C runtime enter it, and nowhere else.
#if defined(__i386__)
#define ENTRY __attribute__((force_align_arg_pointer))
#else
#define ENTRY
#endif
using ats::binding::BeaconData;
using ats::binding::Handles;
using ats::binding::VehicleSpec;
using ats::binding::VehicleState;

namespace {

SharedChannel* shared = nullptr;
ats::binding::PluginExports x{};
std::uint32_t batch = 0;    // the batch of requests being made
std::uint32_t readAt = 0;   // words of it read
std::uint32_t replyAt = 0;  // words of replies written for it
CRITICAL_SECTION replyLock;

// The call in progress, for the exception filter and the watchdog.
volatile LONG currentOp = OpHello;
volatile LONG currentSeq = 0;
volatile LONG frame = 0;
volatile LONG callSerial = 0;  // calls begun
volatile LONG inCall = 0;      // 1 while a call runs
DWORD timeoutMs = 10000;

// Hands the replies of the batch to the host.
void publish() {
    shared->replyWords = replyAt;
    shared->replyBatch.store(batch, std::memory_order_release);
}

// Waits for the host's next batch: spinning first, as the host's own work
// between frames is short, then yielding, then sleeping.
void awaitBatch() {
    for (unsigned spins = 0;; ++spins) {
        const std::uint32_t next = shared->requestBatch.load(std::memory_order_acquire);
        if (next != batch) {
            batch = next;
            readAt = 0;
            replyAt = 0;
            return;
        }
        if (spins < 2000000) {
            YieldProcessor();
        } else if (spins < 2010000) {
            SwitchToThread();
        } else {
            Sleep(1);
        }
    }
}

// The next words of the requests; at the end of a batch, its replies go out
// and the next batch is awaited.
bool readAll(void* data, DWORD bytes) {
    const std::uint32_t words = bytes / 4;
    while (readAt + words > shared->requestWords) {
        if (readAt != shared->requestWords) return false;  // a request cut in two
        publish();
        awaitBatch();
    }
    std::memcpy(data, &shared->requests[readAt], bytes);
    readAt += words;
    return true;
}

void reply(std::uint32_t seq, std::uint32_t op, std::uint32_t kind, const std::uint32_t* payload,
           std::uint32_t words) {
    EnterCriticalSection(&replyLock);
    const ReplyHeader head{replyMagic, seq, op, kind, words};
    constexpr std::uint32_t headWords = sizeof head / 4;
    if (replyAt + headWords + words <= areaWords) {
        std::memcpy(&shared->replies[replyAt], &head, sizeof head);
        std::memcpy(&shared->replies[replyAt + headWords], payload, 4 * std::size_t{words});
        replyAt += headWords + words;
    }
    LeaveCriticalSection(&replyLock);
}

// A fault, timeout or overrun: one reply, then the helper ends at once.
[[noreturn]] void replyAndEnd(std::uint32_t kind, std::uint32_t code, const char* text) {
    static std::uint32_t payload[faultReplyWords + 128];
    const std::size_t length = std::strlen(text) < 500 ? std::strlen(text) : 500;
    const FaultReply head{code, static_cast<std::uint32_t>(frame),
                          static_cast<std::uint32_t>(length)};
    std::memcpy(payload, &head, sizeof head);
    std::memset(&payload[faultReplyWords], 0, 4 * 128);
    std::memcpy(&payload[faultReplyWords], text, length);
    reply(static_cast<std::uint32_t>(currentSeq), static_cast<std::uint32_t>(currentOp), kind,
          payload, static_cast<std::uint32_t>(faultReplyWords + (length + 3) / 4));
    publish();
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) Sleep(1000);
}

const char* exceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "an access violation";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "an integer division by zero";
        case EXCEPTION_INT_OVERFLOW:
            return "an integer overflow";
        case EXCEPTION_STACK_OVERFLOW:
            return "a stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "an illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "a privileged instruction";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
            return "an array bounds check";
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return "a misaligned access";
        case EXCEPTION_BREAKPOINT:
            return "a breakpoint";
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
            return "a floating-point division by zero";
        case EXCEPTION_FLT_INVALID_OPERATION:
            return "an invalid floating-point operation";
        case EXCEPTION_FLT_OVERFLOW:
            return "a floating-point overflow";
        case EXCEPTION_IN_PAGE_ERROR:
            return "a page that could not be read in";
        case 0xE06D7363:
            return "a C++ exception (Visual C++)";
        case 0x20474343:
            return "a C++ exception (GCC)";
        default:
            return "an exception";
    }
}

ENTRY LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    static char text[256];
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2) {
        std::snprintf(text, sizeof text, "%s (0x%08lX), %s address 0x%llX, at 0x%llX",
                      exceptionName(r->ExceptionCode), r->ExceptionCode,
                      r->ExceptionInformation[0] == 1   ? "writing"
                      : r->ExceptionInformation[0] == 8 ? "executing"
                                                        : "reading",
                      static_cast<unsigned long long>(r->ExceptionInformation[1]),
                      reinterpret_cast<unsigned long long>(r->ExceptionAddress));
    } else {
        std::snprintf(text, sizeof text, "%s (0x%08lX) at 0x%llX", exceptionName(r->ExceptionCode),
                      r->ExceptionCode, reinterpret_cast<unsigned long long>(r->ExceptionAddress));
    }
    replyAndEnd(ReplyFault, r->ExceptionCode, text);
}

// abort() in the C runtime that the plug-in shares: how a C++ exception that
// nothing caught ends a GCC-built plug-in.
ENTRY void onAbort(int) {
    replyAndEnd(ReplyFault, 0x40000015,
                "abort() (0x40000015): a C++ exception that nothing caught, or a failed assertion");
}

// Ends the helper when a call runs past the limit. The calls only count
// themselves (reading the clock costs a system call under Wine); the watchdog
// times a call that stays the same one.
ENTRY DWORD WINAPI watchdog(LPVOID) {
    LONG seen = -1;
    DWORD since = GetTickCount();
    for (;;) {
        Sleep(50);
        const LONG serial = callSerial;
        const DWORD now = GetTickCount();
        if (!inCall || serial != seen) {
            seen = serial;
            since = now;
        } else if (now - since > timeoutMs) {
            char text[96];
            std::snprintf(text, sizeof text, "did not return within %lu ms", timeoutMs);
            replyAndEnd(ReplyTimeout, 0, text);
        }
    }
}

struct Call {
    Call(std::uint32_t op, std::uint32_t seq) {
        currentOp = static_cast<LONG>(op);
        currentSeq = static_cast<LONG>(seq);
        if (shared != nullptr) shared->lastOp.store(op, std::memory_order_relaxed);
        callSerial = callSerial + 1;
        inCall = 1;
    }
    ~Call() { inCall = 0; }
};

std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The first DLL that the module imports and the loader cannot find, if any:
// read from the file's own import table.
std::string missingImport(const wchar_t* path) {
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::vector<unsigned char> image(GetFileSize(file, nullptr) & 0x3ffffff);
    DWORD got = 0;
    const bool read = ReadFile(file, image.data(), static_cast<DWORD>(image.size()), &got, nullptr);
    CloseHandle(file);
    if (!read || got != image.size()) return "";
    auto inside = [&](std::size_t offset, std::size_t bytes) {
        return offset <= image.size() && bytes <= image.size() - offset;
    };
    if (!inside(0, sizeof(IMAGE_DOS_HEADER))) return "";
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    const auto ntAt = static_cast<std::size_t>(dos->e_lfanew);
    if (!inside(ntAt, sizeof(IMAGE_NT_HEADERS))) return "";
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image.data() + ntAt);
    const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    const WORD count = nt->FileHeader.NumberOfSections;
    if (!inside(static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(sections) -
                                         image.data()),
                count * sizeof(IMAGE_SECTION_HEADER))) {
        return "";
    }
    // The file offset of a relative virtual address, or 0 when none holds it.
    auto offsetOf = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < count; ++i) {
            const IMAGE_SECTION_HEADER& sec = sections[i];
            if (rva >= sec.VirtualAddress && rva < sec.VirtualAddress + sec.SizeOfRawData) {
                return sec.PointerToRawData + (rva - sec.VirtualAddress);
            }
        }
        return 0;
    };
    for (std::size_t at = offsetOf(dir.VirtualAddress);
         at != 0 && inside(at, sizeof(IMAGE_IMPORT_DESCRIPTOR));
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + at);
        if (d->Name == 0) break;
        const std::size_t nameAt = offsetOf(d->Name);
        if (nameAt == 0) break;
        std::string name;
        for (std::size_t k = nameAt; k < image.size() && image[k] != 0 && name.size() < 260; ++k) {
            name += static_cast<char>(image[k]);
        }
        HMODULE dep = LoadLibraryA(name.c_str());
        if (dep == nullptr) return name;
        FreeLibrary(dep);
    }
    return "";
}

[[noreturn]] void loadFailed(const std::string& message) {
    const std::size_t length = message.size();
    std::vector<std::uint32_t> payload(faultReplyWords + (length + 3) / 4, 0);
    const FaultReply head{0, 0, static_cast<std::uint32_t>(length)};
    std::memcpy(payload.data(), &head, sizeof head);
    std::memcpy(&payload[faultReplyWords], message.data(), length);
    reply(0, OpHello, ReplyLoadFailed, payload.data(), static_cast<std::uint32_t>(payload.size()));
    publish();
    ExitProcess(1);
}

// Standard output becomes standard error, and standard input reads nothing,
// for the plug-in and the C runtime alike.
void quietStandardStreams() {
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    const HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_INPUT_HANDLE, nul);
    _dup2(_fileno(stderr), _fileno(stdout));
    const int nulFd = _open("NUL", _O_RDONLY);
    if (nulFd >= 0) _dup2(nulFd, _fileno(stdin));
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// The file the host made for the channel, mapped here too.
SharedChannel* mapChannel(const wchar_t* path) {
    const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const HANDLE mapping =
        CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, sizeof(SharedChannel), nullptr);
    CloseHandle(file);
    if (mapping == nullptr) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedChannel));
    CloseHandle(mapping);
    return static_cast<SharedChannel*>(view);
}

// The host's arrays as the plug-in sees them, each followed by guard entries.
int panel[maxPanelWords + guardWords];
int sound[maxSoundWords + guardWords];

void setGuards(int panelCount, int soundCount) {
    for (int i = 0; i < guardWords; ++i) {
        panel[panelCount + i] = static_cast<int>(guardValue);
        sound[soundCount + i] = static_cast<int>(guardValue);
    }
}

// A record from the argument words of a request.
template <class Record>
Record record(const std::int32_t* words) {
    Record r;
    std::memcpy(&r, words, sizeof r);
    return r;
}

// Elapse on the helper's arrays; a write past either ends the helper.
Handles guardedElapse(const VehicleState& state, int panelCount, int soundCount) {
    const Handles h = x.Elapse(state, panel, sound);
    for (int i = 0; i < guardWords; ++i) {
        const bool panelHit = panel[panelCount + i] != static_cast<int>(guardValue);
        if (panelHit || sound[soundCount + i] != static_cast<int>(guardValue)) {
            char text[128];
            std::snprintf(text, sizeof text, "wrote past the %s array: entry %d of an array of %d",
                          panelHit ? "panel" : "sound", (panelHit ? panelCount : soundCount) + i,
                          panelHit ? panelCount : soundCount);
            replyAndEnd(ReplyOverrun, 0, text);
        }
    }
    shared->lastFrame.store(static_cast<std::uint32_t>(InterlockedIncrement(&frame)),
                            std::memory_order_relaxed);
    return h;
}

// The plug-in's calls as the run makes them, each timed by the watchdog.
class ExportPort final : public simhost::PluginPort {
  public:
    ExportPort(std::uint32_t seq, int panelCount, int soundCount)
        : seq_(seq), panelCount_(panelCount), soundCount_(soundCount) {
        setGuards(panelCount, soundCount);
    }
    void Load() override { call(OpLoad), x.Load(); }
    void Dispose() override { call(OpDispose), x.Dispose(); }
    std::int32_t GetPluginVersion() override {
        const Call c(OpGetPluginVersion, seq_);
        return x.GetPluginVersion();
    }
    void SetVehicleSpec(const VehicleSpec& spec) override {
        const Call c(OpSetVehicleSpec, seq_);
        x.SetVehicleSpec(spec);
    }
    void Initialize(std::int32_t mode) override {
        const Call c(OpInitialize, seq_);
        x.Initialize(mode);
    }
    simhost::HandleOutputs Elapse(const VehicleState& state, std::int32_t* hostPanel,
                                  std::int32_t* hostSound) override {
        std::memcpy(panel, hostPanel, 4 * static_cast<std::size_t>(panelCount_));
        std::memcpy(sound, hostSound, 4 * static_cast<std::size_t>(soundCount_));
        const Call c(OpElapse, seq_);
        const Handles h = guardedElapse(state, panelCount_, soundCount_);
        std::memcpy(hostPanel, panel, 4 * static_cast<std::size_t>(panelCount_));
        std::memcpy(hostSound, sound, 4 * static_cast<std::size_t>(soundCount_));
        return simhost::HandleOutputs{h.brake, h.power, h.reverser};
    }
    void SetPower(std::int32_t v) override { call(OpSetPower), x.SetPower(v); }
    void SetBrake(std::int32_t v) override { call(OpSetBrake), x.SetBrake(v); }
    void SetReverser(std::int32_t v) override { call(OpSetReverser), x.SetReverser(v); }
    void KeyDown(std::int32_t v) override { call(OpKeyDown), x.KeyDown(v); }
    void KeyUp(std::int32_t v) override { call(OpKeyUp), x.KeyUp(v); }
    void HornBlow(std::int32_t v) override { call(OpHornBlow), x.HornBlow(v); }
    void DoorOpen() override { call(OpDoorOpen), x.DoorOpen(); }
    void DoorClose() override { call(OpDoorClose), x.DoorClose(); }
    void SetSignal(std::int32_t v) override { call(OpSetSignal), x.SetSignal(v); }
    void SetBeaconData(const BeaconData& beacon) override {
        const Call c(OpSetBeaconData, seq_);
        x.SetBeaconData(beacon);
    }

  private:
    // Marks the call for the watchdog and the exception filter; the mark
    // lasts to the end of the full expression that makes the call.
    Call call(std::uint32_t op) const { return Call(op, seq_); }

    std::uint32_t seq_;
    int panelCount_;
    int soundCount_;
};

// The course of a run, as messages (simhost/transport/wire.h) in the channel's ring,
// which the host reads while the run goes on. Each record is counted once it
// is whole, so what a process that ends suddenly has written, the host still
// reads.
class Streamer final : public simhost::RunListener {
  public:
    Streamer(const simhost::Scenario& scenario, std::uint32_t seq)
        : scenario_(scenario), seq_(seq), frames_(scenario.frameMs) {
        words_.reserve(256);
    }
    void onEvent(const simhost::FrameRecord& at, const simhost::Event& event) override {
        simhost::wire::Writer w(words_);
        simhost::wire::encodeEvent(w, scenario_, at, event);
        put();
    }
    void onFrame(const simhost::FrameRecord& frame) override {
        simhost::wire::Writer w(words_);
        frames_.encode(w, frame);
        put();
    }
    void onFailure(const simhost::FrameRecord&, const simhost::Failure& failure) override {
        simhost::wire::Writer w(words_);
        simhost::wire::encode(w, failure);
        put();
    }
    void finish(const simhost::RunResult& result) {
        for (const simhost::Failure& f : result.failures) {
            simhost::wire::Writer w(words_);
            simhost::wire::encodeResultFailure(w, f);
            put();
        }
        simhost::wire::Writer w(words_);
        simhost::wire::encode(w, result);
        put();
        reply(seq_, OpRun, ReplyOk, nullptr, 0);
    }

  private:
    // One record into the ring, whole, then counted.
    void put() {
        const auto n = static_cast<std::uint32_t>(words_.size());
        std::uint32_t at = written_ % ringWords;
        if (at + n > ringWords) {
            room(ringWords - at);
            shared->stream[at] = simhost::wire::TagPad;
            written_ += ringWords - at;
            at = 0;
        }
        room(n);
        std::memcpy(&shared->stream[at], words_.data(), 4 * std::size_t{n});
        written_ += n;
        words_.clear();
        shared->streamWritten.store(written_, std::memory_order_release);
    }

    // Waits until the host has taken enough of the ring for n more words. The
    // host's count is read only when the one known here leaves too little room.
    void room(std::uint32_t n) {
        if (written_ + n - knownRead_ <= ringWords) return;
        for (unsigned spins = 0;
             written_ + n - (knownRead_ = shared->streamRead.load(std::memory_order_acquire)) >
             ringWords;
             ++spins) {
            if (spins < 20000) {
                YieldProcessor();
            } else if (spins < 30000) {
                SwitchToThread();
            } else {
                Sleep(1);
            }
        }
    }

    const simhost::Scenario& scenario_;
    std::uint32_t seq_;
    simhost::wire::FrameChanges frames_;
    std::vector<std::uint32_t> words_;
    std::uint32_t written_ = 0;
    std::uint32_t knownRead_ = 0;
};

// Runs a scenario here, next to the DLL, streaming its course to the host.
void runWhole(const std::vector<std::uint32_t>& words, std::uint32_t seq) {
    simhost::wire::Reader r(words.data(), words.size());
    const simhost::Scenario scenario = simhost::wire::decodeScenario(r);
    ExportPort port(seq, scenario.hostPanelEntries, scenario.hostSoundEntries);
    Streamer streamer(scenario, seq);
    const simhost::RunResult result = simhost::runScenarioHere(scenario, port, streamer);
    streamer.finish(result);
}

// Elapse from its request, on the helper's arrays: the handles, then the
// entries that the plug-in changed. False when the request is malformed.
bool elapse(const std::int32_t* a, std::uint32_t seq) {
    const std::uint32_t op = OpElapse;
    static int panelBefore[maxPanelWords];
    static int soundBefore[maxSoundWords];
    static std::uint32_t
        answer[elapseReplyWords + entryChangeWords * (maxPanelWords + maxSoundWords)];
    // The arrays stay here from frame to frame, as the host's own
    // do; the host sends them when they are new or it changed them.
    const int panelCount = a[stateWords];
    const int soundCount = a[stateWords + 1];
    if (panelCount < 0 || panelCount > maxPanelWords || soundCount < 0 ||
        soundCount > maxSoundWords) {
        return false;
    }
    if (a[stateWords + 2] != 0) {
        if (!readAll(panel, static_cast<DWORD>(4 * panelCount)) ||
            !readAll(sound, static_cast<DWORD>(4 * soundCount))) {
            return false;
        }
        setGuards(panelCount, soundCount);
    }
    std::memcpy(panelBefore, panel, 4 * static_cast<std::size_t>(panelCount));
    std::memcpy(soundBefore, sound, 4 * static_cast<std::size_t>(soundCount));
    const Handles h = guardedElapse(record<VehicleState>(a), panelCount, soundCount);
    // The handles, then the entries that changed (ElapseReply, then
    // EntryChange pairs), sound entries after the panel's.
    std::uint32_t changed = 0;
    const auto put = [&](int index, int value) {
        const EntryChange entry{static_cast<std::uint32_t>(index), value};
        std::memcpy(&answer[elapseReplyWords + entryChangeWords * changed++], &entry, sizeof entry);
    };
    for (int i = 0; i < panelCount; ++i) {
        if (panel[i] == panelBefore[i]) continue;
        put(i, panel[i]);
    }
    for (int i = 0; i < soundCount; ++i) {
        if (sound[i] == soundBefore[i]) continue;
        put(panelCount + i, sound[i]);
    }
    const ElapseReply head{h.brake, h.power, h.reverser, changed};
    std::memcpy(answer, &head, sizeof head);
    reply(seq, op, ReplyOk, answer,
          static_cast<std::uint32_t>(elapseReplyWords + entryChangeWords * changed));
    return true;
}

// A call from its request's argument words: a record or an integer crosses
// whole, as the DLL takes it. GetPluginVersion is answered, Elapse made on
// the helper's arrays. False when the request is malformed.
template <std::uint32_t op, class Fn>
bool make(Fn fn, const std::int32_t* a, std::uint32_t seq) {
    using Arguments = typename ats::binding::ExportSignature<Fn>::Arguments;
    if constexpr (op == OpElapse) {
        return elapse(a, seq);
    } else if constexpr (op == OpGetPluginVersion) {
        const auto version = static_cast<std::uint32_t>(fn());
        reply(seq, op, ReplyOk, &version, 1);
    } else if constexpr (std::tuple_size_v<Arguments> == 0) {
        fn();
    } else {
        static_assert(std::tuple_size_v<Arguments> == 1 &&
                      argWords(op) * 4 == sizeof(std::tuple_element_t<0, Arguments>));
        fn(record<std::tuple_element_t<0, Arguments>>(a));
    }
    return true;
}

}  // namespace

ENTRY int main() {
    InitializeCriticalSection(&replyLock);
    quietStandardStreams();
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(onUnhandledException);
    std::signal(SIGABRT, onAbort);

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 4 || (shared = mapChannel(argv[3])) == nullptr) {
        std::fprintf(stderr,
                     "ats_dll_host.exe: the replacement host starts this program, with a DLL, "
                     "a timeout and a channel file it made\n");
        return 2;
    }
    timeoutMs = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    const std::string path = narrow(argv[1]);
    CreateThread(nullptr, 64 * 1024, watchdog, nullptr, 0, nullptr);

    HMODULE module = nullptr;
    {
        const Call call(OpHello, 0);
        module = LoadLibraryW(argv[1]);
    }
    if (module == nullptr) {
        const DWORD error = GetLastError();
        std::string why = "Windows error " + std::to_string(error);
        const DWORD attributes = GetFileAttributesW(argv[1]);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            why = "no such file";
        } else if (error == ERROR_MOD_NOT_FOUND) {
            const std::string needed = missingImport(argv[1]);
            why = needed.empty() ? "a DLL it needs cannot be found"
                                 : "it needs " + needed + ", which cannot be found";
        } else if (error == ERROR_BAD_EXE_FORMAT) {
            why = "not a DLL for this helper's edition";
        } else if (error == ERROR_DLL_INIT_FAILED) {
            why = "its DllMain returned FALSE";
        }
        loadFailed("cannot load the DLL: " + why);
    }
    const std::string missing = ats::binding::resolveExports(module, x);
    if (!missing.empty()) loadFailed("the DLL lacks the export(s) " + missing);
    reply(0, OpHello, ReplyOk, nullptr, 0);
    publish();
    awaitBatch();

    std::uint32_t head[2];  // op, seq
    std::int32_t a[elapseArgWords];
    std::vector<std::uint32_t> scenarioWords;
    while (readAll(head, sizeof head) && head[0] < OpQuit) {
        const std::uint32_t op = head[0];
        const std::uint32_t seq = head[1];
        const int words = argWords(op);
        if (words > 0 && !readAll(a, static_cast<DWORD>(4 * words))) break;
        const Call call(op, seq);
        switch (op) {
#define ATS_DISPATCH(name, result, params, args)       \
    case Op##name:                                     \
        if (!make<Op##name>(x.name, a, seq)) return 2; \
        break;
            ATS_PLUGIN_EXPORTS(ATS_DISPATCH)
#undef ATS_DISPATCH
            case OpScenario: {
                const auto n = static_cast<std::uint32_t>(a[0]);
                if (n > areaWords) return 2;
                const std::size_t at = scenarioWords.size();
                scenarioWords.resize(at + n);
                if (!readAll(&scenarioWords[at], 4 * n)) return 2;
                break;
            }
            case OpRun:
                runWhole(scenarioWords, seq);
                scenarioWords.clear();
                break;
            default:
                break;
        }
    }
    FreeLibrary(module);
    return 0;
}
