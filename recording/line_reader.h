// A recording's line as it is read: what a call's line holds once read
// (RecordedCall), and LineReader, which splits a line into its fields and
// reads each value, refusing any text but the one the writer writes
// (recording/line.h). A fault is a FormatError naming the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "recording/format.h"

namespace ats::recording {

// A recording that cannot be read: its line (from 1, the first line's) and
// what is wrong there.
class FormatError : public std::runtime_error {
  public:
    FormatError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
    int line() const { return line_; }

  private:
    int line_;
};

// One recorded call.
struct RecordedCall {
    binding::Call call = binding::Call::Load;
    int line = 0;
    std::string text;
    std::int32_t value = 0;  // the argument of a one-integer call; GetPluginVersion's result
    binding::VehicleSpec spec{};
    binding::BeaconData beacon{};
    binding::VehicleState state{};
    // Entries handed in that differ from the frame before: the index counts
    // the panel's entries first, then the sound's.
    std::vector<std::pair<int, std::int32_t>> in;
    binding::Handles result{};
    std::vector<std::int32_t> panel;
    std::vector<std::int32_t> sound;
};

// A call that an exception ended, which the recorder writes as the last line
// when one leaves the plug-in: the line, the call, the exception's code and
// what it is; line 0 when there is none.
struct RaisedCall {
    int line = 0;
    binding::Call call = binding::Call::Load;
    std::uint32_t code = 0;
    std::string what;
};

// The values of the line numbered `line`; each fault is a FormatError there.
class LineReader {
  public:
    int line = 0;

    [[noreturn]] void fail(const std::string& what) const { throw FormatError(line, what); }

    // Text from the file, for a message: its first 100 bytes, those that are
    // not printable ASCII shown as \xNN.
    static std::string shown(std::string_view s);

    // The line's tokens, split at single spaces.
    std::vector<std::string_view> tokens(std::string_view s) const;
    // The call a line's first token names.
    binding::Call call(std::string_view name) const;
    // That the line has exactly n tokens.
    void count(const std::vector<std::string_view>& t, std::size_t n) const;
    // Whether token i is "key=...".
    static bool given(const std::vector<std::string_view>& t, std::size_t i, std::string_view key);
    // "key=value": the value.
    std::string_view field(const std::vector<std::string_view>& t, std::size_t i,
                           std::string_view key) const;
    // A comma-separated list's items.
    static std::vector<std::string_view> list(std::string_view s);

    std::int32_t integer(std::string_view s, std::string_view what) const;
    std::int32_t word(std::string_view s, std::string_view what) const;
    float speed(std::string_view s) const;
    void words(std::string_view s, std::int32_t* out, std::size_t n, std::string_view what) const;
    // A count of entries in a first line.
    int entries(std::string_view s, std::string_view what) const;
    // "panelN:VALUE,...,soundN:VALUE": the entries, indexed with the panel's
    // first, in rising order.
    std::vector<std::pair<int, std::int32_t>> entryList(std::string_view s, std::string_view what,
                                                        int panelEntries, int soundEntries) const;

    // The record's fields from the tokens from `first` on, by the record's
    // field list.
    template <class Record>
    void record(const std::vector<std::string_view>& t, std::size_t first, Record& r) const {
        std::size_t i = first;
        forEachField(r, [&](std::string_view name, auto& value, FieldKind kind) {
            read(field(t, i++, name), name, value, kind);
        });
    }
    void read(std::string_view s, std::string_view name, std::int32_t& value,
              FieldKind kind) const {
        value = kind == FieldKind::Unread ? word(s, name) : integer(s, name);
    }
    void read(std::string_view s, std::string_view, float& value, FieldKind) const {
        value = speed(s);
    }
    template <std::size_t n>
    void read(std::string_view s, std::string_view name, std::int32_t (&value)[n],
              FieldKind) const {
        words(s, value, n, name);
    }
};

}  // namespace ats::recording
