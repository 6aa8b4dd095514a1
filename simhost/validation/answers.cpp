// simhost validate's checks of the answers (answers.h).
#include "simhost/validation/answers.h"

#include <algorithm>
#include <cstdio>

namespace simhost::validation {

namespace {

// A sound command a host understands: a volume from -10000 to 0, play once,
// or no new command.
bool soundCommand(std::int32_t v) {
    return (v >= ats::binding::SoundStop && v <= ats::binding::SoundLoop) ||
           v == ats::binding::SoundPlayOnce || v == ats::binding::SoundContinue;
}

// What a finding of SameTwice says of it.
std::string filledText() {
    char text[96];
    std::snprintf(text, sizeof text,
                  "the second load filled uninitialised stack and heap memory with 0x%02X",
                  secondLoadFill);
    return text;
}

// The first frame that two series of answers to the same calls differ in,
// if any.
std::optional<std::size_t> firstDifference(const std::vector<Frame>& first,
                                           const std::vector<Frame>& second) {
    const std::size_t n = std::min(first.size(), second.size());
    for (std::size_t f = 0; f < n; ++f) {
        if (!(first[f].answer == second[f].answer)) return f;
    }
    return std::nullopt;
}

}  // namespace

// InRange: the first frame of a drive whose handles or sound commands are
// out of range for the vehicle it had then. The sound entries start as
// commands, so only those a frame changes are to be read.
void checkInRange(Context& x, const std::string& drive, const std::vector<Frame>& frames) {
    const std::int32_t panelEntries = x.options.dllOptions.panelEntries;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const Frame& frame = frames[f];
        const HandleOutputs& h = frame.answer.handles;
        std::string what;
        const std::int32_t emergency = frame.service + 1;
        if (h.brake < 0 || h.brake > emergency) {
            what = "brake " + std::to_string(h.brake) + ", outside 0 to the emergency notch " +
                   std::to_string(emergency);
        } else if (h.power < 0 || h.power > frame.power) {
            what = "power " + std::to_string(h.power) + ", outside 0 to the top notch " +
                   std::to_string(frame.power);
        } else if (h.reverser < -1 || h.reverser > 1) {
            what = "reverser " + std::to_string(h.reverser) + ", outside -1 to 1";
        } else {
            for (const EntryChange& c : frame.answer.changes) {
                if (static_cast<std::int32_t>(c.index) < panelEntries || soundCommand(c.value))
                    continue;
                what = x.changed(c.index) + " is " + std::to_string(c.value) +
                       ", not a sound command (-10000 to 0, 1 or 2)";
                break;
            }
        }
        if (what.empty()) continue;
        char speedText[32];
        std::snprintf(speedText, sizeof speedText, "%g", static_cast<double>(frame.speed));
        x.find(InRange, "in \"" + drive + "\", Elapse on frame " + std::to_string(f) + " (clock " +
                            std::to_string(frame.clock) + " ms, speed " + speedText +
                            " km/h): " + what);
        return;
    }
}

// SameTwice and Reloads: the first frame that two series of answers to the
// same calls differ in, the finding ending with what may have caused it.
// Up to it, both series' arrays were the same, and are kept here.
void checkSameAnswers(Context& x, const TwoSeries& t, const std::string& drive,
                      const std::vector<Frame>& first, const std::vector<Frame>& second,
                      const std::string& cause) {
    const std::optional<std::size_t> differs = firstDifference(first, second);
    if (!differs) return;
    std::vector<std::int32_t> entries = startingEntries(x.options.dllOptions);
    for (std::size_t f = 0; f < *differs; ++f) {
        applyChanges(first[f].answer.changes, entries.data());
    }
    const Answer& a = first[*differs].answer;
    const Answer& b = second[*differs].answer;
    std::string what = "in \"" + drive + "\", Elapse on frame " + std::to_string(*differs) + ": ";
    if (!(a.handles == b.handles)) {
        what += "handles " + std::to_string(a.handles.brake) + "/" +
                std::to_string(a.handles.power) + "/" + std::to_string(a.handles.reverser) + " " +
                t.first + ", " + std::to_string(b.handles.brake) + "/" +
                std::to_string(b.handles.power) + "/" + std::to_string(b.handles.reverser) + " " +
                t.second + " (brake/power/reverser)";
    } else {
        // The first entry either series changed that the two now differ in.
        std::vector<std::int32_t> afterA = entries;
        std::vector<std::int32_t> afterB = entries;
        std::vector<std::uint32_t> touched;
        applyChanges(a.changes, afterA.data());
        applyChanges(b.changes, afterB.data());
        for (const FrameChanges* changes : {&a.changes, &b.changes}) {
            for (const EntryChange& c : *changes) touched.push_back(c.index);
        }
        std::sort(touched.begin(), touched.end());
        for (const std::uint32_t i : touched) {
            const std::int32_t p = afterA[static_cast<std::size_t>(i)];
            const std::int32_t q = afterB[static_cast<std::size_t>(i)];
            if (p == q) continue;
            what += x.changed(i) + " is " + std::to_string(p) + " " + t.first + ", " +
                    std::to_string(q) + " " + t.second;
            break;
        }
    }
    x.find(t.check, what + cause);
}

// SameTwice: two fresh loads, the second with uninitialised memory filled.
// A plain load again (again()) that answers as the first up to the frame
// they differ in makes the fill the likely cause, and the finding says so.
void checkSameTwice(Context& x, const std::string& drive, const std::vector<Frame>& first,
                    const std::vector<Frame>& second,
                    const std::function<std::optional<std::vector<Frame>>()>& again) {
    const std::optional<std::size_t> differs = firstDifference(first, second);
    if (!differs) return;
    std::string cause;
    if (const std::optional<std::vector<Frame>> third = again()) {
        const std::optional<std::size_t> plainly = firstDifference(first, *third);
        if (third->size() > *differs && (!plainly || *plainly > *differs)) {
            cause = " (" + filledText() + ": an answer that depends on uninitialised memory?)";
        }
    }
    checkSameAnswers(x, twoLoads, drive, first, second, cause);
}

}  // namespace simhost::validation
