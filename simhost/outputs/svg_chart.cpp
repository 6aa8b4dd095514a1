// The SVG chart: speed and brake over time, a row per lamp and sound, marks
// for the beacons, the driver's actions and the failed expectations.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "binding/interface/plugin_interface.h"
#include "simhost/outputs/report.h"
#include "simhost/outputs/wording.h"
#include "simhost/text/format.h"
#include "simhost/text/utf8.h"

namespace simhost {

namespace {

// Lamps and sounds each in colours of their own, in the order of their rows.
const char* const lampColours[] = {"#27ae60", "#f39c12", "#2980b9", "#c0392b", "#555"};
const char* const soundColours[] = {"#c0392b", "#f39c12", "#16a085", "#8e44ad", "#2c3e50"};
// A failed expectation's, as on the cab page (cab.css).
const char* const failureColour = "#a0106a";

}  // namespace

SvgPlot::SvgPlot(const Scenario& scenario) : scenario_(scenario) {
    for (const CabSlot& slot : scenario.cab.panel) {
        if (slot.kind == SlotKind::Lamp) addRow(true, slot.index, &slot);
    }
    for (const CabSlot& slot : scenario.cab.sound) addRow(false, slot.index, &slot);
}

void SvgPlot::addRow(bool panel, int index, const CabSlot* slot) {
    std::size_t same = 0;
    for (const Row& row : rows_) same += row.panel == panel;
    const std::string colour = slot != nullptr && !slot->colour.empty() ? slot->colour
                               : panel ? lampColours[same % std::size(lampColours)]
                                       : soundColours[same % std::size(soundColours)];
    rows_.push_back(Row{panel, index,
                        slot != nullptr ? slot->name : entryName(scenario_.cab, panel, index), slot,
                        colour});
}

void SvgPlot::onEvent(const FrameRecord& at, const Event& event) {
    marks_.push_back(Mark{at.time, event.beacon != nullptr, describeEvent(event)});
}

void SvgPlot::onFailure(const FrameRecord& at, const Failure& failure) {
    failures_.push_back(
        Mark{at.time, false, describeFailure(failure, slashedPath(scenario_.file), scenario_.cab)});
}

void SvgPlot::onFrame(const FrameRecord& f) {
    // Without a description, a row for each entry from its first change.
    if (scenario_.cab.neutral) {
        for (const bool panel : {true, false}) {
            const std::vector<std::int32_t>& values = panel ? f.panel : f.sound;
            std::vector<bool>& seen = panel ? seenPanel_ : seenSound_;
            seen.resize(values.size(), false);
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (values[i] == 0 || seen[i]) continue;
                seen[i] = true;
                addRow(panel, static_cast<int>(i), nullptr);
            }
        }
    }
    Sample s{f.time, f.position, f.speed, f.handles.brake, {}};
    s.rows.reserve(rows_.size());
    for (const Row& row : rows_) {
        const std::vector<std::int32_t>& values = row.panel ? f.panel : f.sound;
        const auto i = static_cast<std::size_t>(row.index);
        s.rows.push_back(i < values.size() ? values[i] : 0);
    }
    // Keep a sample where something steps, and otherwise every 100 ms.
    if (!samples_.empty()) {
        const Sample& b = samples_.back();
        const bool steps = b.brake != s.brake || b.rows != s.rows;
        if (!steps && f.time - b.time < 100) return;
    }
    samples_.push_back(std::move(s));
}

// Where everything goes: the speed chart on top, the brake on its right
// scale, a row per lamp and sound under it, time across.
struct SvgPlot::Layout {
    Layout(const std::vector<Row>& rowList, const std::vector<Sample>& samples,
           const Vehicle& vehicle, std::size_t failures) {
        // Room on the left for the longest row name, on the right for the
        // brake axis up to "9 emergency", so that no label is cut at an edge.
        std::size_t longest = 0;
        for (const Row& row : rowList) longest = std::max(longest, row.name.size());
        left = std::max(130.0, 16.0 + 7.0 * static_cast<double>(longest));
        plotW = width - left - right;
        rows = static_cast<int>(rowList.size());
        // A line under the key for each failure.
        height = rowsTop + rows * rowH + 50 + failureH * static_cast<double>(failures);
        t0 = samples.front().time;
        span = std::max(1.0, static_cast<double>(samples.back().time - t0));
        for (const Sample& s : samples) vmax = std::max(vmax, std::fabs(s.speed));
        vmax = std::ceil(vmax / 20.0) * 20.0;
        for (const Sample& s : samples) vmin = std::min(vmin, s.speed);
        vmin = std::floor(vmin / 10.0) * 10.0;
        emergency = vehicle.emergencyNotch();
    }

    double x(std::int64_t time) const {
        return left + static_cast<double>(time - t0) / span * plotW;
    }
    double ySpeed(double v) const { return speedTop + (vmax - v) / (vmax - vmin) * speedH; }
    double yBrake(double n) const { return speedTop + speedH - n / emergency * speedH; }
    double rowY(std::size_t r) const { return rowsTop + static_cast<double>(r) * rowH; }
    double rowsBottom() const { return rowsTop + rows * rowH; }

    static constexpr double width = 1200, right = 100;
    static constexpr double speedTop = 70, speedH = 240;
    static constexpr double rowsTop = speedTop + speedH + 50, rowH = 18, failureH = 16;
    double left = 0, plotW = 0;
    int rows = 0;
    double height = 0;
    std::int64_t t0 = 0;         // ms, at the left edge
    double span = 1;             // ms across
    double vmax = 10, vmin = 0;  // km/h, the speed scale
    double emergency = 0;        // the brake scale's top notch
};

void SvgPlot::write(std::ostream& out) const {
    if (samples_.empty()) return;
    const Layout l(rows_, samples_, scenario_.vehicle, failures_.size());
    writeHeading(out, l);
    writeTimeTicks(out, l);
    writeSpeedScale(out, l);
    writeBrakeScale(out, l);
    writeMarks(out, l);
    writeCurves(out, l);
    for (std::size_t r = 0; r < rows_.size(); ++r) writeRow(out, l, r);
    const double keyY = l.rowsBottom() + 40;
    out << "<text x='" << l.left << "' y='" << keyY
        << "' fill='#555'>bars: lamp lit, sound looping (pale: quiet), thin mark: played once; "
           "dashed lines: beacons (purple) and driver actions (grey)"
        << (failures_.empty() ? "" : ", failed expectations (solid, crimson)")
        << ", hover for details</text>\n";
    writeFailures(out, l, keyY);
    out << "</svg>\n";
}

// The document, its title and the speed chart's frame.
void SvgPlot::writeHeading(std::ostream& out, const Layout& l) const {
    out << "<svg xmlns='http://www.w3.org/2000/svg' width='" << l.width << "' height='" << l.height
        << "' font-family='sans-serif' font-size='12'>\n"
        << "<rect width='100%' height='100%' fill='white'/>\n";
    out << "<text x='" << l.left << "' y='24' font-size='16' font-weight='bold'>"
        << xmlEscape(scenario_.title) << "</text>\n";
    out << "<text x='" << l.left
        << "' y='44' fill='#555'>speed (blue, km/h, left) and brake "
           "output (red, notch, right) against time (below) and position (above)</text>\n";
    out << "<rect x='" << l.left << "' y='" << l.speedTop << "' width='" << l.plotW << "' height='"
        << l.speedH << "' fill='none' stroke='#999'/>\n";
}

// Time ticks below the rows, position ticks above the speed chart.
void SvgPlot::writeTimeTicks(std::ostream& out, const Layout& l) const {
    char buf[256];
    const double step = std::max(1.0, std::pow(10.0, std::floor(std::log10(l.span / 1000.0))));
    const double tickS = l.span / 1000.0 / step > 5 ? step * 2 : step;
    for (double t = 0; t <= l.span / 1000.0 + 1e-9; t += tickS) {
        const std::int64_t time = l.t0 + static_cast<std::int64_t>(t * 1000);
        const double px = l.x(time);
        auto near = std::lower_bound(samples_.begin(), samples_.end(), time,
                                     [](const Sample& s, std::int64_t c) { return s.time < c; });
        if (near == samples_.end()) --near;
        std::snprintf(buf, sizeof buf,
                      "<line x1='%.1f' x2='%.1f' y1='%.1f' y2='%.1f' stroke='#eee'/>\n", px, px,
                      l.speedTop, l.rowsBottom());
        out << buf;
        std::snprintf(buf, sizeof buf, "<text x='%.1f' y='%.1f' text-anchor='middle'>%s</text>\n",
                      px, l.rowsBottom() + 16,
                      formatClock(time).substr(0, formatClock(time).size() - 4).c_str());
        out << buf;
        std::snprintf(buf, sizeof buf,
                      "<text x='%.1f' y='%.1f' text-anchor='middle' fill='#555'>%.0f m</text>\n",
                      px, l.speedTop - 6, near->position);
        out << buf;
    }
}

// The speed scale on the left: five figures from the lowest to the highest.
void SvgPlot::writeSpeedScale(std::ostream& out, const Layout& l) const {
    char buf[256];
    for (double v = l.vmin; v <= l.vmax + 1e-9; v += (l.vmax - l.vmin) / 4) {
        std::snprintf(buf, sizeof buf,
                      "<text x='%.1f' y='%.1f' text-anchor='end' fill='#1f5fbf'>%.0f</text>\n",
                      l.left - 6, l.ySpeed(v) + 4, v);
        out << buf;
    }
}

// The brake scale on the right: a few notches, and always the emergency
// notch, each by the cab's name for it, else by number ("9 emergency").
void SvgPlot::writeBrakeScale(std::ostream& out, const Layout& l) const {
    char buf[256];
    const int emergencyNotch = static_cast<int>(l.emergency);
    const int notchStep = std::max(1, emergencyNotch / 4);
    for (int n = 0; n <= emergencyNotch; n += notchStep) {
        if (n == emergencyNotch || emergencyNotch - n < notchStep / 2 + 1) continue;
        std::snprintf(buf, sizeof buf, "<text x='%.1f' y='%.1f' fill='#c0392b'>",
                      l.left + l.plotW + 6, l.yBrake(n) + 4);
        out << buf << xmlEscape(brakeNotchName(scenario_.cab, n)) << "</text>\n";
    }
    // The cab's name for it, else its number and the word.
    const std::string named = brakeNotchName(scenario_.cab, emergencyNotch);
    std::snprintf(buf, sizeof buf, "<text x='%.1f' y='%.1f' fill='#c0392b' data-notch='emergency'>",
                  l.left + l.plotW + 6, l.yBrake(emergencyNotch) + 4);
    out << buf
        << (named == std::to_string(emergencyNotch) ? named + " emergency" : xmlEscape(named))
        << "</text>\n";
}

// Beacons and driver actions as dashed lines across the speed chart.
void SvgPlot::writeMarks(std::ostream& out, const Layout& l) const {
    char buf[256];
    for (const Mark& m : marks_) {
        std::snprintf(buf, sizeof buf,
                      "<line x1='%.1f' x2='%.1f' y1='%.1f' y2='%.1f' stroke='%s' "
                      "stroke-dasharray='3,3' data-mark='%s' data-time='%lld'><title>",
                      l.x(m.time), l.x(m.time), l.speedTop, l.speedTop + l.speedH,
                      m.beacon ? "#8e44ad" : "#7f8c8d", m.beacon ? "beacon" : "action",
                      static_cast<long long>(m.time));
        out << buf << formatClock(m.time) << ' ' << xmlEscape(m.label) << "</title></line>\n";
    }
}

// Each failed expectation: a solid line across the speed chart and the rows
// at its moment, with its file:line at the top, and under the key a line of
// its own with the whole failure: its file:line, what was expected and what
// was found.
void SvgPlot::writeFailures(std::ostream& out, const Layout& l, double keyY) const {
    char buf[256];
    for (std::size_t i = 0; i < failures_.size(); ++i) {
        const Mark& m = failures_[i];
        // "file:12" is the words' start up to the second colon, or up to
        // the first for a failure of the run that names no line.
        const std::size_t first = m.label.find(": ");
        const std::string place = m.label.substr(0, first);
        std::snprintf(buf, sizeof buf,
                      "<g data-mark='failure' data-time='%lld'><line x1='%.1f' x2='%.1f' "
                      "y1='%.1f' y2='%.1f' stroke='%s' stroke-width='2'/>",
                      static_cast<long long>(m.time), l.x(m.time), l.x(m.time), l.speedTop,
                      l.rowsBottom(), failureColour);
        out << buf << "<title>" << formatClock(m.time) << " FAILED " << xmlEscape(m.label)
            << "</title>";
        std::snprintf(buf, sizeof buf, "<text x='%.1f' y='%.1f' fill='%s' font-size='11'>",
                      l.x(m.time) + 3, l.speedTop + 12 + 12 * static_cast<double>(i % 4),
                      failureColour);
        out << buf << "FAILED " << xmlEscape(place) << "</text></g>\n";
        std::snprintf(buf, sizeof buf, "<text x='%.1f' y='%.1f' fill='%s' data-failure='%zu'>",
                      l.left, keyY + l.failureH * static_cast<double>(i + 1), failureColour, i);
        out << buf << "FAILED " << xmlEscape(m.label) << "</text>\n";
    }
}

// The speed as a line, the brake output as steps.
void SvgPlot::writeCurves(std::ostream& out, const Layout& l) const {
    char buf[64];
    out << "<polyline fill='none' stroke='#1f5fbf' stroke-width='1.5' points='";
    for (const Sample& s : samples_) {
        std::snprintf(buf, sizeof buf, "%.1f,%.1f ", l.x(s.time), l.ySpeed(s.speed));
        out << buf;
    }
    out << "'/>\n<polyline fill='none' stroke='#c0392b' stroke-width='1.5' points='";
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        const Sample& s = samples_[i];
        if (i > 0) {
            std::snprintf(buf, sizeof buf, "%.1f,%.1f ", l.x(s.time),
                          l.yBrake(samples_[i - 1].brake));
            out << buf;
        }
        std::snprintf(buf, sizeof buf, "%.1f,%.1f ", l.x(s.time), l.yBrake(s.brake));
        out << buf;
    }
    out << "'/>\n";
}

// One row of a lamp or a sound: its name, and a bar for each run of samples
// in which the lamp is lit or the sound loops, from the run's first sample
// to the next run's, the last to the end; a sound played once is a thin mark,
// and a sound never set says so.
void SvgPlot::writeRow(std::ostream& out, const Layout& l, std::size_t r) const {
    char buf[256];
    const Row& row = rows_[r];
    const double y = l.rowY(r);
    out << "<g data-row='" << xmlEscape(row.name) << "'>\n";
    out << "<text x='" << l.left - 6 << "' y='" << y + 13 << "' text-anchor='end'>"
        << xmlEscape(row.name) << "</text>\n";
    std::snprintf(buf, sizeof buf,
                  "<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='#f7f7f7'/>\n", l.left,
                  y + 2, l.plotW, l.rowH - 4);
    out << buf;
    auto value = [&](const Sample& s) { return r < s.rows.size() ? s.rows[r] : 0; };
    std::size_t runStart = 0;
    for (std::size_t i = 1; i <= samples_.size(); ++i) {
        if (i < samples_.size() && value(samples_[i]) == value(samples_[runStart])) continue;
        const std::int32_t v = value(samples_[runStart]);
        const std::int64_t endTime = samples_[std::min(i, samples_.size() - 1)].time;
        const double x0 = l.x(samples_[runStart].time);
        double w = l.x(endTime) - x0;
        double opacity = 1.0;
        const char* shows = "lit";
        bool draw = true;
        if (row.panel) {
            draw = row.slot != nullptr ? isOn(*row.slot, v) : v != 0;
        } else if (v == ats::binding::SoundLoopQuiet) {
            opacity = 0.4;
            shows = "quiet";
        } else if (v == ats::binding::SoundPlayOnce) {
            w = 3;
            shows = "once";
        } else {
            draw = v == ats::binding::SoundLoop;
            shows = "loop";
        }
        const std::int64_t from = samples_[runStart].time;
        // A sound at 0 all the run was never set: the host's arrays start
        // at 0, which reads as a loop.
        if (!row.panel && runStart == 0 && i == samples_.size() && v == 0) {
            draw = false;
            std::snprintf(buf, sizeof buf, "<text x='%.1f' y='%.1f' fill='#888'>never set</text>\n",
                          l.left + 4, y + 13);
            out << buf;
        }
        runStart = i;
        if (!draw) continue;
        std::snprintf(buf, sizeof buf,
                      "<rect x='%.1f' y='%.1f' width='%.2f' height='%.1f' fill='%s' "
                      "fill-opacity='%.1f' data-shows='%s' data-from='%lld'/>\n",
                      x0, y + 2, std::max(w, 0.5), l.rowH - 4, row.colour.c_str(), opacity, shows,
                      static_cast<long long>(from));
        out << buf;
    }
    out << "</g>\n";
}

}  // namespace simhost
