// The cab page (cab_page.h): the run's changes written into the page with
// its style and script (page/).
#include "simhost/outputs/cab_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "binding/interface/plugin_interface.h"
#include "simhost/outputs/page_assets.h"
#include "simhost/outputs/wording.h"
#include "simhost/text/format.h"
#include "simhost/text/utf8.h"

namespace simhost {

namespace {

// The slots of series_ follow one fixed layout: the handle series first, in the order of
// handleNames, then one for each host panel entry, then one for each host sound entry. The
// constructor, onFrame, shown and writeRunObject each work from this layout, so a change to it
// must be made in all of them. With 6 handles and 256 panel entries, panel entry 3 is series 9 and
// sound 3 is series 6 + 256 + 3 = 265.
constexpr int handleSeries =
    CabPage::handleSeriesCount;  // brake, power, reverser; the driver's three
// The order must match the array of values in onFrame, since the two are paired by position alone.
// The names are the channel keys in both writeRunObject and writeChanges, and writeHandles repeats
// them in its data-handle attributes.
const char* const handleNames[handleSeries] = {"brake",       "power",       "reverser",
                                               "driverBrake", "driverPower", "driverReverser"};

// JSON string contents: quotes, backslashes and control characters escaped,
// and "<" so that no text can close the script element.
std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Unsigned, so that a byte of a UTF-8 sequence (0x80 and up) is not taken for a negative
        // number and a control character. Such bytes pass through unchanged.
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

// A JSON array of texts.
std::string names(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ',';
        out += jsonText(texts[i]);
    }
    out += ']';
    return out;
}

// Ten significant digits, without trailing zeros: 0.5 stays 0.5. The value has to be finite, as
// JSON has no form for an infinity or a NaN.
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
        // A stream's default of six significant digits would turn 1234567.5 into 1.23457e+06, so
        // floating-point values go through number(), while integers are written exactly as they
        // are.
        if constexpr (std::is_floating_point_v<T>) {
            out << number(values[i]);
        } else {
            out << values[i];
        }
    }
    out << ']';
}

// A dial: the needle turns about (60, 66) from -60 degrees at its range's
// start to 60 at its end, and to 80 either way beyond (cab.js), over an arc
// of radius 50 with a tick and a figure at each sixth of a turn. Only the
// figures change from dial to dial, so that the page is the same byte for
// byte wherever it is written.
std::string dialFigure(double value) {
    char buf[32];
    // A value within 1e-9 of zero is written as a plain 0, so that neither the rounding left by
    // min + step * k nor a negative zero shows on the dial as something like 1e-17 or -0.
    std::snprintf(buf, sizeof buf, "%g", std::fabs(value) < 1e-9 ? 0.0 : value);
    return buf;
}

void writeDial(std::ostream& out, const CabSlot& slot) {
    // Five figures cut the range into four equal steps, 30 degrees of needle apart: a dial from 0
    // to 120 has a step of 30 and reads 0, 30, 60, 90, 120.
    const double step = (slot.max - slot.min) / 4.0;
    // Where the figures stand, just outside the arc: on a radius of about 58 round (60, 66), so
    // the first is at x = 60 - 58 sin 60° = 9.77. They go from the range's start to its end, in
    // step with k below.
    const char* const places[][2] = {
        {"9.77", "37"}, {"31", "15.77"}, {"60", "9"}, {"89", "15.77"}, {"110.23", "37"}};
    out << "<svg width=\"120\" height=\"72\" viewBox=\"0 0 120 72\">"
           "<path d=\"M10.76 57.32 A50 50 0 0 1 109.24 57.32\" fill=\"none\" stroke=\"#889\" "
           "stroke-width=\"3\"/>"
           "<path d=\"M16.70 41 L22.76 44.5 M35 22.70 L38.5 28.76 M60 16 L60 23 M85 22.70 L81.5 "
           "28.76 M103.30 41 L97.24 44.5\" stroke=\"#aab\" stroke-width=\"1.5\"/>";
    for (int k = 0; k < 5; ++k) {
        out << "<text x=\"" << places[k][0] << "\" y=\"" << places[k][1]
            << "\" text-anchor=\"middle\">" << dialFigure(slot.min + step * k) << "</text>";
    }
    // The needle is written pointing straight up, which is the middle of the range and not the
    // value 0; it shows a reading only once the script has turned it.
    out << "<text x=\"74\" y=\"64\" text-anchor=\"middle\">" << xmlEscape(slot.unit)
        << "</text><line class=\"needle\" x1=\"60\" y1=\"66\" x2=\"60\" y2=\"22\" "
           "stroke=\"#ff7b2e\" stroke-width=\"3\"/></svg>";
}

// The head breaks off inside the title element: writeHeading adds the escaped title and closes it,
// then writes pageStyle, the style sheet and pageBody, which closes the style element. The pieces
// only make a valid page in that order.
const char* const pageHead = R"PAGE(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width">
<title>)PAGE";

const char* const pageStyle = "<style>\n";
const char* const pageBody = "</style></head><body>\n";

}  // namespace

// Keeps a value only when it differs from the one before: 0, 0, 3, 3 over frames 0 to 3 is kept as
// frames [0, 2] and values [0, 3]. The first value is kept even when it is 0. Frames must come in
// rising order, because valueAt does a binary search over them.
void CabPage::Changes::add(std::int64_t frame, std::int32_t value) {
    if (!values.empty() && values.back() == value) return;
    frames.push_back(frame);
    values.push_back(value);
}

// Fits straight pieces to a series, each a knot (frame, value) with a slope. With a tolerance
// below 1, the values 0, 2, 4, 7 at frames 0 to 3 go like this: 0 opens a knot, 2 sets its slope
// to 2, 4 is as predicted and is dropped, and 7 misses the predicted 6, so it opens a knot at
// frame 3.
void CabPage::Pieces::add(std::int64_t frame, double value) {
    // A piece takes its slope from the frame after its knot.
    if (awaitingSlope) {
        // Divided by the gap in frames, so the next frame need not be the very next number, but it
        // must be later than the knot's own or the division is by zero.
        slopes.back() = (value - values.back()) / static_cast<double>(frame - frames.back());
        awaitingSlope = false;
        return;
    }
    if (!frames.empty()) {
        // Predicted from the knot and not from the previous frame, so small errors cannot add up
        // along a piece: each dropped value lies within the tolerance of its line.
        const double predicted =
            values.back() + slopes.back() * static_cast<double>(frame - frames.back());
        if (std::fabs(predicted - value) <= tolerance) return;
    }
    frames.push_back(frame);
    values.push_back(value);
    // A placeholder until the next frame arrives. A knot opened on the last frame so far still has
    // it, which is why writeChanges sends the last knot again.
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
    // Sized once, here: onFrame indexes series_ without a check, relying on the scenario's entry
    // counts staying as they are now.
    series_.resize(static_cast<std::size_t>(handleSeries + scenario.hostPanelEntries +
                                            scenario.hostSoundEntries));
}

void CabPage::onEvent(const FrameRecord& at, const Event& event) {
    // An event that carries a beacon is marked as one; any other counts as the driver's action.
    // The label is worded now, so writing the page later needs nothing of the event.
    marks_.push_back(Mark{at.index, event.beacon != nullptr ? Mark::Beacon : Mark::Action,
                          describeEvent(event)});
}

void CabPage::onFailure(const FrameRecord& at, const Failure& failure) {
    marks_.push_back(Mark{at.index, Mark::Failure,
                          describeFailure(failure, slashedPath(scenario_.file), scenario_.cab)});
    // The page opens at the earliest failure, whatever order they are reported in: failures at
    // frames 300 and then 120 give 120. A negative opensAt_ means no frame has been chosen yet.
    // Once a divergence is marked, failures no longer move it.
    if (!diverged_ && (opensAt_ < 0 || at.index < opensAt_)) opensAt_ = at.index;
}

void CabPage::markDivergence(std::int64_t frame, const std::string& what) {
    marks_.push_back(Mark{frame, Mark::Divergence, what});
    // A divergence takes the opening frame even from an earlier failure, and diverged_ then holds
    // it against later ones.
    opensAt_ = frame;
    diverged_ = true;
}

void CabPage::onFrame(const FrameRecord& f) {
    // A count, not an index: after frame 99 the run has 100 frames.
    frames_ = f.index + 1;
    const std::int32_t values[handleSeries] = {f.handles.brake, f.handles.power, f.handles.reverser,
                                               f.driver.brake,  f.driver.power,  f.driver.reverser};
    // One running index through the whole layout of series_: the handles, the panel, then the
    // sounds. The calls below must keep that order, or values land in another entry's series.
    std::size_t c = 0;
    for (const std::int32_t v : values) series_[c++].add(f.index, v);
    const auto entries = [&](const std::vector<std::int32_t>& values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // A record with fewer entries than the host has counts as 0 for the rest, and entries
            // past the count are ignored. Either way c moves on by exactly count, so the sounds
            // start at the right series.
            series_[c++].add(f.index, i < values.size() ? values[i] : 0);
        }
    };
    entries(f.panel, static_cast<std::size_t>(scenario_.hostPanelEntries));
    entries(f.sound, static_cast<std::size_t>(scenario_.hostSoundEntries));
    speed_.add(f.index, f.speed);
    position_.add(f.index, f.position);
    time_.add(f.index, static_cast<double>(f.time));
}

void CabPage::write(std::ostream& out) const {
    writeHeading(out);
    out << "<div id=\"cab\">\n";
    // The panel's groups in the order of their first entries, the handles,
    // then the sounds' groups; a group is one box, its sounds with its panel
    // entries where both have it.
    const std::vector<Entry> entries = shown();
    // The first pass collects and writes the groups that have a panel entry, the second those that
    // have only sounds. As groups keeps the names from both passes, a group with both kinds is
    // found in the second and not written twice; writeGroup has already put its sounds in the
    // first box.
    std::vector<std::string> groups;
    for (const bool panel : {true, false}) {
        // Where this pass's new groups begin, so that the second pass does not write the first
        // one's again.
        const std::size_t from = groups.size();
        for (const Entry& e : entries) {
            const std::string group = groupOf(e);
            if (e.panel == panel && std::find(groups.begin(), groups.end(), group) == groups.end())
                groups.push_back(group);
        }
        for (std::size_t g = from; g < groups.size(); ++g) writeGroup(out, groups[g], entries);
        if (panel) writeHandles(out);
    }
    out << "</div>\n";
    writeTimeline(out);
    writeRun(out);
    // The script comes after the cab, the timeline and RUN, so that the elements and the data it
    // works on are there when it runs. The live script follows it for the same reason.
    out << "<script>\n" << page::script << "</script>\n";
    if (!live_.empty())
        out << "<style>\n"
            << page::liveCss << "</style>\n<script>\n"
            << page::liveScript << "</script>\n";
    out << "</body></html>\n";
}

void CabPage::makeLive(std::string liveJson) {
    // Being non-empty is what makes the page live: it adds the live style and script and the icon
    // link. The text goes into RUN as it is, so it must already be valid JSON that can stand
    // inside a script element.
    live_ = std::move(liveJson);
}

std::int32_t CabPage::valueAt(std::size_t series, std::int64_t frame) const {
    const Changes& ch = series_.at(series);
    // Finds the first change after the frame; the one before it is in force. With changes at
    // frames 0, 5 and 9, frame 7 finds 9 and so takes the value set at 5.
    const auto it = std::upper_bound(ch.frames.begin(), ch.frames.end(), frame);
    // Before the first recorded frame, or with nothing recorded, an entry counts as 0.
    if (it == ch.frames.begin()) return 0;
    return ch.values[static_cast<std::size_t>(it - ch.frames.begin() - 1)];
}

bool CabPage::writtenBy(std::size_t series, std::int64_t frame) const {
    const Changes& ch = series_.at(series);
    // Looks through all the changes up to the frame, not just the one in force, so an entry that
    // was set and has gone back to 0 still counts as written. The frames rise, so the loop can
    // stop at the first later one.
    for (std::size_t i = 0; i < ch.frames.size() && ch.frames[i] <= frame; ++i) {
        if (ch.values[i] != 0) return true;
    }
    return false;
}

// Writes only what has been added since the last call with the same sent, then moves its counts
// on. The counts move whether or not the text is delivered, so each text has to reach its reader,
// in order, or the reader has a gap.
void CabPage::writeChanges(std::ostream& out, Sent& sent) const {
    // On a first call this gives each series a count of 0, so all of it is sent; on later calls
    // the size already fits and nothing changes.
    sent.series.resize(series_.size(), 0);
    out << "{\"frames\":" << frames_ << ",\"channels\":{";
    bool first = true;
    const auto channel = [&](const std::string& name, std::size_t at) {
        const Changes& ch = series_[at];
        // A reference, so that setting it at the end records in sent what has been written.
        std::size_t& from = sent.series[at];
        // A channel with nothing new is left out altogether. Returning before first is touched
        // keeps the commas right.
        if (from == ch.frames.size()) return;
        out << (first ? "" : ",") << '"' << name << "\":[";
        first = false;
        const auto tail = [&](const auto& values) {
            out << '[';
            // With five changes of which three are sent, this writes those at 3 and 4.
            for (std::size_t i = from; i < values.size(); ++i)
                out << (i > from ? "," : "") << values[i];
            out << ']';
        };
        tail(ch.frames);
        out << ',';
        tail(ch.values);
        out << ']';
        from = ch.frames.size();
    };
    for (std::size_t i = 0; i < handleSeries; ++i) channel(handleNames[i], i);
    // Every entry the plug-in has written, the page's own or not: a page
    // without a description draws those that come.
    for (const bool panel : {true, false}) {
        const int count = panel ? scenario_.hostPanelEntries : scenario_.hostSoundEntries;
        for (int i = 0; i < count; ++i) {
            const std::size_t at = panel ? panelSeries(i) : soundSeries(i);
            const Changes& ch = series_[at];
            const bool described =
                !scenario_.cab.neutral && scenario_.cab.slot(panel, i) != nullptr;
            // Changes never holds the same value twice running, so more than one value means that
            // at least one was not 0; a single value has to be looked at.
            const bool written = ch.values.size() > 1 || (ch.values.size() == 1 && ch.values[0]);
            // An entry that is neither described nor written keeps a count of 0 in sent. When it
            // first leaves 0, its whole history goes out, the opening 0 included: [[0,40],[0,1]]
            // for one set to 1 at frame 40.
            if (described || written) channel((panel ? "panel" : "sound") + std::to_string(i), at);
        }
    }
    out << '}';
    const auto piecesFrom = [&](const char* name, const Pieces& p, std::size_t& sentCount) {
        // Starts one knot back, because the last knot sent may still have had its placeholder
        // slope. With three knots sent, it begins at index 2; that index is written first, so the
        // reader can tell which of its knots the tail replaces. This knot is sent even when
        // nothing is new.
        const std::size_t from = sentCount > 0 ? sentCount - 1 : 0;
        out << ",\"" << name << "\":[" << from << ",[";
        for (std::size_t i = from; i < p.frames.size(); ++i)
            out << (i > from ? "," : "") << p.frames[i];
        out << "],[";
        for (std::size_t i = from; i < p.values.size(); ++i)
            out << (i > from ? "," : "") << number(p.values[i]);
        out << "],[";
        for (std::size_t i = from; i < p.slopes.size(); ++i)
            out << (i > from ? "," : "") << number(p.slopes[i]);
        out << "]]";
        sentCount = p.frames.size();
    };
    piecesFrom("speed", speed_, sent.speed);
    piecesFrom("position", position_, sent.position);
    piecesFrom("time", time_, sent.time);
    out << ",\"marks\":[";
    // Marks are only ever appended, so a count is enough to know which are new.
    for (std::size_t i = sent.marks; i < marks_.size(); ++i) {
        out << (i > sent.marks ? "," : "") << '[' << marks_[i].frame << ','
            << static_cast<int>(marks_[i].kind) << ',' << jsonText(marks_[i].label) << ']';
    }
    sent.marks = marks_.size();
    out << "]}";
}

// The document's head with its style, the title, and a replay's divergence.
void CabPage::writeHeading(std::ostream& out) const {
    out << pageHead << xmlEscape(scenario_.title) << "</title>\n";
    // A live page asks its server for nothing but the page, its sounds and
    // the drive's events.
    if (!live_.empty()) out << "<link rel=\"icon\" href=\"data:,\">\n";
    out << pageStyle << page::css << pageBody;
    out << "<h1>" << xmlEscape(scenario_.title) << "</h1>\n<div id=\"sub\">"
        << xmlEscape(slashedPath(scenario_.file)) << ", " << frames_ << " frames";
    // A run's frames are even; a simulator's need not be.
    if (time_.frames.size() <= 1) out << " of " << scenario_.frameMs << " ms";
    out << "</div>\n";
    for (const Mark& m : marks_) {
        if (m.kind == Mark::Divergence)
            out << "<div id=\"diverged\">At frame " << m.frame << " the replay "
                << xmlEscape(m.label) << "</div>\n";
    }
    // The failures, in the order the run found them, each a link to its
    // frame (the script gives each its moment).
    bool any = false;
    for (const Mark& m : marks_) {
        if (m.kind != Mark::Failure) continue;
        // The list is opened at the first failure, so a run without any has no empty list.
        if (!any) out << "<ol id=\"failures\">\n";
        any = true;
        out << "<li><a class=\"failure\" data-frame=\"" << m.frame << "\" href=\"#\">FAILED "
            << xmlEscape(m.label) << "</a></li>\n";
    }
    if (any) out << "</ol>\n";
}

std::vector<CabPage::Entry> CabPage::shown() const {
    std::vector<Entry> entries;
    const CabDescription& cab = scenario_.cab;
    if (!cab.neutral) {
        // A described cab shows all its entries, in the description's order, whether or not the
        // run ever wrote them. Each Entry points at its slot in the scenario's description, which
        // therefore has to outlive the entries.
        for (const CabSlot& slot : cab.panel) entries.push_back(Entry{true, slot.index, &slot});
        for (const CabSlot& slot : cab.sound) entries.push_back(Entry{false, slot.index, &slot});
        return entries;
    }
    // Without a description, each entry that was ever other than 0.
    for (const bool panel : {true, false}) {
        const int count = panel ? scenario_.hostPanelEntries : scenario_.hostSoundEntries;
        for (int i = 0; i < count; ++i) {
            const Changes& ch = series_[static_cast<std::size_t>(
                handleSeries + i + (panel ? 0 : scenario_.hostPanelEntries))];
            const bool written = ch.values.size() > 1 || (ch.values.size() == 1 && ch.values[0]);
            // The null slot marks an entry without a description; groupOf and writeEntry then fall
            // back on a general group, a default name and a plain number.
            if (written) entries.push_back(Entry{panel, i, nullptr});
        }
    }
    return entries;
}

std::string CabPage::groupOf(const Entry& e) {
    return e.slot != nullptr ? e.slot->group : e.panel ? "Panel" : "Sounds";
}

// A group of the page, each of its entries as what it shows: its panel
// entries, then its sounds.
void CabPage::writeGroup(std::ostream& out, const std::string& group,
                         const std::vector<Entry>& entries) const {
    out << "<div class=\"group\"><h2>" << xmlEscape(group) << "</h2>\n";
    for (const Entry& e : entries) {
        if (groupOf(e) == group) writeEntry(out, e);
    }
    out << "</div>\n";
}

void CabPage::writeEntry(std::ostream& out, const Entry& e) const {
    const std::string name =
        e.slot != nullptr ? e.slot->name : entryName(scenario_.cab, e.panel, e.index);
    // A sound is always drawn the same way, whatever its slot says, so it is done before the kinds
    // are looked at. It starts as "never set", which is not the same as a value of 0.
    if (!e.panel) {
        out << "<div class=\"sound\" data-sound=\"" << e.index
            << "\" data-value=\"0\"><span class=\"state\">never set</span><span class=\"name\">"
            << xmlEscape(name) << "</span></div>\n";
        return;
    }
    const SlotKind kind = e.slot != nullptr ? e.slot->kind : SlotKind::Number;
    // What the page's script needs to draw the entry. The value starts at 0, as does the figure in
    // the markup below.
    std::string attrs = "data-panel=\"" + std::to_string(e.index) +
                        "\" data-value=\"0\" data-shows=\"" + kindName(kind) + "\"";
    if (e.slot != nullptr && e.slot->on)
        attrs += " data-on-value=\"" + std::to_string(*e.slot->on) + "\"";
    if (e.slot != nullptr && !e.slot->unit.empty())
        attrs += " data-unit=\"" + xmlEscape(e.slot->unit) + "\"";
    // An entry without a slot is a Number, so a Dial always has one and its range can be read
    // without a null check.
    if (kind == SlotKind::Dial) {
        attrs += " data-min=\"" + dialFigure(e.slot->min) + "\" data-max=\"" +
                 dialFigure(e.slot->max) + "\"";
    }
    if (e.slot != nullptr && !e.slot->colour.empty()) {
        attrs += " style=\"color:" + e.slot->colour + "\"";
    }
    switch (kind) {
        case SlotKind::Lamp:
            out << "<div class=\"lamp\" " << attrs << "><i class=\"bulb\"></i><span>"
                << xmlEscape(name) << "</span></div>\n";
            break;
        case SlotKind::Switch:
            out << "<div class=\"switch\" " << attrs << "><i class=\"knob\"></i><span>"
                << xmlEscape(name) << "</span></div>\n";
            break;
        case SlotKind::Dial:
            out << "<div class=\"dial\" " << attrs << '>';
            writeDial(out, *e.slot);
            out << "<div>" << xmlEscape(name) << " <b class=\"reading\">0</b></div></div>\n";
            break;
        // These kinds share one markup and differ only in their class, which is the kind's name.
        case SlotKind::Number:
        case SlotKind::Digit:
        case SlotKind::Sound:
            out << "<div class=\"" << kindName(kind) << "\" " << attrs
                << "><span class=\"digit\">0</span> " << xmlEscape(name) << "</div>\n";
            break;
    }
}

// The speed, the position, and each handle output beside the driver's own.
void CabPage::writeHandles(std::ostream& out) const {
    out << "<div class=\"group\"><h2>Speed and handles</h2>\n"
           "<div data-speed data-value=\"0\"><span class=\"speed\">0</span> km/h</div>\n"
           "<div id=\"position\"></div>\n";
    // Each output comes just before the driver's own handle, so that the two can be compared. The
    // first name of each pair must be one of handleNames, or the element matches no channel in
    // RUN.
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

// The timeline under the cab: its legend, the chart the script draws, the
// marks and the controls.
void CabPage::writeTimeline(std::ostream& out) const {
    // The emergency notch by the cab's name for it, else EB (as cab.js
    // draws the scale).
    const auto emergency = static_cast<std::size_t>(scenario_.vehicle.emergencyNotch());
    const std::vector<std::string>& notches = scenario_.cab.brakeNotches;
    // With names for notches 0 to 8 and emergency at 8, the ninth name is used; a shorter list, or
    // an empty name there, gives EB.
    const std::string emergencyWord =
        emergency < notches.size() && !notches[emergency].empty() ? notches[emergency] : "EB";
    out << "<div id=\"timeline\"><div id=\"legend\">"
           "<span class=\"key-speed\"><b>speed, km/h (left scale)</b></span>"
           "<span class=\"key-brake\"><b>brake output, notch (right scale; "
        << xmlEscape(emergencyWord)
        << ": emergency)</b></span>"
           "<span class=\"key-beacon\"><b>beacon passed</b></span>"
           "<span class=\"key-action\"><b>driver's action</b></span>";
    // The legend explains failures only when the run has one to show.
    if (std::any_of(marks_.begin(), marks_.end(),
                    [](const Mark& m) { return m.kind == Mark::Failure; }))
        out << "<span class=\"key-failure\"><b>failed expectation</b></span>";
    out << "</div>\n"
           "<canvas id=\"chart\"></canvas><div id=\"marks\"></div>\n<div id=\"controls\"><button "
           "id=\"play\">Play</button><select id=\"rate\">"
           "<option value=\"1\">1x</option><option value=\"10\">10x</option>"
           "<option value=\"60\">60x</option></select><input id=\"scrub\" type=\"range\" "
           "min=\"0\" value=\"0\"><span id=\"clock\"></span> <a id=\"moment\" "
           "href=\"#\">link to this moment</a></div></div>\n";
}

// The run itself, as changes, in RUN for the page's script.
void CabPage::writeRun(std::ostream& out) const {
    // RUN has a script element of its own, ahead of the page's script, which can then read it as a
    // global constant.
    out << "<script>\nconst RUN = ";
    writeRunObject(out);
    out << ";\n</script>\n";
}

void CabPage::writeRunObject(std::ostream& out) const {
    // The whole run as one JSON object, without the script around it. The sound codes are taken
    // from the plug-in interface's constants, so the page's script need not keep numbers of its
    // own that could drift from them.
    out << "{\"title\":" << jsonText(scenario_.title) << ",\"frames\":" << frames_
        << ",\"emergencyNotch\":" << scenario_.vehicle.emergencyNotch()
        << ",\"brakeNotches\":" << names(scenario_.cab.brakeNotches)
        << ",\"powerNotches\":" << names(scenario_.cab.powerNotches)
        << ",\"sound\":{\"loop\":" << ats::binding::SoundLoop
        << ",\"quiet\":" << ats::binding::SoundLoopQuiet
        << ",\"once\":" << ats::binding::SoundPlayOnce
        << ",\"cont\":" << ats::binding::SoundContinue
        << "},\n\"channels\":{";  // the series, as the page's script names them
    // The handles, then each entry the page shows, as "panelN" or "soundN".
    const auto channel = [&](const std::string& name, const Changes& ch, bool first) {
        out << (first ? "" : ",\n") << '"' << name << "\":[";
        list(out, ch.frames);
        out << ',';
        list(out, ch.values);
        out << ']';
    };
    // Only the very first handle goes without a comma before it. The entries after the handles can
    // then always pass false.
    for (std::size_t i = 0; i < handleSeries; ++i) channel(handleNames[i], series_[i], i == 0);
    for (const Entry& e : shown()) {
        const int at = handleSeries + e.index + (e.panel ? 0 : scenario_.hostPanelEntries);
        channel((e.panel ? "panel" : "sound") + std::to_string(e.index),
                series_[static_cast<std::size_t>(at)], false);
    }
    out << "},\n\"speed\":";
    pieces(out, speed_);
    out << ",\n\"position\":";
    pieces(out, position_);
    out << ",\n\"time\":";
    pieces(out, time_);
    // Negative when the run has neither a failure nor a divergence.
    out << ",\n\"opensAt\":" << opensAt_;
    out << ",\n\"marks\":[";
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        // Each mark is [frame, kind, label], with the kind as the number of its place in Mark's
        // enumeration; reordering that changes what the page's script is told, here and in
        // writeChanges.
        out << (i ? "," : "") << '[' << marks_[i].frame << ',' << static_cast<int>(marks_[i].kind)
            << ',' << jsonText(marks_[i].label) << ']';
    }
    out << ']';
    // Already JSON, so it is written without quotes or escaping; a page that is not live has no
    // such member at all.
    if (!live_.empty()) out << ",\n\"live\":" << live_;
    out << '}';
}

}  // namespace simhost
