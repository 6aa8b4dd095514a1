// Version 2's Elapse line, written and read (version2.h).
#include "recording/version2.h"

#include <algorithm>
#include <utility>

namespace ats::recording::version2 {

// Must run before read(), which uses the sizes set here to tell panel positions from sound ones
// and to index both arrays. It leaves the clock, handles and frame count alone, so these are zero
// only in a fresh reader.
void ElapseReader::header(const LineReader& r, const std::vector<std::string_view>& t) {
    r.count(t, 4);
    panelEntries_ = r.entries(r.field(t, 2, token::panel), token::panel);
    soundEntries_ = r.entries(r.field(t, 3, token::sound), token::sound);
    // Zeros match the writer's begin(), so the first Elapse line's "in=" lists just the entries
    // that are not 0.
    outPanel_.assign(static_cast<std::size_t>(panelEntries_), 0);
    outSound_.assign(static_cast<std::size_t>(soundEntries_), 0);
}

// Fields are taken strictly in the writer's order, with i moving past each one found; an optional
// field that is absent leaves i where it is. The members change only in the last lines, once every
// check has passed.
void ElapseReader::read(const LineReader& r, const std::vector<std::string_view>& t,
                        RecordedCall& c) {
    // Field 0 is the call's name.
    std::size_t i = 1;
    const auto next = [&](const char* what) {
        if (i >= t.size()) r.fail(std::string("the line is cut short: ") + what + " is missing");
        return t[i++];
    };
    // Starting from the last frame's state lets words the line leaves out keep their values.
    c.state = state_;
    if (frames_ == 0) {
        c.state.time = r.integer(r.field(t, i++, token::time), token::time);
    } else {
        const std::string_view step = next("the clock's step");
        if (step.empty() || (step[0] != token::stepForward && step[0] != token::stepBack))
            r.fail("expected the clock's step (+N or -N), found '" + LineReader::shown(step) + "'");
        const bool forward = step[0] == token::stepForward;
        // A minus stays with its digits, so the lowest step, -2147483648, can be read; a plus is
        // cut off first.
        const std::int32_t d = r.integer(forward ? step.substr(1) : step, "the clock's step");
        // Refuses a second sign after the plus, as in "+-5" or "++5".
        if (forward && (d < 0 || step[1] == token::stepForward))
            r.fail("the clock's step: '" + LineReader::shown(step) +
                   "' is not as a recording writes it");
        // Undoes the writer's wrappingSub: from 2147483647, "+1" gives -2147483648.
        c.state.time = binding::wrappingAdd(state_.time, d);
    }
    c.state.speed = r.speed(next("the speed"));
    const auto changedWords = [&](const char* key, std::int32_t* words, std::size_t n,
                                  const std::int32_t* before) {
        if (!LineReader::given(t, i, key)) return;
        r.words(r.field(t, i++, key), words, n, key);
        if (std::equal(words, words + n, before))
            r.fail(std::string(key) + ": given though it did not change");
    };
    changedWords("unread0", c.state.notRead0, 2, state_.notRead0);
    changedWords("unread16", c.state.notRead16, 6, state_.notRead16);
    std::string_view in;
    if (LineReader::given(t, i, token::in)) in = r.field(t, i++, token::in);
    if (i >= t.size()) r.fail("the line is cut short: '->' and the results are missing");
    if (t[i] != token::results) r.fail("expected '->', found '" + LineReader::shown(t[i]) + "'");
    ++i;
    c.result = handles_;
    // The writer walks the handles with the same forEachField, so the keys come in the same order
    // here.
    forEachField(c.result, [&](std::string_view key, std::int32_t& v, FieldKind) {
        if (!LineReader::given(t, i, key)) return;
        const std::int32_t before = v;
        v = r.integer(r.field(t, i++, key), key);
        if (v == before) r.fail(std::string(key) + ": given though it did not change");
    });
    std::string_view out;
    if (LineReader::given(t, i, token::out)) out = r.field(t, i++, token::out);
    // A field that is repeated or out of order is matched by no step above and ends up here.
    if (i < t.size()) r.fail("unexpected '" + LineReader::shown(t[i]) + "' at the end of the line");
    c.in = r.entryList(in, token::in, panelEntries_, soundEntries_);
    // The arrays handed in: as the plug-in left them, with the host's
    // changes; then what the plug-in changed in them.
    std::vector<std::int32_t> panel = outPanel_, sound = outSound_;
    const auto apply = [&](const std::vector<std::pair<int, std::int32_t>>& changes,
                           const char* what) {
        for (const auto& [at, value] : changes) {
            // Positions count the panel first, then the sounds: with panel=16, position 19 is
            // sound 3.
            std::int32_t& entry = at < panelEntries_
                                      ? panel[static_cast<std::size_t>(at)]
                                      : sound[static_cast<std::size_t>(at - panelEntries_)];
            if (entry == value)
                r.fail(std::string(what) + ": " +
                       std::string(at < panelEntries_ ? token::panel : token::sound) +
                       std::to_string(at < panelEntries_ ? at : at - panelEntries_) +
                       " is given though it did not change");
            entry = value;
        }
    };
    apply(c.in, "in");
    // "out" is compared with the arrays after "in". If the plug-in left 1, the host hands in 0 and
    // the plug-in writes 1 again, both lists name the entry.
    apply(r.entryList(out, token::out, panelEntries_, soundEntries_), "out");
    c.panel = panel;
    c.sound = sound;
    // Moved from only after the call has taken its values; the next frame starts from these.
    outPanel_ = std::move(panel);
    outSound_ = std::move(sound);
    state_ = c.state;
    handles_ = c.result;
    ++frames_;
}

}  // namespace ats::recording::version2
