// Every call of the plug-in through its edition's thunk (thunk.h).
#include "simhost/transport/helper/thunk/thunk.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "simhost/transport/helper/reports/notes.h"

namespace helper {

namespace {

#if defined(__i386__)
// Indexed by the same i as CalleeSaved::general, so the names must keep the order in which the
// thunk stores the registers; the assertion below checks only how many there are.
const char* const generalNames[] = {"EBX", "ESI", "EDI", "EBP"};
#else
const char* const generalNames[] = {"RBX", "RSI", "RDI", "RBP", "R12", "R13", "R14", "R15"};
#endif
static_assert(std::size(generalNames) == CalleeSaved::generalCount);

std::string hex(std::uint64_t value) {
    char text[24];
    // Padded to the width of a pointer, 8 digits on 32-bit and 16 on 64-bit, so that the values
    // before and after line up digit by digit.
    std::snprintf(text, sizeof text, "0x%0*llX", static_cast<int>(2 * sizeof(std::uintptr_t)),
                  static_cast<unsigned long long>(value));
    return text;
}

void noteRegister(std::uint32_t op, std::uint32_t frame, const std::string& name,
                  const std::string& from, const std::string& to) {
    const std::string call(simhost::channel::opName(op));
    // The key leaves the frame out, so a register that the same call changes on every frame is
    // kept once, with the text of the first.
    note(simhost::channel::NoteState, call + "/" + name,
         call + " on frame " + std::to_string(frame) + " changed " + name + " from " + from +
             " to " + to + " and did not restore it");
}

}  // namespace

// Reached only when ThroughThunk's same() found a difference. Each check has a key of its own, so
// one call can leave several notes.
void noteCalleeSaved(std::uint32_t op, std::uint32_t frame, const CalleeSaved& after) {
    const std::string call(simhost::channel::opName(op));
    const std::string on = call + " on frame " + std::to_string(frame);
    if (after.direction != 0) {
        note(simhost::channel::NoteState, call + "/direction flag",
             on + " returned with the direction flag set (the simulator's string copies then run "
                  "backwards and overwrite its memory)");
    }
    int left = 0;
    // Register i's tag is bits 2i and 2i+1, and any tag but 3 counts as a value left: 0xFFFF gives
    // 0, 0x3FFF gives 1.
    for (int i = 0; i < 8; ++i) left += (after.x87Tags >> (2 * i) & 3) != 3 ? 1 : 0;
    if (left > 0) {
        note(simhost::channel::NoteState, call + "/x87 stack",
             on + " left " + std::to_string(left) + (left == 1 ? " value" : " values") +
                 " on the x87 register stack (the caller's stack of 8 then overflows: its "
                 "floating-point results become NaN)");
    }
    for (int i = 0; i < CalleeSaved::generalCount; ++i) {
        if (after.general[i] == calleeSavedCanaries.general[i]) continue;
        noteRegister(op, frame, generalNames[i], hex(calleeSavedCanaries.general[i]),
                     hex(after.general[i]));
    }
#if !defined(__i386__)
    // An XMM register high half first, as a 128-bit number.
    const auto wide = [](const std::uint64_t(&v)[2]) { return hex(v[1]) + hex(v[0]).substr(2); };
    // The registers kept start at XMM6, so i = 0 is XMM6 and i = 9 is XMM15.
    for (int i = 0; i < CalleeSaved::vectorCount; ++i) {
        const std::uint64_t(&was)[2] = calleeSavedCanaries.vector[i];
        const std::uint64_t(&now)[2] = after.vector[i];
        if (was[0] == now[0] && was[1] == now[1]) continue;
        noteRegister(op, frame, "XMM" + std::to_string(6 + i), wide(was), wide(now));
    }
#endif
}

void pastResult(std::uint32_t op, std::uint32_t frame, std::size_t resultBytes,
                const std::uint32_t (&guard)[resultGuardWords]) {
    // The bytes written: up to the last that differs from the guard's.
    std::size_t bytes = 0;
    // Byte i in memory is bits 8 * (i % 4) and up of word i / 4, as little-endian stores it. If
    // only guard[0] became zero, the last difference is at i = 3 and bytes is 4. Unchanged bytes
    // before the last difference count too, and the count stops at the guard's 8.
    for (std::size_t i = 0; i < sizeof guard; ++i) {
        const auto byte = static_cast<unsigned char>(guard[i / 4] >> (8 * (i % 4)));
        if (byte != static_cast<unsigned char>(resultGuardValue >> (8 * (i % 4)))) bytes = i + 1;
    }
    // The words written over, as they are and as they were.
    char written[32] = "", was[32] = "";
    // Bytes round up to whole words, so 5 bytes show both. The first word takes 10 characters and
    // the second 11 with its space; w has already been incremented when at is advanced, so w == 1
    // means the first was just written.
    for (std::size_t w = 0, at = 0; w < (bytes + 3) / 4; ++w, at += w == 1 ? 10 : 11) {
        std::snprintf(written + at, sizeof written - at, "%s0x%08X", w == 0 ? "" : " ",
                      static_cast<unsigned>(guard[w]));
        std::snprintf(was + at, sizeof was - at, "%s0x%08X", w == 0 ? "" : " ",
                      static_cast<unsigned>(resultGuardValue));
    }
    static char what[192];
    std::snprintf(what, sizeof what,
                  "wrote %u byte%s past its %u-byte handles result (%s over %s, where the caller "
                  "keeps its own data)",
                  static_cast<unsigned>(bytes), bytes == 1 ? "" : "s",
                  static_cast<unsigned>(resultBytes), written, was);
    // The note is for drives that go on; there the text gains the call's name and frame, while the
    // key again omits the frame.
    if (resultOverrunEnds) replyAndEnd(ReplyOutside, 0, what);
    note(simhost::channel::NoteResult, std::string(simhost::channel::opName(op)) + "/result",
         callText(op, frame) + " " + what);
}

}  // namespace helper
