/*
 * Gathers notes under one exclusive lock, keeping the first text given for a kind and key until
 * notesKept are held, and packs them into 32-bit words for a reply. Packing leaves the list as it
 * was, so a later reply repeats them.
 */
#include "simhost/transport/helper/notes.h"

#include <windows.h>

#include <cstring>
#include <set>
#include <utility>

namespace helper {

namespace {

using simhost::channel::NoteKind;

SRWLOCK lock = SRWLOCK_INIT;
std::vector<std::pair<NoteKind, std::string>> kept;
std::set<std::pair<NoteKind, std::string>> keys;

struct Locked {
    Locked() { AcquireSRWLockExclusive(&lock); }
    ~Locked() { ReleaseSRWLockExclusive(&lock); }
};

}  // namespace

void note(NoteKind kind, const std::string& key, const std::string& text) {
    const Locked locked;
    // The size is tested first, so a full list takes in no more keys either.
    if (kept.size() >= notesKept || !keys.emplace(kind, key).second) return;
    kept.emplace_back(kind, text);
}

std::vector<std::uint32_t> notesReply() {
    const Locked locked;
    std::vector<std::uint32_t> words{static_cast<std::uint32_t>(kept.size())};
    for (const auto& [kind, text] : kept) {
        const std::size_t at = words.size();
        words.resize(at + simhost::channel::noteHeaderWords + (text.size() + 3) / 4, 0);
        const simhost::channel::NoteHeader head{kind, static_cast<std::uint32_t>(text.size())};
        std::memcpy(&words[at], &head, sizeof head);
        std::memcpy(&words[at + simhost::channel::noteHeaderWords], text.data(), text.size());
    }
    return words;
}

}  // namespace helper
