// Version 1 of the recording format (recording/format.h), which the recorder
// still writes when told (format = 1) and replay still reads: the first line
// is "ats-recording 1", and every Elapse line is whole,
//
//   Elapse time=T speed=S unread0=W,W unread16=W,W,W,W,W,W [in=ENTRIES]
//       -> brake=B power=P reverser=R panel=V,V,... sound=V,V,...
//
// (one line): the vehicle's state field by field, the entries the host handed
// in where they differ from what the plug-in left on the frame before (before
// the first Elapse: 0), the plug-in's result, and every entry of both arrays
// as the plug-in left them. Its writer here allocates nothing; its reader is
// in version1.cpp.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "recording/line.h"
#include "recording/line_reader.h"

namespace ats::recording::version1 {

inline constexpr int number = 1;
inline constexpr std::string_view firstLine = "ats-recording 1";

// The writer's Elapse line. `before` are the arrays as the plug-in left them
// on the frame before.
struct ElapseWriter {
    static void header(Line& line) { line << firstLine; }

    static void in(Line& line, const binding::VehicleState& s, const std::int32_t* panel,
                   const std::int32_t* sound, const std::int32_t* panelBefore,
                   const std::int32_t* soundBefore, int panelEntries, int soundEntries) {
        line << binding::callName(binding::Call::Elapse);
        line.fields(s);
        line.changedEntries(token::in, panel, panelBefore, panelEntries, sound, soundBefore,
                            soundEntries);
    }

    static void out(Line& line, const binding::Handles& h, const std::int32_t* panel,
                    const std::int32_t* sound, int panelEntries, int soundEntries) {
        (line << ' ' << token::results).fields(h);
        const auto all = [&](std::string_view key, const std::int32_t* entries, int n) {
            line << ' ' << key << token::assign;
            for (int i = 0; i < n; ++i) {
                if (i) line << token::listed;
                line << entries[i];
            }
        };
        all(token::panel, panel, panelEntries);
        all(token::sound, sound, soundEntries);
    }
};

// The reader's Elapse line: every field of the call from its tokens.
void readElapse(const LineReader& r, const std::vector<std::string_view>& t, RecordedCall& c);

}  // namespace ats::recording::version1
