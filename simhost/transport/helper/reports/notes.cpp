// The helper's notes (notes.h): each a kind and a sentence.
#include "simhost/transport/helper/reports/notes.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "simhost/transport/helper/reports/faults.h"

namespace helper {

namespace {

using simhost::channel::NoteKind;

SRWLOCK lock = SRWLOCK_INIT;
std::vector<std::pair<NoteKind, std::string>> kept;
// Keys seen, apart from the texts in kept: the same key under another kind counts as a separate
// note.
std::set<std::pair<NoteKind, std::string>> keys;

struct Locked {
    Locked() { AcquireSRWLockExclusive(&lock); }
    ~Locked() { ReleaseSRWLockExclusive(&lock); }
};

}  // namespace

// A repeat of a kind and key is dropped even when its text differs. The lock is not recursive, so
// nothing called while it is held may note anything.
void note(NoteKind kind, const std::string& key, const std::string& text) {
    const Locked locked;
    if (kept.size() >= notesKept || !keys.emplace(kind, key).second) return;
    kept.emplace_back(kind, text);
}

std::vector<std::uint32_t> notesReply() {
    const Locked locked;
    std::vector<std::uint32_t> words{static_cast<std::uint32_t>(kept.size())};
    for (const auto& [kind, text] : kept) {
        const std::size_t at = words.size();
        // Zero-filled up to a whole word: a 5-byte text takes (5 + 3) / 4 = 2 words, and its
        // length in the header tells the 3 padding bytes apart.
        words.resize(at + simhost::channel::noteHeaderWords + (text.size() + 3) / 4, 0);
        const simhost::channel::NoteHeader head{kind, static_cast<std::uint32_t>(text.size())};
        std::memcpy(&words[at], &head, sizeof head);
        std::memcpy(&words[at + simhost::channel::noteHeaderWords], text.data(), text.size());
    }
    return words;
}

std::string callText(std::uint32_t op, std::uint32_t frame) {
    const std::string name(simhost::channel::opName(op));
    return op == simhost::channel::OpHello ? name : name + " on frame " + std::to_string(frame);
}

std::string callInProgress() {
    const bool during = inCall != 0;
    const auto op = static_cast<std::uint32_t>(currentOp);
    // After an Elapse, the count of them is one on.
    const LONG made = frame;
    // With 5 Elapse calls made and the last one over, the frame is 4. The test for made > 0 keeps
    // a count of 0 from wrapping to 4294967295.
    const auto on = static_cast<std::uint32_t>(
        !during && op == simhost::channel::OpElapse && made > 0 ? made - 1 : made);
    const std::string call = callText(op, on);
    if (GetCurrentThreadId() == callsThreadId) return call;
    return std::string(during ? "a thread of its own, during " : "a thread of its own, after ") +
           call;
}

std::string bytesText(double bytes) {
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    char text[32];
    if (bytes < 1024.0) {
        std::snprintf(text, sizeof text, "%.0f bytes", bytes);
        return text;
    }
    int unit = 0;
    bytes /= 1024.0;
    // Stops at TB, the last unit, however large the number: 1536 bytes give 1.5 KB, 5 * 1024 *
    // 1024 bytes give 5.0 MB.
    while (bytes >= 1024.0 && unit < 3) {
        bytes /= 1024.0;
        ++unit;
    }
    // From 99.95 on, one decimal would round to 100.0, so the decimal is dropped there: 99.9 KB,
    // then 100 KB.
    std::snprintf(text, sizeof text, bytes >= 99.95 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

}  // namespace helper
