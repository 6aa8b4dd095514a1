// The words of the records the host hands a plug-in that a scenario sets
// ([spec] and [state]), and the run's sources a word of the state may follow
// frame by frame: one row each, from the name in the file to the word it
// gives. A new source is a new row.
//
// Without any, the host hands SetVehicleSpec the service notches at 0 and the
// ATS notch at 8, and each Elapse the speed at 8 and the clock at 12, every
// other word 0; a scenario's words are put over those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "simhost/port/plugin_port.h"

namespace simhost {

// What the run knows on a frame, for the sources.
struct FrameSources {
    double position = 0.0;  // m, the train's front
    double speed = 0.0;     // km/h
    std::int32_t clock = 0;
    HandleOutputs last;  // the handle outputs of the frame before
};

struct WordSource {
    const char* name;  // in [state] words
    // The word at any offset.
    std::uint32_t (*word)(const FrameSources&);
    // When not null, at offset 0 the source is this double over bytes 0 to 7.
    double (*wide)(const FrameSources&);
};

std::span<const WordSource> wordSources();
// "position", "speed", ...: the names a scenario file may use.
std::string wordSourceList();
const WordSource* wordSource(std::string_view name);

// One word of a record that a scenario sets: a value given in the file, or
// a source of the run.
struct RecordWord {
    std::int32_t offset = 0;             // bytes from the record's start, a multiple of 4
    const WordSource* source = nullptr;  // null: the value below
    std::uint32_t bits = 0;              // the value: an int32, or a float32's bits
    int line = 0;

    // The bytes it covers: 8 for a wide source at 0, else 4.
    std::int32_t width() const { return source && source->wide && offset == 0 ? 8 : 4; }

    static RecordWord value(std::int32_t offset, std::uint32_t bits) {
        return RecordWord{offset, nullptr, bits, 0};
    }
    // A source, a row of wordSources().
    static RecordWord following(std::int32_t offset, const WordSource* source) {
        return RecordWord{offset, source, 0, 0};
    }

    bool operator==(const RecordWord&) const = default;
};

// The float nearest a double, as a word: beyond the float's range an
// infinity of its sign, a NaN as a NaN (never the undefined conversion).
std::uint32_t floatBits(double value);
std::uint32_t floatBits(float value);

// Whether words fit a record of this many bytes: each inside it at a multiple
// of 4, in the order of their offsets, none over another, and sources only
// where they may be.
bool wordsFit(const std::vector<RecordWord>& words, std::size_t recordBytes, bool sources);

// The records as the run hands them over: the host's own words, and the
// scenario's put over them.
VehicleSpec specWith(std::int32_t serviceNotches, std::int32_t atsNotch,
                     const std::vector<RecordWord>& words);
VehicleState stateWith(const FrameSources& now, const std::vector<RecordWord>& words);

}  // namespace simhost
