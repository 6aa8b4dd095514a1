// The recording format: a plug-in's calls as text, one call per line.
//
// Written by the recording DLL inside the simulator and by the replacement
// host's --record; read back by its replay. The first line names the format
// and its version; every call follows on a line of its own, with every field
// of its records, the ones the plug-in does not read included:
//
//   ats-recording 1
//   Load
//   GetPluginVersion -> 131072
//   SetVehicleSpec serviceNotches=8 unread4=0x0 atsNotch=4 unread12=0x0 unread16=0x0
//   Initialize 0
//   SetBrake 8
//   SetBeaconData type=0 signal=0 unread8=0x0 optional=0
//   Elapse time=28800000 speed=35.5 unread0=0x0,0x0 unread16=0x0,0x0,0x0,0x0,0x0,0x0
//       in=panel3:1 -> brake=9 power=0 reverser=1 panel=0,1,... sound=-10000,...
//   Dispose
//
// (the Elapse call is one line). Integers are decimal; words the plug-in does
// not read are hexadecimal; the speed is the shortest decimal that reads back
// as the same float ("nan:7fc00000" keeps a NaN's bits). An Elapse line gives
// the entries of the host's arrays as the plug-in left them; "in=" lists the
// entries as the host handed them in, where they differ from what the plug-in
// left on the frame before (before the first Elapse: zero).
//
// CallWriter formats the lines into a buffer of its own and hands them to a
// sink, a call's line in two pieces: what goes in before the call is made, its
// end once it has returned; it allocates nothing after construction.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "binding/export_list.h"
#include "binding/host_arrays.h"
#include "binding/records.h"

namespace ats::recording {

// The first line names the format and its version: "ats-recording 1", or
// "ats-recording 2 panel=16 sound=8", which gives the entries of the arrays.
inline constexpr std::string_view formatName = "ats-recording";
inline constexpr std::string_view firstLine = "ats-recording 1";
inline constexpr int latestVersion = 2;
// The most entries of each array a recording holds.
inline constexpr int maxEntries = binding::maxHostEntries;

// How a field's value is written: an integer in decimal, a word the plug-in
// does not read (or a list of them) in hexadecimal, the speed as a float.
enum class FieldKind { Integer, Unread, Speed };

// The fields of each record in the order a line lists them, each with its
// name and kind: the one description from which the lines are written and
// read. f(name, member, kind) is called for each; Record may be const.
template <class Record, class F>
requires std::is_same_v<std::remove_const_t<Record>, binding::VehicleSpec>
constexpr void forEachField(Record& r, F&& f) {
    f("serviceNotches", r.serviceNotches, FieldKind::Integer);
    f("unread4", r.notRead4, FieldKind::Unread);
    f("atsNotch", r.atsNotch, FieldKind::Integer);
    f("unread12", r.notRead12, FieldKind::Unread);
    f("unread16", r.notRead16, FieldKind::Unread);
}
template <class Record, class F>
requires std::is_same_v<std::remove_const_t<Record>, binding::BeaconData>
constexpr void forEachField(Record& r, F&& f) {
    f("type", r.type, FieldKind::Integer);
    f("signal", r.signal, FieldKind::Integer);
    f("unread8", r.notRead8, FieldKind::Unread);
    f("optional", r.optional, FieldKind::Integer);
}
template <class Record, class F>
requires std::is_same_v<std::remove_const_t<Record>, binding::VehicleState>
constexpr void forEachField(Record& r, F&& f) {
    f("time", r.time, FieldKind::Integer);
    f("speed", r.speed, FieldKind::Speed);
    f("unread0", r.notRead0, FieldKind::Unread);
    f("unread16", r.notRead16, FieldKind::Unread);
}
template <class Record, class F>
requires std::is_same_v<std::remove_const_t<Record>, binding::Handles>
constexpr void forEachField(Record& r, F&& f) {
    f("brake", r.brake, FieldKind::Integer);
    f("power", r.power, FieldKind::Integer);
    f("reverser", r.reverser, FieldKind::Integer);
}

// How many fields a record's line lists.
template <class Record>
constexpr int fieldCount() {
    Record record{};
    int n = 0;
    forEachField(record, [&](std::string_view, auto&, FieldKind) { ++n; });
    return n;
}

// The longest line a recording holds: an Elapse line with every entry of both
// arrays listed twice.
inline constexpr std::size_t maxLineBytes = 1024 + 2 * maxEntries * 48;

// One line of text in a fixed buffer, longest Elapse line included.
class Line {
  public:
    void clear() { size_ = 0; }
    std::string_view text() const { return {data_, size_}; }

    // The buffer holds the longest line there is; the bounds are checked all
    // the same.
    Line& operator<<(std::string_view s) {
        const std::size_t n = s.size() < sizeof data_ - size_ ? s.size() : sizeof data_ - size_;
        std::memcpy(data_ + size_, s.data(), n);
        size_ += n;
        return *this;
    }
    Line& operator<<(char c) {
        if (size_ < sizeof data_) data_[size_++] = c;
        return *this;
    }
    Line& operator<<(std::int32_t v) {
        size_ = static_cast<std::size_t>(std::to_chars(data_ + size_, end(), v).ptr - data_);
        return *this;
    }
    // A word the plug-in does not read.
    Line& hex(std::uint32_t v) {
        *this << "0x";
        size_ = static_cast<std::size_t>(std::to_chars(data_ + size_, end(), v, 16).ptr - data_);
        return *this;
    }
    Line& hex(std::int32_t v) { return hex(static_cast<std::uint32_t>(v)); }
    Line& speed(float v) {
        if (std::isnan(v)) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, 4);
            *this << "nan:";
            size_ =
                static_cast<std::size_t>(std::to_chars(data_ + size_, end(), bits, 16).ptr - data_);
            return *this;
        }
        size_ = static_cast<std::size_t>(std::to_chars(data_ + size_, end(), v).ptr - data_);
        return *this;
    }

  private:
    char* end() { return data_ + sizeof data_; }

    char data_[maxLineBytes];
    std::size_t size_ = 0;
};

// Writes calls to Sink, which has `void write(std::string_view line)`; each
// line ends with '\n'. The array sizes are clamped to 0 .. maxEntries.
template <class Sink>
class CallWriter {
  public:
    CallWriter(Sink& sink, int panelEntries, int soundEntries, int version = latestVersion)
        : sink_(sink),
          panelEntries_(clamp(panelEntries)),
          soundEntries_(clamp(soundEntries)),
          version_(version == 1 ? 1 : latestVersion) {}

    int panelEntries() const { return panelEntries_; }
    int soundEntries() const { return soundEntries_; }
    // For the recordings to come.
    void setEntries(int panelEntries, int soundEntries) {
        panelEntries_ = clamp(panelEntries);
        soundEntries_ = clamp(soundEntries);
    }
    void setVersion(int version) { version_ = version == 1 ? 1 : latestVersion; }

    // The first line; the arrays of "the frame before", its state and its
    // result start at zero.
    void begin() {
        std::memset(panelBefore_, 0, sizeof panelBefore_);
        std::memset(soundBefore_, 0, sizeof soundBefore_);
        lastState_ = binding::VehicleState{};
        lastHandles_ = binding::Handles{};
        framesWritten_ = 0;
        line_.clear();
        if (version_ == 1) {
            emit(line_ << firstLine);
        } else {
            emit(line_ << formatName << ' ' << std::int32_t{version_} << " panel=" << panelEntries_
                       << " sound=" << soundEntries_);
        }
    }

    // A call's line in two steps, so that a call that never returns is in
    // the recording: what goes in, written before the call is made ...
    void call(binding::Call c) {
        line_.clear();
        open(line_ << binding::callName(c));
    }
    void call(binding::Call c, std::int32_t value) {
        line_.clear();
        open(line_ << binding::callName(c) << ' ' << value);
    }
    template <class Record>
    void call(binding::Call c, const Record& record) {
        line_.clear();
        fields(line_ << binding::callName(c), record);
        open(line_);
    }
    // ... then, once it has returned, the end of its line, with its result
    // where it has one (GetPluginVersion's; Elapse's is elapseOut) ...
    void returned() {
        line_.clear();
        emit(line_);
    }
    void returned(std::int32_t result) {
        line_.clear();
        emit(line_ << " -> " << result);
    }
    // ... or, when an exception left the plug-in, what it raised: the line
    // ends "raised 0xc0000005 (an access violation)", the recording's last.
    void raised(std::uint32_t code, std::string_view what) {
        if (!pending_) return;
        line_.clear();
        line_ << " raised ";
        line_.hex(code) << " (" << what << ')';
        emit(line_);
    }
    // Whether a call's line is open: its call made, not yet returned.
    bool pending() const { return pending_; }

    // Elapse in two halves: what goes in, before the plug-in's call ...
    void elapseIn(const binding::VehicleState& s, const std::int32_t* panel,
                  const std::int32_t* sound) {
        line_.clear();
        if (version_ == 1) {
            fields(line_ << binding::callName(binding::Call::Elapse), s);
        } else {
            // The clock as its step from the frame before (the first frame's
            // whole), the speed, and the unread words where they changed.
            line_ << binding::callName(binding::Call::Elapse);
            if (framesWritten_ == 0) {
                line_ << " time=" << s.time;
            } else {
                const auto step =
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(s.time) -
                                              static_cast<std::uint32_t>(lastState_.time));
                line_ << ' ' << (step >= 0 ? "+" : "") << step;
            }
            line_ << ' ';
            line_.speed(s.speed);
            if (std::memcmp(s.notRead0, lastState_.notRead0, sizeof s.notRead0) != 0)
                put(line_ << " unread0=", s.notRead0, FieldKind::Unread);
            if (std::memcmp(s.notRead16, lastState_.notRead16, sizeof s.notRead16) != 0)
                put(line_ << " unread16=", s.notRead16, FieldKind::Unread);
            lastState_ = s;
            std::memcpy(panelIn_, panel, 4 * static_cast<std::size_t>(panelEntries_));
            std::memcpy(soundIn_, sound, 4 * static_cast<std::size_t>(soundEntries_));
        }
        char sep = ' ';
        const auto changed = [&](const char* array, const std::int32_t* now,
                                 const std::int32_t* before, int n) {
            for (int i = 0; i < n; ++i) {
                if (now[i] == before[i]) continue;
                line_ << sep << (sep == ' ' ? "in=" : "") << array << i << ':' << now[i];
                sep = ',';
            }
        };
        changed("panel", panel, panelBefore_, panelEntries_);
        changed("sound", sound, soundBefore_, soundEntries_);
        open(line_);
    }
    // ... and what the plug-in gave back.
    void elapseOut(const binding::Handles& h, const std::int32_t* panel,
                   const std::int32_t* sound) {
        line_.clear();
        if (version_ == 1) {
            fields(line_ << " ->", h);
            line_ << " panel=";
            for (int i = 0; i < panelEntries_; ++i) line_ << (i ? "," : "") << panel[i];
            line_ << " sound=";
            for (int i = 0; i < soundEntries_; ++i) line_ << (i ? "," : "") << sound[i];
        } else {
            // The handles where they changed, then the entries the plug-in
            // changed in the arrays handed in.
            line_ << " ->";
            forEachField(h, [&](std::string_view name, const std::int32_t& v, FieldKind) {
                const std::int32_t before = &v == &h.brake   ? lastHandles_.brake
                                            : &v == &h.power ? lastHandles_.power
                                                             : lastHandles_.reverser;
                if (v != before) line_ << ' ' << name << '=' << v;
            });
            lastHandles_ = h;
            char sep = ' ';
            const auto changed = [&](const char* array, const std::int32_t* now,
                                     const std::int32_t* in, int n) {
                for (int i = 0; i < n; ++i) {
                    if (now[i] == in[i]) continue;
                    line_ << sep << (sep == ' ' ? "out=" : "") << array << i << ':' << now[i];
                    sep = ',';
                }
            };
            changed("panel", panel, panelIn_, panelEntries_);
            changed("sound", sound, soundIn_, soundEntries_);
        }
        ++framesWritten_;
        std::memcpy(panelBefore_, panel, 4 * static_cast<std::size_t>(panelEntries_));
        std::memcpy(soundBefore_, sound, 4 * static_cast<std::size_t>(soundEntries_));
        emit(line_);
    }

  private:
    // " name=value" for each field of the record.
    template <class Record>
    static void fields(Line& line, const Record& record) {
        forEachField(record, [&](std::string_view name, const auto& value, FieldKind kind) {
            line << ' ' << name << '=';
            put(line, value, kind);
        });
    }
    static void put(Line& line, std::int32_t v, FieldKind kind) {
        if (kind == FieldKind::Unread)
            line.hex(v);
        else
            line << v;
    }
    static void put(Line& line, float v, FieldKind) { line.speed(v); }
    template <std::size_t n>
    static void put(Line& line, const std::int32_t (&words)[n], FieldKind) {
        for (std::size_t i = 0; i < n; ++i) line.hex(words[i]) << (i + 1 < n ? "," : "");
    }

    static int clamp(int n) { return n < 0 ? 0 : n > maxEntries ? maxEntries : n; }
    // Ends a line (the header, or the end of a call's).
    void emit(Line& line) {
        line << '\n';
        sink_.write(line.text());
        pending_ = false;
    }
    // The start of a call's line, without its end.
    void open(Line& line) {
        sink_.write(line.text());
        pending_ = true;
    }

    Sink& sink_;
    int panelEntries_;
    int soundEntries_;
    int version_;
    std::int32_t panelBefore_[maxEntries];  // as the plug-in left them
    std::int32_t soundBefore_[maxEntries];
    std::int32_t panelIn_[maxEntries];  // as handed in this frame (version 2)
    std::int32_t soundIn_[maxEntries];
    binding::VehicleState lastState_{};
    binding::Handles lastHandles_{};
    std::int64_t framesWritten_ = 0;
    bool pending_ = false;
    Line line_;
};

}  // namespace ats::recording
