#include "simhost/outputs/cab_page.h"

#include <cmath>
#include <cstdio>

#include "ground/sound_command.h"
#include "host/cab_layout.h"
#include "simhost/outputs/page_assets.h"
#include "simhost/outputs/wording.h"
#include "simhost/text/format.h"

namespace simhost {

namespace {

using ats::cab::panelByIndex;
using ats::cab::Shows;
using ats::cab::soundByIndex;

constexpr int handleSeries = 6;  // brake, power, reverser; the driver's three

// The series of changes, in order: the handle outputs, the driver's handles, then
// every panel and sound entry the plug-in writes to.
std::vector<std::string> seriesNames() {
    std::vector<std::string> names = {"brake",       "power",       "reverser",
                                      "driverBrake", "driverPower", "driverReverser"};
    for (std::size_t i = 0; i < panelByIndex.size(); ++i)
        names.push_back("panel" + std::to_string(i));
    for (std::size_t i = 0; i < soundByIndex.size(); ++i)
        names.push_back("sound" + std::to_string(i));
    return names;
}

// JSON string contents: quotes, backslashes and control characters escaped,
// and "<" so that no text can close the script element.
std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string number(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", value);
    return buf;
}

template <class T>
void list(std::ostream& out, const std::vector<T>& values) {
    out << '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out << ',';
        if constexpr (std::is_floating_point_v<T>) {
            out << number(values[i]);
        } else {
            out << values[i];
        }
    }
    out << ']';
}

// What the page shows of each slot kind, for its script.
const char* showsName(Shows shows) {
    switch (shows) {
        case Shows::Lamp:
            return "lamp";
        case Shows::Number:
            return "number";
        case Shows::TimedIndicator:
            return "timed";
        case Shows::Switch:
            return "switch";
        case Shows::Ammeter:
            return "ammeter";
        case Shows::Sound:
            return "sound";
    }
    return "number";
}

// The ammeter's dial: the needle turns 3 degrees an ampere about (60, 66),
// to 80 degrees either way (cab.js), over an arc of radius 50 with a tick and
// a figure every 10 A. The points are worked out here, not by the program,
// so that the page is the same byte for byte wherever it is written.
const char* const ammeterDial =
    "<svg width=\"120\" height=\"72\" viewBox=\"0 0 120 72\">"
    "<path d=\"M10.76 57.32 A50 50 0 0 1 109.24 57.32\" fill=\"none\" stroke=\"#889\" "
    "stroke-width=\"3\"/>"
    "<path d=\"M16.70 41 L22.76 44.5 M35 22.70 L38.5 28.76 M60 16 L60 23 M85 22.70 L81.5 28.76 "
    "M103.30 41 L97.24 44.5\" stroke=\"#aab\" stroke-width=\"1.5\"/>"
    "<text x=\"9.77\" y=\"37\" text-anchor=\"middle\">-20</text>"
    "<text x=\"31\" y=\"15.77\" text-anchor=\"middle\">-10</text>"
    "<text x=\"60\" y=\"9\" text-anchor=\"middle\">0</text>"
    "<text x=\"89\" y=\"15.77\" text-anchor=\"middle\">10</text>"
    "<text x=\"110.23\" y=\"37\" text-anchor=\"middle\">20</text>"
    "<text x=\"74\" y=\"64\" text-anchor=\"middle\">A</text>"
    "<line class=\"needle\" x1=\"60\" y1=\"66\" x2=\"60\" y2=\"22\" stroke=\"#ff7b2e\" "
    "stroke-width=\"3\"/></svg>";

const char* const pageHead = R"PAGE(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width">
<title>)PAGE";

const char* const pageStyle = "</title>\n<style>\n";
const char* const pageBody = "</style></head><body>\n";

}  // namespace

void CabPage::Changes::add(std::int64_t frame, std::int32_t value) {
    if (!values.empty() && values.back() == value) return;
    frames.push_back(frame);
    values.push_back(value);
}

void CabPage::Pieces::add(std::int64_t frame, double value) {
    // A piece takes its slope from the frame after its knot.
    if (awaitingSlope) {
        slopes.back() = (value - values.back()) / static_cast<double>(frame - frames.back());
        awaitingSlope = false;
        return;
    }
    if (!frames.empty()) {
        const double predicted =
            values.back() + slopes.back() * static_cast<double>(frame - frames.back());
        if (std::fabs(predicted - value) <= tolerance) return;
    }
    frames.push_back(frame);
    values.push_back(value);
    slopes.push_back(0.0);
    awaitingSlope = true;
}

// [frames, values, slopes], as the page's script reads them.
void CabPage::pieces(std::ostream& out, const Pieces& p) {
    out << '[';
    list(out, p.frames);
    out << ',';
    list(out, p.values);
    out << ',';
    list(out, p.slopes);
    out << ']';
}

CabPage::CabPage(const Scenario& scenario) : scenario_(scenario) {
    series_.resize(seriesNames().size());
}

void CabPage::onEvent(const FrameRecord& at, const Event& event) {
    marks_.push_back(Mark{at.index, event.beacon != nullptr ? Mark::Beacon : Mark::Action,
                          describeEvent(event)});
}

void CabPage::markDivergence(std::int64_t frame, const std::string& what) {
    marks_.push_back(Mark{frame, Mark::Divergence, what});
    opensAt_ = frame;
}

void CabPage::onFrame(const FrameRecord& f) {
    frames_ = f.index + 1;
    const std::int32_t values[handleSeries] = {f.handles.brake, f.handles.power, f.handles.reverser,
                                               f.driver.brake,  f.driver.power,  f.driver.reverser};
    std::size_t c = 0;
    for (const std::int32_t v : values) series_[c++].add(f.index, v);
    for (const std::int32_t v : f.panel) series_[c++].add(f.index, v);
    for (const std::int32_t v : f.sound) series_[c++].add(f.index, v);
    speed_.add(f.index, f.speed);
    position_.add(f.index, f.position);
    time_.add(f.index, static_cast<double>(f.time));
}

void CabPage::write(std::ostream& out) const {
    writeHeading(out);
    out << "<div id=\"cab\">\n";
    writeLamps(out);
    writeIndicators(out);
    writeHandles(out);
    writeSounds(out);
    out << "</div>\n";
    writeTimeline(out);
    writeRun(out);
    out << "<script>\n" << page::script << "</script>\n</body></html>\n";
}

// The document's head with its style, the title, and a replay's divergence.
void CabPage::writeHeading(std::ostream& out) const {
    out << pageHead << xmlEscape(scenario_.title) << pageStyle << page::css << pageBody;
    out << "<h1>" << xmlEscape(scenario_.title) << "</h1>\n<div id=\"sub\">"
        << xmlEscape(scenario_.file) << ", " << frames_ << " frames";
    // A run's frames are even; a simulator's need not be.
    if (time_.frames.size() <= 1) out << " of " << scenario_.frameMs << " ms";
    out << "</div>\n";
    for (const Mark& m : marks_) {
        if (m.kind == Mark::Divergence)
            out << "<div id=\"diverged\">At frame " << m.frame << " the replay "
                << xmlEscape(m.label) << "</div>\n";
    }
}

// The ATS lamps, each panel slot that shows a lamp.
void CabPage::writeLamps(std::ostream& out) const {
    out << "<div class=\"group\"><h2>ATS lamps</h2>\n";
    for (const auto* slot : panelByIndex) {
        if (slot->shows != Shows::Lamp) continue;
        out << "<div class=\"lamp\" data-panel=\"" << slot->index
            << "\" data-value=\"0\" data-shows=\"lamp\"><i class=\"bulb\"></i><span>"
            << xmlEscape(slot->name) << "</span></div>\n";
    }
    out << "</div>\n";
}

// Every other panel slot, each as what it shows.
void CabPage::writeIndicators(std::ostream& out) const {
    out << "<div class=\"group\"><h2>Indicators</h2>\n";
    for (const auto* slot : panelByIndex) {
        const std::string attrs = "data-panel=\"" + std::to_string(slot->index) +
                                  "\" data-value=\"0\" data-shows=\"" + showsName(slot->shows) +
                                  "\"";
        switch (slot->shows) {
            case Shows::Lamp:
                break;
            case Shows::Ammeter:
                out << "<div class=\"ammeter\" " << attrs << '>' << ammeterDial << "<div>"
                    << xmlEscape(slot->name) << " <b class=\"reading\">0 A</b></div></div>\n";
                break;
            case Shows::Number:
                out << "<div class=\"number\" " << attrs << "><span class=\"digit\">0</span> "
                    << xmlEscape(slot->name) << "</div>\n";
                break;
            case Shows::TimedIndicator:
                out << "<div class=\"timed\" " << attrs << "><i class=\"bulb\"></i><span>"
                    << xmlEscape(slot->name) << "</span></div>\n";
                break;
            default:
                out << "<div class=\"switch\" " << attrs << "><i class=\"knob\"></i><span>"
                    << xmlEscape(slot->name) << "</span></div>\n";
                break;
        }
    }
    out << "</div>\n";
}

// The speed, the position, and each handle output beside the driver's own.
void CabPage::writeHandles(std::ostream& out) const {
    out << "<div class=\"group\"><h2>Speed and handles</h2>\n"
           "<div data-speed data-value=\"0\"><span class=\"speed\">0</span> km/h</div>\n"
           "<div id=\"position\"></div>\n";
    const char* const handles[][2] = {
        {"brake", "brake output"},       {"driverBrake", "driver's brake"},
        {"power", "power output"},       {"driverPower", "driver's power"},
        {"reverser", "reverser output"}, {"driverReverser", "driver's reverser"}};
    for (const auto& h : handles) {
        out << "<div class=\"handle\" data-handle=\"" << h[0] << "\" data-value=\"0\"><b>0</b> "
            << h[1] << "</div>\n";
    }
    out << "</div>\n";
}

// Each sound slot of the cab layout.
void CabPage::writeSounds(std::ostream& out) const {
    out << "<div class=\"group\"><h2>Sounds</h2>\n";
    for (const auto* slot : soundByIndex) {
        if (slot == nullptr) continue;
        out << "<div class=\"sound\" data-sound=\"" << slot->index
            << "\" data-value=\"0\"><span class=\"state\">quiet</span><span class=\"name\">"
            << xmlEscape(slot->name) << "</span></div>\n";
    }
    out << "</div>\n";
}

// The timeline under the cab: its legend, the chart the script draws, the
// marks and the controls.
void CabPage::writeTimeline(std::ostream& out) const {
    out << "<div id=\"timeline\"><div id=\"legend\">"
           "<span class=\"key-speed\"><b>speed, km/h (left scale)</b></span>"
           "<span class=\"key-brake\"><b>brake output, notch (right scale; EB: "
           "emergency)</b></span>"
           "<span class=\"key-beacon\"><b>beacon passed</b></span>"
           "<span class=\"key-action\"><b>driver's action</b></span></div>\n"
           "<canvas id=\"chart\"></canvas><div id=\"marks\"></div>\n<div id=\"controls\"><button "
           "id=\"play\">Play</button><select id=\"rate\">"
           "<option value=\"1\">1x</option><option value=\"10\">10x</option>"
           "<option value=\"60\">60x</option></select><input id=\"scrub\" type=\"range\" "
           "min=\"0\" value=\"0\"><span id=\"clock\"></span> <a id=\"moment\" "
           "href=\"#\">link to this moment</a></div></div>\n";
}

// The run itself, as changes, in RUN for the page's script.
void CabPage::writeRun(std::ostream& out) const {
    out << "<script>\nconst RUN = {\"title\":" << jsonText(scenario_.title)
        << ",\"frames\":" << frames_ << ",\"emergencyNotch\":" << scenario_.vehicle.emergencyNotch()
        << ",\"sound\":{\"loop\":" << ats::SoundLoop << ",\"quiet\":" << ats::SoundLoopQuiet
        << ",\"once\":" << ats::SoundPlayOnce << ",\"cont\":" << ats::SoundContinue
        << "},\n\"channels\":{";  // the series, as the page's script names them
    const std::vector<std::string> names = seriesNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        out << (i ? ",\n" : "") << '"' << names[i] << "\":[";
        list(out, series_[i].frames);
        out << ',';
        list(out, series_[i].values);
        out << ']';
    }
    out << "},\n\"speed\":";
    pieces(out, speed_);
    out << ",\n\"position\":";
    pieces(out, position_);
    out << ",\n\"time\":";
    pieces(out, time_);
    out << ",\n\"opensAt\":" << opensAt_;
    out << ",\n\"marks\":[";
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        out << (i ? "," : "") << '[' << marks_[i].frame << ',' << static_cast<int>(marks_[i].kind)
            << ',' << jsonText(marks_[i].label) << ']';
    }
    out << "]};\n</script>\n";
}

}  // namespace simhost
