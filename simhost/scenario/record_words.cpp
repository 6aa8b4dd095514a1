// The record words' and the run's sources' tables (record_words.h).
#include "simhost/scenario/record_words.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace simhost {

namespace {

std::uint32_t intBits(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}

const WordSource sources[] = {
    {"position", [](const FrameSources& f) { return floatBits(f.position); },
     [](const FrameSources& f) { return f.position; }},
    {"speed", [](const FrameSources& f) { return floatBits(f.speed); }, nullptr},
    {"time", [](const FrameSources& f) { return intBits(f.clock); }, nullptr},
    {"brake", [](const FrameSources& f) { return intBits(f.last.brake); }, nullptr},
    {"power", [](const FrameSources& f) { return intBits(f.last.power); }, nullptr},
    {"reverser", [](const FrameSources& f) { return intBits(f.last.reverser); }, nullptr},
};

// The words over a record's bytes, each where it says.
template <class Record>
void put(Record& record, const std::vector<RecordWord>& words, const FrameSources* now) {
    static_assert(sizeof(Record) % 4 == 0);
    // The words are laid over a byte copy, so bytes that no word covers keep what the record held.
    unsigned char bytes[sizeof(Record)];
    std::memcpy(bytes, &record, sizeof bytes);
    for (const RecordWord& w : words) {
        // A negative offset turns into a huge unsigned one and is skipped by the bound below. In a
        // 16-byte record the last offset for a 4-byte word is 12, for an 8-byte one 8.
        const auto at = static_cast<std::size_t>(w.offset);
        // Never, for words that fit (wordsFit).
        if (at > sizeof bytes - static_cast<std::size_t>(w.width()) || (w.source && !now)) {
            continue;
        }
        // Width 8 implies a source with a wide form, and the check above has made sure that now is
        // set.
        if (w.width() == 8) {
            const double wide = w.source->wide(*now);
            std::memcpy(bytes + at, &wide, 8);
            continue;
        }
        const std::uint32_t bits = w.source ? w.source->word(*now) : w.bits;
        std::memcpy(bytes + at, &bits, 4);
    }
    std::memcpy(&record, bytes, sizeof bytes);
}

}  // namespace

std::span<const WordSource> wordSources() {
    return sources;
}

std::string wordSourceList() {
    std::string list;
    for (const WordSource& s : sources) list += (list.empty() ? "" : ", ") + std::string(s.name);
    return list;
}

const WordSource* wordSource(std::string_view name) {
    for (const WordSource& s : sources) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

// Copies the bit pattern, not the number: 1.0f gives 0x3F800000.
std::uint32_t floatBits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The range is tested before the cast, since narrowing an out-of-range double is undefined: 1e39
// becomes infinity. A NaN leaves f at its initial quiet NaN, whatever its sign or payload.
std::uint32_t floatBits(double value) {
    constexpr double top = std::numeric_limits<float>::max();
    float f = std::numeric_limits<float>::quiet_NaN();
    if (std::isnan(value)) {
        // As it is.
    } else if (value > top) {
        f = std::numeric_limits<float>::infinity();
    } else if (value < -top) {
        f = -std::numeric_limits<float>::infinity();
    } else {
        f = static_cast<float>(value);
    }
    return floatBits(f);
}

// A wide source at 0 moves free to 8, so a next word at 4 fails and one at 8 passes. Starting free
// at 0 also rejects negative offsets, and an empty list fits.
bool wordsFit(const std::vector<RecordWord>& words, std::size_t recordBytes, bool sources) {
    std::int64_t free = 0;  // the first byte no word before covers
    for (const RecordWord& w : words) {
        if (w.offset < free || w.offset % 4 != 0) return false;
        // Summed in 64 bits, so an offset near the int32 limit can't overflow.
        free = std::int64_t{w.offset} + w.width();
        if (free > static_cast<std::int64_t>(recordBytes)) return false;
        if (w.source && !sources) return false;
    }
    return true;
}

// There are no run sources here, so put skips a word that follows one and only fixed values take
// effect.
VehicleSpec specWith(std::int32_t serviceNotches, std::int32_t atsNotch,
                     const std::vector<RecordWord>& words) {
    VehicleSpec spec{serviceNotches, 0, atsNotch, 0, 0};
    put(spec, words, nullptr);
    return spec;
}

VehicleState stateWith(const FrameSources& now, const std::vector<RecordWord>& words) {
    VehicleState state{};
    const std::uint32_t speed = floatBits(now.speed);
    std::memcpy(&state.speed, &speed, 4);
    state.time = now.clock;
    // Done last, so that a scenario's word at 8 or 12 replaces the speed or clock set above.
    if (!words.empty()) put(state, words, &now);
    return state;
}

}  // namespace simhost
