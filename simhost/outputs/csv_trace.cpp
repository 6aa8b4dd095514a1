// The CSV trace: one row per frame under named columns.
#include <cstdio>
#include <random>

#include "simhost/outputs/report.h"

namespace simhost {

namespace {

// The clock, the place, the speed and the handle outputs: the start of a row.
std::string handlesPart(const FrameRecord& f) {
    // The fields must stay in the order of handlesHeader. finish copies this text unchanged from
    // the waiting file, so both kinds of trace print the same digits.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%d,%.3f,%.3f,%d,%d,%d", f.clock, f.position, f.speed,
                  f.handles.brake, f.handles.power, f.handles.reverser);
    return buf;
}

const char* const handlesHeader = "clock_ms,position_m,speed_kmh,brake,power,reverser";

// The driver's own handles, before the plug-in's arbitration: the end of a
// row, after the entries, so that a reader of the columns before them reads
// the same.
std::string driverPart(const FrameRecord& f) {
    // Three commas and three int values of at most 11 characters take 36, so 48 holds any row's
    // end. The text starts with a comma, which finish relies on to find where it begins.
    char buf[48];
    std::snprintf(buf, sizeof buf, ",%d,%d,%d", f.driver.brake, f.driver.power, f.driver.reverser);
    return buf;
}

const char* const driverHeader = ",driver_brake,driver_power,driver_reverser";

// Gives "panel20" for an entry without a slot or whose slot has no column text, and "panel20_door"
// when that text is "door". The number is always there, so two entries never share a name.
std::string columnName(const CabDescription& cab, bool panel, int index) {
    std::string name = (panel ? "panel" : "sound") + std::to_string(index);
    const CabSlot* slot = cab.slot(panel, index);
    if (slot != nullptr && !slot->column.empty()) name += "_" + slot->column;
    return name;
}

}  // namespace

// With a description the columns are known at once, so the header goes out here and onFrame writes
// finished rows. Without one, a column is wanted only for an entry that changes during the run,
// which is known only at the end; the rows wait in a temporary file until finish writes the header
// and all of them.
CsvTrace::CsvTrace(std::ostream& out, const CabDescription& cab) : out_(out), cab_(cab) {
    if (cab.neutral) {
        // A name of this trace's own in the temporary folder.
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
        std::random_device random;
        // Tries up to 16 random names and stops at the first that opens. A name already present is
        // passed over, since opening with trunc would empty that file.
        for (int attempt = 0; attempt < 16 && !waiting_.is_open(); ++attempt) {
            char name[48];
            std::snprintf(name, sizeof name, "simhost-trace-%08x%08x.tmp", random(), random());
            waitingPath_ = folder / name;
            if (std::filesystem::exists(waitingPath_, ec)) continue;
            waiting_.open(waitingPath_,
                          std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
        }
        return;
    }
    // Columns follow the description's order, panel before sound, not the order of the indexes.
    for (const CabSlot& slot : cab.panel) columns_.push_back(Column{true, slot.index});
    for (const CabSlot& slot : cab.sound) columns_.push_back(Column{false, slot.index});
    out_ << handlesHeader;
    for (const Column& c : columns_) out_ << ',' << columnName(cab_, c.panel, c.index);
    out_ << driverHeader << '\n';
}

// Only a trace without a description has a file to remove. It is closed first because some
// platforms refuse to delete an open file, and the error_code overload keeps the destructor from
// throwing.
CsvTrace::~CsvTrace() {
    if (!waiting_.is_open()) return;
    waiting_.close();
    std::error_code ec;
    std::filesystem::remove(waitingPath_, ec);
}

void CsvTrace::row(std::ostream& out, const FrameRecord& f) const {
    out << handlesPart(f);
    for (const Column& c : columns_) {
        const std::vector<std::int32_t>& values = c.panel ? f.panel : f.sound;
        const auto i = static_cast<std::size_t>(c.index);
        out << ',';
        // An index beyond the host's array leaves its field empty but keeps the comma, so later
        // columns stay under their headings.
        if (i < values.size()) out << values[i];
    }
    out << driverPart(f) << '\n';
}

void CsvTrace::onFrame(const FrameRecord& f) {
    if (!cab_.neutral) {
        row(out_, f);
        return;
    }
    if (!waiting_) return;
    // The row's start, the driver's handles, then "p20=1 s3=1" for the
    // entries that changed.
    std::string text = handlesPart(f) + driverPart(f);
    // The bar divides the ready-made fields from the changes. If only panel entry 20 became 1, the
    // line ends "|p20=1 "; if nothing changed, it ends with the bar.
    text += '|';
    for (const bool panel : {true, false}) {
        const std::vector<std::int32_t>& now = panel ? f.panel : f.sound;
        std::vector<std::int32_t>& last = panel ? lastPanel_ : lastSound_;
        std::vector<bool>& written = panel ? writtenPanel_ : writtenSound_;
        // On the first frame these are empty and grow to the host's sizes, filled with 0. Entries
        // already set then count as changes from 0, which is the state finish starts from.
        if (last.size() != now.size()) {
            last.resize(now.size(), 0);
            written.resize(now.size(), false);
        }
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i] == last[i]) continue;
            last[i] = now[i];
            // Stays true even if the entry later returns to 0, so it keeps its column.
            written[i] = true;
            text += (panel ? 'p' : 's') + std::to_string(i) + '=' + std::to_string(now[i]) + ' ';
        }
    }
    text += '\n';
    waiting_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// To be called once, after the last frame. It reads the waiting file back, applying each line's
// changes to a running copy of the arrays, and writes a full row per line. False means the rows
// could not be kept or read back.
bool CsvTrace::finish() {
    if (!cab_.neutral) return true;
    // A failed write leaves the stream in error and onFrame then drops its rows silently; this is
    // where that is reported. The flush also brings out write errors still held in the buffer.
    if (!waiting_.is_open() || !waiting_.flush()) return false;
    for (const bool panel : {true, false}) {
        const std::vector<bool>& written = panel ? writtenPanel_ : writtenSound_;
        for (std::size_t i = 0; i < written.size(); ++i) {
            // Panel columns come first, then sounds, each by rising index. An entry that stayed 0
            // for the whole run gets none.
            if (written[i]) columns_.push_back(Column{panel, static_cast<int>(i)});
        }
    }
    out_ << handlesHeader;
    for (const Column& c : columns_) out_ << ',' << columnName(cab_, c.panel, c.index);
    out_ << driverHeader << '\n';
    waiting_.seekg(0);
    // These live outside the loop over lines, so an entry a line does not mention keeps its value
    // from the rows before.
    std::vector<std::int32_t> panel(lastPanel_.size(), 0), sound(lastSound_.size(), 0);
    std::string line;
    while (std::getline(waiting_, line)) {
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos) return false;
        // "p20=1 s3=1 ", as onFrame wrote it.
        for (std::size_t at = bar + 1; at < line.size();) {
            const std::size_t eq = line.find('=', at);
            const std::size_t end = line.find(' ', at);
            if (eq == std::string::npos || end == std::string::npos || eq > end) return false;
            const std::size_t index = std::stoul(line.substr(at + 1, eq - at - 1));
            const auto value =
                static_cast<std::int32_t>(std::stol(line.substr(eq + 1, end - eq - 1)));
            std::vector<std::int32_t>& values = line[at] == 'p' ? panel : sound;
            if (index >= values.size()) return false;
            values[index] = value;
            at = end + 1;
        }
        // The handles' part, the entries, then the driver's part, the last
        // three fields before the bar.
        const std::size_t driver =
            line.rfind(',', line.rfind(',', line.rfind(',', bar - 1) - 1) - 1);
        if (driver == std::string::npos) return false;
        // For "0,5.000,30.000,0,1,1,2,1,1|p20=1 ", driver is the comma before the 2: the six
        // leading fields go out, then the entries' values, then ",2,1,1".
        out_.write(line.data(), static_cast<std::streamsize>(driver));
        for (const Column& c : columns_) {
            out_ << ',' << (c.panel ? panel : sound)[static_cast<std::size_t>(c.index)];
        }
        out_.write(line.data() + driver, static_cast<std::streamsize>(bar - driver));
        out_ << '\n';
    }
    // getline also stops on a read error, so only reaching the end of the file counts as success.
    return waiting_.eof();
}

}  // namespace simhost
