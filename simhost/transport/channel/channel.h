// The channel between the replacement host and its Windows helper, which
// loads a plug-in DLL and makes the calls the host sends it.
//
// The two share a file mapped into both processes (SharedChannel). The host
// writes a batch of requests (a frame's event calls and its Elapse), then
// raises requestBatch; the helper makes the calls in order, writes the
// replies, then raises replyBatch to the same number. Neither process makes a
// system call on the way, so a frame costs about as much as the calls
// themselves. The helper's standard streams carry no part of it: the plug-in
// may print what it likes.
//
// Every message is a sequence of little-endian 32-bit words. A request is an
// opcode word, its sequence number (1, 2, ... in the order sent) and the
// operation's arguments. The helper answers GetPluginVersion and Elapse, and
// on its own says hello at start and reports a fault when one ends it. Every
// reply is framed: the magic word, the sequence number of the request it
// answers (0 for the hello), the opcode echoed, the kind of reply and the
// number of payload words, then the payload.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "binding/interface/plugin_interface.h"
#include "loading/host_arrays.h"
#include "simhost/port/frame_changes.h"

namespace simhost::channel {

// The sixteen calls first, numbered as in the export list, then the
// channel's own requests.
enum Op : std::uint32_t {
#define ATS_CHANNEL_OP(name, result, params, args) Op##name,
    ATS_PLUGIN_EXPORTS(ATS_CHANNEL_OP)
#undef ATS_CHANNEL_OP
        OpScenario,       // words, then that many words of a scenario (dll/wire.h)
    OpRun,                // runs the scenario sent, streaming the plug-in's answers back
    OpMeasure,            // from the next Elapse on, counts and times what it does (Manners)
    OpManners,            // answers what was measured (Manners, then a function's name)
    OpStackBytes,         // the panel and sound entries; calls each export once through the
                          // stdcall probe on arrays that large, answers the bytes each
                          // removed (32-bit; the 64-bit helper answers none)
    OpNotes,              // answers the notes so far (NotesReply), which end no call
    OpUnload,             // after Dispose: FreeLibrary, then what the DLL left behind (UnloadReply)
    OpFillUninitialised,  // a byte: from now on, fills the memory the plug-in gets
                          // uninitialised with it (helper/thunk/uninitialised.h); unanswered
    OpNotePastResult,     // from now on, a write past Elapse's handles result is a note, and
                          // the call goes on (helper/thunk/thunk.h); unanswered
    OpQuit,
    OpHello,  // only in replies
    OpCount
};
static_assert(OpScenario == ats::binding::callCount);

// A request's name, for messages: the call's, or what the channel's own
// request does.
constexpr std::string_view opName(std::uint32_t op) {
    constexpr std::string_view own[] = {"sending the scenario",
                                        "the run",
                                        "measuring",
                                        "the measures",
                                        "probing the stack",
                                        "the notes",
                                        "FreeLibrary",
                                        "filling uninitialised memory",
                                        "noting writes past the result",
                                        "Quit",
                                        "DllMain while loading"};
    static_assert(std::size(own) == OpCount - OpScenario);
    if (op < OpScenario) return ats::binding::callNames[op];
    if (op < OpCount) return own[op - OpScenario];
    return "an unknown call";
}

// SharedChannel::lastOp before the helper's own code runs: a process that
// ends so was never the helper, and nothing of the plug-in's ran in it.
constexpr std::uint32_t opNotStarted = 0xFFFFFFFFu;

constexpr std::uint32_t replyMagic = 0x52535441;  // "ATSR"

// What the plug-in did inside Elapse once measuring began, as its own imports
// show it: the calls that allocate, that do file or console I/O, that sleep
// or wait; the frame of the first (from the first measured) and, after the
// record, the name of its function; and how long each Elapse took.
struct Manners {
    std::uint32_t frames;       // Elapse calls measured
    std::uint32_t allocations;  // HeapAlloc, malloc, new, VirtualAlloc ...
    std::uint32_t io;           // CreateFile, WriteFile, fwrite, printf ...
    std::uint32_t waits;        // Sleep, WaitForSingleObject ...
    std::uint32_t firstFrame;   // of the first such call
    std::uint32_t nameLength;   // of its function's name, which follows
    std::uint32_t medianNs;     // Elapse's time: median, 99.9th percentile, longest
    std::uint32_t p999Ns;
    std::uint32_t maxNs;
    // The C++ runtime's allocations for exceptions thrown and caught within
    // Elapse, which the others leave out, and the frame of the first.
    std::uint32_t exceptionAllocations;
    std::uint32_t exceptionFrame;
    // The frame of the longest Elapse; how many took longer than a frame of a
    // simulator (frameBudgetNs), and the first overFramesKept of those.
    std::uint32_t maxFrame;
    std::uint32_t overBudget;
    std::uint32_t overFrames[16];
};
// A frame of a simulator at 60 frames a second.
constexpr double frameBudgetNs = 1e9 / 60.0;
constexpr std::size_t overFramesKept = std::size(Manners{}.overFrames);
constexpr std::size_t mannersWords = sizeof(Manners) / 4;

// The hello's payload when the DLL loaded: what its loading did besides
// (helper/measures/loading.h); the names of the plug-ins it loaded follow.
struct LoadingReply {
    std::uint32_t threadsStarted;
    std::uint32_t pluginsLoaded;
    std::uint32_t namesLength;
};
constexpr std::size_t loadingReplyWords = sizeof(LoadingReply) / 4;

// What the helper saw the plug-in do that ends no call but is still a
// finding, by what it tells against (helper/reports/notes.h).
enum NoteKind : std::uint32_t {
    NoteState,   // a call left the process's or the thread's state changed
    NoteWindow,  // a call showed a message box, a dialog or a window
    NoteResult,  // Elapse wrote past its handles result
    NoteShared,  // a call left state changed that the process shares (a runtime's locale)
    NoteLeak,    // memory or the process's objects grew as the drive went on
    NoteFile,    // a file was made or written in the process's current folder
    NoteThread,  // DllMain raised an exception for a thread started while the DLL was loaded
    noteKinds
};
// The notes' payload: how many notes there are, then each as its kind, its
// text's length in bytes and the text in UTF-8, zero-padded to whole words.
struct NotesReply {
    std::uint32_t count;
};
struct NoteHeader {
    std::uint32_t kind;
    std::uint32_t length;
};
constexpr std::size_t noteHeaderWords = sizeof(NoteHeader) / 4;
// The answer to OpUnload once FreeLibrary returned: what the DLL left
// behind, in words (UTF-8, zero-padded to whole words), none when it left
// nothing. A handler it left that crashes the helper's own exception is
// answered so too, and the helper then ends.
struct UnloadReply {
    std::uint32_t length;  // of the words, in bytes
};
constexpr std::size_t unloadReplyWords = sizeof(UnloadReply) / 4;

enum Reply : std::uint32_t {
    ReplyOk = 0,          // the answer: the version, or Elapse's handles and arrays
    ReplyFault = 1,       // the call raised an exception; the payload says which
    ReplyTimeout = 2,     // the call did not return within the limit
    ReplyOverrun = 3,     // Elapse wrote outside an array; the payload says where
    ReplyLoadFailed = 4,  // only for the hello: the DLL cannot be used
    // A call wrote or read memory it was not handed: past Elapse's handles
    // result in a whole run, or an array the helper has moved since; the
    // payload's message says what.
    ReplyOutside = 5,
};

struct ReplyHeader {
    std::uint32_t magic;
    std::uint32_t seq;
    std::uint32_t op;
    std::uint32_t kind;
    std::uint32_t payloadWords;
};

// The payload of the answer to Elapse: the handles and how many entries the
// plug-in changed, then the FrameChanges (simhost/port/frame_changes.h), each
// EntryChange's two words as they lie in memory (putChanges, changeAt).
struct ElapseReply {
    std::int32_t brake;
    std::int32_t power;
    std::int32_t reverser;
    std::uint32_t changed;
};
// The payload of a fault, a timeout, an overrun or a failed load: the
// exception code (0 when there is none; an overrun's says where, as
// overrunCode() makes it), the Elapse calls made before the call, the
// message's length in bytes; then the message in UTF-8, zero-padded to
// whole words.
struct FaultReply {
    std::uint32_t code;
    std::uint32_t frame;
    std::uint32_t length;
};
constexpr std::size_t elapseReplyWords = sizeof(ElapseReply) / 4;
constexpr std::size_t entryChangeWords = sizeof(EntryChange) / 4;
constexpr std::size_t faultReplyWords = sizeof(FaultReply) / 4;
static_assert(elapseReplyWords == 4 && entryChangeWords == 2 && faultReplyWords == 3);

// The changes as the words that follow an ElapseReply, and the k-th of them
// back from those words.
inline void putChanges(std::uint32_t* words, const FrameChanges& changes) {
    if (!changes.empty()) std::memcpy(words, changes.data(), sizeof(EntryChange) * changes.size());
}
inline EntryChange changeAt(const std::uint32_t* words, std::size_t k) {
    EntryChange change;
    std::memcpy(&change, words + entryChangeWords * k, sizeof change);
    return change;
}

// An overrun's code: the entry outside its array that Elapse wrote (the
// first past its end, or before its start, a negative one) in the low 31
// bits, the sound array's marked by overrunSound.
constexpr std::uint32_t overrunSound = 0x80000000u;
constexpr std::uint32_t overrunCode(bool sound, int entry) {
    return (sound ? overrunSound : 0u) | (static_cast<std::uint32_t>(entry) & ~overrunSound);
}
// And back: whether it is the sound array's, and the entry, its sign from
// bit 30.
constexpr bool overrunInSound(std::uint32_t code) {
    return (code & overrunSound) != 0;
}
constexpr int overrunEntry(std::uint32_t code) {
    const std::uint32_t entry = code & ~overrunSound;
    return static_cast<int>((entry & 0x40000000u) != 0 ? entry | overrunSound : entry);
}
static_assert(overrunEntry(overrunCode(true, -3)) == -3 && overrunInSound(overrunCode(true, -3)) &&
              overrunEntry(overrunCode(false, -300000)) == -300000 &&
              !overrunInSound(overrunCode(false, -1)) &&
              overrunEntry(overrunCode(false, 16 + (1 << 18))) == 16 + (1 << 18));

// Guard entries before and after each array handed to Elapse (before it,
// more: up to the start of its page).
constexpr int guardWords = 16;
constexpr std::uint32_t guardValue = 0x6b6b6b6b;
// The largest host arrays the channel carries (and a scenario may ask for).
constexpr int maxPanelWords = ats::loading::maxHostEntries;
constexpr int maxSoundWords = ats::loading::maxHostEntries;
// The words of the records, which cross whole.
constexpr int specWords = sizeof(ats::binding::VehicleSpec) / 4;
constexpr int stateWords = sizeof(ats::binding::VehicleState) / 4;
constexpr int beaconWords = sizeof(ats::binding::BeaconData) / 4;
// Elapse's request: the state record, the panel and sound entries and
// whether the arrays follow.
constexpr int elapseArgWords = stateWords + 3;
constexpr int maxArgWords = elapseArgWords + maxPanelWords + maxSoundWords;

namespace detail {
// The words of a call's arguments, records whole, from its parameter list.
template <class... A>
constexpr int argumentWords(void (*)(A...)) {
    return static_cast<int>((0 + ... + sizeof(A)) / 4);
}
using namespace ats::binding;
inline constexpr int callArgWords[] = {
#define ATS_ARG_WORDS(name, result, params, args) \
    argumentWords(static_cast<void(*) params>(nullptr)),
    ATS_PLUGIN_EXPORTS(ATS_ARG_WORDS)
#undef ATS_ARG_WORDS
};
}  // namespace detail

// The argument words of a request (Elapse's arrays, when they follow, and a
// scenario's words come after them).
constexpr int argWords(std::uint32_t op) {
    if (op == OpElapse) return elapseArgWords;
    if (op < OpScenario) return detail::callArgWords[op];
    if (op == OpStackBytes) return 2;
    return op == OpScenario || op == OpFillUninitialised ? 1 : 0;
}
static_assert(argWords(OpSetVehicleSpec) == 5 && argWords(OpSetBeaconData) == 4 &&
              argWords(OpKeyDown) == 1 && argWords(OpDoorOpen) == 0 && argWords(OpElapse) == 13);

// The shared file: each way, its counter and length on the cache line where
// the data begins, so a frame's requests and its reply cross between the
// processes in a line or two each.
constexpr std::uint32_t areaWords = 1u << 16;  // 256 KiB each way
constexpr std::uint32_t ringWords = 1u << 20;  // 4 MiB of a run's answers
struct SharedChannel {
    alignas(64) std::atomic<std::uint32_t> requestBatch;
    std::uint32_t requestWords;
    std::uint32_t requests[areaWords];
    alignas(64) std::atomic<std::uint32_t> replyBatch;
    std::uint32_t replyWords;
    std::uint32_t replies[areaWords];
    // Written by the helper alone: the call it is making, for a report when
    // the process ends without one; opNotStarted, as the host sets it, until
    // the helper runs.
    alignas(64) std::atomic<std::uint32_t> lastOp;
    std::atomic<std::uint32_t> lastFrame;
    // Written by the host alone: 1 when the user asked the run to stop.
    std::atomic<std::uint32_t> stop;
    // A whole run's answers (OpRun): a ring of records (dll/wire.h) that the
    // helper writes while the host reads. streamWritten counts the words
    // written, each message whole before it is counted; streamRead the words
    // the host has taken. Both wrap round modulo 2^32; a message never runs
    // past the end of the ring (TagPad fills up to it).
    alignas(64) std::atomic<std::uint32_t> streamWritten;
    alignas(64) std::atomic<std::uint32_t> streamRead;
    alignas(64) std::uint32_t stream[ringWords];
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
// The same layout in the 32- and 64-bit helper and in the host.
static_assert(sizeof(SharedChannel) == 2 * (4 * areaWords + 64) + 3 * 64 + 4 * ringWords);

// A batch of requests fits in the area with room for the largest Elapse.
static_assert(maxArgWords + 2 < areaWords / 2);

}  // namespace simhost::channel
