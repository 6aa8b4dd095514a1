// The SVG chart: speed and brake over time, a row per lamp and sound, marks
// for the beacons and the driver's actions.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ground/sound_command.h"
#include "simhost/outputs/report.h"
#include "simhost/text/format.h"

namespace simhost {

namespace {

using ats::cab::panelByIndex;
using ats::cab::Shows;
using ats::cab::soundByIndex;

// Lamps in their own colours; sounds by the unit that drives them.
const char* rowColour(const SvgPlot::Row& row) {
    if (row.lamp) {
        static const char* const lamps[] = {"#27ae60", "#f39c12", "#2980b9", "#c0392b"};
        const auto i = static_cast<std::size_t>(row.slot->index);
        return i < std::size(lamps) ? lamps[i] : "#555";
    }
    switch (row.slot->index) {
        case 0:
            return "#c0392b";
        case 1:
            return "#f39c12";
        case 2:
        case 3:
            return "#16a085";
        default:
            return "#8e44ad";
    }
}

}  // namespace

SvgPlot::SvgPlot(const Scenario& scenario) : scenario_(scenario) {
    for (const ats::cab::SlotInfo* slot : panelByIndex) {
        if (slot->shows == Shows::Lamp) rows_.push_back(Row{slot, true});
    }
    for (const ats::cab::SlotInfo* slot : soundByIndex) {
        if (slot) rows_.push_back(Row{slot, false});
    }
}

void SvgPlot::onEvent(const FrameRecord& at, const Event& event) {
    marks_.push_back(Mark{at.time, event.beacon != nullptr, describeEvent(event)});
}

void SvgPlot::onFrame(const FrameRecord& f) {
    Sample s{f.time, f.position, f.speed, f.handles.brake, {}};
    s.rows.reserve(rows_.size());
    for (const Row& row : rows_) {
        const auto i = static_cast<std::size_t>(row.slot->index);
        s.rows.push_back(row.lamp ? f.panel[i] : f.sound[i]);
    }
    // Keep a sample where something steps, and otherwise every 100 ms.
    if (!samples_.empty()) {
        const Sample& b = samples_.back();
        const bool steps = b.brake != s.brake || b.rows != s.rows;
        if (!steps && f.time - b.time < 100) return;
    }
    samples_.push_back(std::move(s));
}

void SvgPlot::write(std::ostream& out) const {
    if (samples_.empty()) return;
    // Room on the left for the longest row name, on the right for the brake
    // axis up to "9 emergency", so that no label is cut at an edge.
    std::size_t longest = 0;
    for (const Row& row : rows_) longest = std::max(longest, std::string(row.slot->name).size());
    const double width = 1200, right = 100;
    const double left = std::max(130.0, 16.0 + 7.0 * static_cast<double>(longest));
    const double plotW = width - left - right;
    const double speedTop = 70, speedH = 240;
    const double rowsTop = speedTop + speedH + 50, rowH = 18;
    const int rows = static_cast<int>(rows_.size());
    const double height = rowsTop + rows * rowH + 50;
    const std::int64_t t0 = samples_.front().time;
    const double span = std::max(1.0, static_cast<double>(samples_.back().time - t0));
    double vmax = 10;
    for (const Sample& s : samples_) vmax = std::max(vmax, std::fabs(s.speed));
    vmax = std::ceil(vmax / 20.0) * 20.0;
    double vmin = 0;
    for (const Sample& s : samples_) vmin = std::min(vmin, s.speed);
    vmin = std::floor(vmin / 10.0) * 10.0;
    const double emergency = scenario_.vehicle.emergencyNotch();
    auto x = [&](std::int64_t time) {
        return left + static_cast<double>(time - t0) / span * plotW;
    };
    auto ySpeed = [&](double v) { return speedTop + (vmax - v) / (vmax - vmin) * speedH; };
    auto yBrake = [&](double n) { return speedTop + speedH - n / emergency * speedH; };

    char buf[256];
    out << "<svg xmlns='http://www.w3.org/2000/svg' width='" << width << "' height='" << height
        << "' font-family='sans-serif' font-size='12'>\n"
        << "<rect width='100%' height='100%' fill='white'/>\n";
    out << "<text x='" << left << "' y='24' font-size='16' font-weight='bold'>"
        << xmlEscape(scenario_.title) << "</text>\n";
    out << "<text x='" << left
        << "' y='44' fill='#555'>speed (blue, km/h, left) and brake "
           "output (red, notch, right) against time (below) and position (above)</text>\n";
    out << "<rect x='" << left << "' y='" << speedTop << "' width='" << plotW << "' height='"
        << speedH << "' fill='none' stroke='#999'/>\n";
    // Time ticks below the rows, position ticks above the speed chart.
    const double step = std::max(1.0, std::pow(10.0, std::floor(std::log10(span / 1000.0))));
    const double tickS = span / 1000.0 / step > 5 ? step * 2 : step;
    for (double t = 0; t <= span / 1000.0 + 1e-9; t += tickS) {
        const std::int64_t time = t0 + static_cast<std::int64_t>(t * 1000);
        const double px = x(time);
        auto near = std::lower_bound(samples_.begin(), samples_.end(), time,
                                     [](const Sample& s, std::int64_t c) { return s.time < c; });
        if (near == samples_.end()) --near;
        std::snprintf(buf, sizeof buf,
                      "<line x1='%.1f' x2='%.1f' y1='%.1f' y2='%.1f' stroke='#eee'/>\n", px, px,
                      speedTop, rowsTop + rows * rowH);
        out << buf;
        std::snprintf(buf, sizeof buf, "<text x='%.1f' y='%.1f' text-anchor='middle'>%s</text>\n",
                      px, rowsTop + rows * rowH + 16,
                      formatClock(time).substr(0, formatClock(time).size() - 4).c_str());
        out << buf;
        std::snprintf(buf, sizeof buf,
                      "<text x='%.1f' y='%.1f' text-anchor='middle' fill='#555'>%.0f m</text>\n",
                      px, speedTop - 6, near->position);
        out << buf;
    }
    for (double v = vmin; v <= vmax + 1e-9; v += (vmax - vmin) / 4) {
        std::snprintf(buf, sizeof buf,
                      "<text x='%.1f' y='%.1f' text-anchor='end' fill='#1f5fbf'>%.0f</text>\n",
                      left - 6, ySpeed(v) + 4, v);
        out << buf;
    }
    // The brake axis: a few notches, and always the emergency notch, by name.
    const int emergencyNotch = static_cast<int>(emergency);
    const int notchStep = std::max(1, emergencyNotch / 4);
    for (int n = 0; n <= emergencyNotch; n += notchStep) {
        if (n == emergencyNotch || emergencyNotch - n < notchStep / 2 + 1) continue;
        std::snprintf(buf, sizeof buf, "<text x='%.1f' y='%.1f' fill='#c0392b'>%d</text>\n",
                      left + plotW + 6, yBrake(n) + 4, n);
        out << buf;
    }
    std::snprintf(
        buf, sizeof buf,
        "<text x='%.1f' y='%.1f' fill='#c0392b' data-notch='emergency'>%d emergency</text>\n",
        left + plotW + 6, yBrake(emergencyNotch) + 4, emergencyNotch);
    out << buf;
    // Beacons and driver actions as dashed lines.
    for (const Mark& m : marks_) {
        std::snprintf(buf, sizeof buf,
                      "<line x1='%.1f' x2='%.1f' y1='%.1f' y2='%.1f' stroke='%s' "
                      "stroke-dasharray='3,3' data-mark='%s' data-time='%lld'><title>",
                      x(m.time), x(m.time), speedTop, speedTop + speedH,
                      m.beacon ? "#8e44ad" : "#7f8c8d", m.beacon ? "beacon" : "action",
                      static_cast<long long>(m.time));
        out << buf << formatClock(m.time) << ' ' << xmlEscape(m.label) << "</title></line>\n";
    }
    out << "<polyline fill='none' stroke='#1f5fbf' stroke-width='1.5' points='";
    for (const Sample& s : samples_) {
        std::snprintf(buf, sizeof buf, "%.1f,%.1f ", x(s.time), ySpeed(s.speed));
        out << buf;
    }
    out << "'/>\n<polyline fill='none' stroke='#c0392b' stroke-width='1.5' points='";
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        const Sample& s = samples_[i];
        if (i > 0) {
            std::snprintf(buf, sizeof buf, "%.1f,%.1f ", x(s.time), yBrake(samples_[i - 1].brake));
            out << buf;
        }
        std::snprintf(buf, sizeof buf, "%.1f,%.1f ", x(s.time), yBrake(s.brake));
        out << buf;
    }
    out << "'/>\n";

    // One row per lamp and sound: lit or sounding spans as bars.
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const Row& row = rows_[r];
        const double y = rowsTop + static_cast<double>(r) * rowH;
        out << "<g data-row='" << xmlEscape(row.slot->name) << "'>\n";
        out << "<text x='" << left - 6 << "' y='" << y + 13 << "' text-anchor='end'>"
            << xmlEscape(row.slot->name) << "</text>\n";
        std::snprintf(buf, sizeof buf,
                      "<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='#f7f7f7'/>\n", left,
                      y + 2, plotW, rowH - 4);
        out << buf;
        auto value = [&](const Sample& s) { return s.rows[r]; };
        // Runs of one value become one bar.
        std::size_t runStart = 0;
        for (std::size_t i = 1; i <= samples_.size(); ++i) {
            if (i < samples_.size() && value(samples_[i]) == value(samples_[runStart])) continue;
            const std::int32_t v = value(samples_[runStart]);
            const std::int64_t endTime = samples_[std::min(i, samples_.size() - 1)].time;
            const double x0 = x(samples_[runStart].time);
            double w = x(endTime) - x0;
            double opacity = 1.0;
            const char* shows = "lit";
            bool draw = true;
            if (row.lamp) {
                draw = v == 1;
            } else if (v == ats::SoundLoopQuiet) {
                opacity = 0.4;
                shows = "quiet";
            } else if (v == ats::SoundPlayOnce) {
                w = 3;
                shows = "once";
            } else {
                draw = v == ats::SoundLoop;
                shows = "loop";
            }
            const std::int64_t from = samples_[runStart].time;
            runStart = i;
            if (!draw) continue;
            std::snprintf(buf, sizeof buf,
                          "<rect x='%.1f' y='%.1f' width='%.2f' height='%.1f' fill='%s' "
                          "fill-opacity='%.1f' data-shows='%s' data-from='%lld'/>\n",
                          x0, y + 2, std::max(w, 0.5), rowH - 4, rowColour(row), opacity, shows,
                          static_cast<long long>(from));
            out << buf;
        }
        out << "</g>\n";
    }
    out << "<text x='" << left << "' y='" << height - 10
        << "' fill='#555'>bars: lamp lit, sound looping (pale: quiet), thin mark: played once; "
           "dashed lines: beacons (purple) and driver actions (grey), hover for details</text>\n";
    out << "</svg>\n";
}

}  // namespace simhost
