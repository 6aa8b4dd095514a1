// Version 2 of the recording format (recording/format.h), the one written
// unless told otherwise. The first line gives the entries of each array
// ("ats-recording 2 panel=16 sound=8"), and an Elapse line says what changed
// since the frame before, so that a steady frame is one short line:
//
//   Elapse time=28800000 72 -> reverser=1 out=panel0:1,sound0:-10000
//   Elapse +16 71.98765 in=panel12:1 -> out=sound7:2
//
// the clock (the first frame's as "time=T", then its step from the frame
// before, "+N" or "-N", wrapping round as the 32-bit clock does), the speed,
// "unread0=" and "unread16=" only when those words changed (they start at
// zero), "in=" the entries the host handed in where they differ from what the
// plug-in left on the frame before (before the first Elapse: 0); after "->"
// the plug-in's brake=, power= and reverser= where they differ from its result
// on the frame before (at first: 0), and "out=" the entries it changed in the
// arrays handed in. Its writer here allocates nothing; its reader, which
// rebuilds each call whole from the frame before, is in version2.cpp.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "recording/line.h"
#include "recording/line_reader.h"

namespace ats::recording::version2 {

inline constexpr int number = 2;

// The writer's Elapse line, and the frame before that it compares with.
class ElapseWriter {
  public:
    static void header(Line& line, int panelEntries, int soundEntries) {
        line << formatName << ' ' << std::int32_t{number} << ' ' << token::panel << token::assign
             << std::int32_t{panelEntries} << ' ' << token::sound << token::assign
             << std::int32_t{soundEntries};
    }

    // The first frame's state and result are compared with zeros.
    void begin() {
        lastState_ = binding::VehicleState{};
        lastHandles_ = binding::Handles{};
        framesWritten_ = 0;
    }

    // `before` are the arrays as the plug-in left them on the frame before.
    void in(Line& line, const binding::VehicleState& s, const std::int32_t* panel,
            const std::int32_t* sound, const std::int32_t* panelBefore,
            const std::int32_t* soundBefore, int panelEntries, int soundEntries) {
        line << binding::callName(binding::Call::Elapse) << ' ';
        if (framesWritten_ == 0) {
            line << token::time << token::assign << s.time;
        } else {
            const std::int32_t step = binding::wrappingSub(s.time, lastState_.time);
            if (step >= 0) line << token::stepForward;
            line << step;
        }
        line << ' ';
        line.speed(s.speed);
        if (std::memcmp(s.notRead0, lastState_.notRead0, sizeof s.notRead0) != 0)
            (line << ' ').field("unread0", s.notRead0, FieldKind::Unread);
        if (std::memcmp(s.notRead16, lastState_.notRead16, sizeof s.notRead16) != 0)
            (line << ' ').field("unread16", s.notRead16, FieldKind::Unread);
        lastState_ = s;
        std::memcpy(panelIn_, panel, 4 * static_cast<std::size_t>(panelEntries));
        std::memcpy(soundIn_, sound, 4 * static_cast<std::size_t>(soundEntries));
        line.changedEntries(token::in, panel, panelBefore, panelEntries, sound, soundBefore,
                            soundEntries);
    }

    void out(Line& line, const binding::Handles& h, const std::int32_t* panel,
             const std::int32_t* sound, int panelEntries, int soundEntries) {
        line << ' ' << token::results;
        const binding::Handles before = lastHandles_;
        forEachField(h, [&](std::string_view name, const std::int32_t& v, FieldKind kind) {
            const std::int32_t was = &v == &h.brake   ? before.brake
                                     : &v == &h.power ? before.power
                                                      : before.reverser;
            if (v != was) (line << ' ').field(name, v, kind);
        });
        lastHandles_ = h;
        line.changedEntries(token::out, panel, panelIn_, panelEntries, sound, soundIn_,
                            soundEntries);
        ++framesWritten_;
    }

  private:
    std::int32_t panelIn_[maxEntries];  // as handed in this frame
    std::int32_t soundIn_[maxEntries];
    binding::VehicleState lastState_{};
    binding::Handles lastHandles_{};
    std::int64_t framesWritten_ = 0;
};

// The reader's Elapse line, and the frame before that it rebuilds each call
// from.
class ElapseReader {
  public:
    // The rest of the first line after the version: " panel=N sound=N".
    void header(const LineReader& r, const std::vector<std::string_view>& t);
    int panelEntries() const { return panelEntries_; }
    int soundEntries() const { return soundEntries_; }

    void read(const LineReader& r, const std::vector<std::string_view>& t, RecordedCall& c);

  private:
    int panelEntries_ = 0;
    int soundEntries_ = 0;
    std::int64_t frames_ = 0;
    binding::VehicleState state_{};
    binding::Handles handles_{};
    std::vector<std::int32_t> outPanel_;
    std::vector<std::int32_t> outSound_;
};

}  // namespace ats::recording::version2
