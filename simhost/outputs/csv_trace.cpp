// The CSV trace: one row per frame under named columns.
#include <cstdio>

#include "simhost/outputs/report.h"

namespace simhost {

using ats::cab::panelByIndex;
using ats::cab::soundByIndex;

CsvTrace::CsvTrace(std::ostream& out) : out_(out) {
    out_ << "clock_ms,position_m,speed_kmh,brake,power,reverser";
    for (const ats::cab::SlotInfo* slot : panelByIndex) {
        out_ << ",panel" << slot->index << '_' << slot->column;
    }
    for (std::size_t i = 0; i < soundByIndex.size(); ++i) {
        out_ << ",sound" << i;
        if (soundByIndex[i]) out_ << '_' << soundByIndex[i]->column;
    }
    out_ << '\n';
}

void CsvTrace::onFrame(const FrameRecord& f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d,%.3f,%.3f", f.clock, f.position, f.speed);
    out_ << buf << ',' << f.handles.brake << ',' << f.handles.power << ',' << f.handles.reverser;
    for (std::int32_t v : f.panel) out_ << ',' << v;
    for (std::int32_t v : f.sound) out_ << ',' << v;
    out_ << '\n';
}

}  // namespace simhost
