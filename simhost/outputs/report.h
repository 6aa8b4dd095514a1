// What a run shows a person: the event log with its summary, the per-frame CSV
// trace and the SVG timeline chart, each a RunListener, and Listeners, which
// hands a run to several. Their words come from wording.h, their names for
// entries from the run's cab description (simhost/cab/cab_description.h) and
// their formats from format.h.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "simhost/run/run.h"

namespace simhost {

class BuiltInPlugin;

// Clock, position, speed and, in words, what changed; a summary at the end.
class EventLog : public RunListener {
  public:
    // With quiet set only the header and the summary are printed; verbose adds
    // the changes of the entries the cab description leaves out or marks
    // quiet. Driving the built-in plug-in, our own ATS, each brake it applies
    // is told with the cause it gives (asked after each frame's Elapse);
    // with none, of another plug-in, as what the outputs show.
    EventLog(std::ostream& out, const Scenario& scenario, bool verbose, bool quiet,
             const BuiltInPlugin* builtIn);
    void onEvent(const FrameRecord& at, const Event& event) override;
    void onFrame(const FrameRecord& frame) override;
    void onFailure(const FrameRecord& at, const Failure& failure) override;
    void onNote(const FrameRecord& at, const std::string& what) override { line(at, what); }
    void summary(const RunResult& result, const std::string& pluginName);

  private:
    void line(const FrameRecord& at, const std::string& what);
    void startLine(const FrameRecord& f);
    void brakeChange(const FrameRecord& f);
    void entryChanges(const FrameRecord& f, bool panel);
    void remember(const FrameRecord& f);

    std::ostream& out_;
    const Scenario& scenario_;
    const CabDescription& cab_;
    bool verbose_;
    bool quiet_;
    const BuiltInPlugin* builtIn_;
    bool first_ = true;
    FrameRecord previous_;
    // Figures for the summary.
    double maxSpeed_ = 0.0;
    std::int64_t emergencyFrames_ = 0;
    std::int64_t serviceFrames_ = 0;
    int emergencyApplications_ = 0;
    int serviceApplications_ = 0;
    int beacons_ = 0;  // passed, each told to the plug-in
    int actions_ = 0;  // of the driver's, each told to the plug-in
};

// One CSV row per frame, under a header that names every column: the
// handle outputs, an entry of the host's arrays for each the cab description
// names, then the driver's own handles (driver_brake, driver_power,
// driver_reverser), last so that the columns before them stay where
// readers of older traces find them. Without a description, a column for every entry the plug-in
// wrote, which only the end of the run tells: the rows wait in a temporary file until finish().
class CsvTrace : public RunListener {
  public:
    CsvTrace(std::ostream& out, const CabDescription& cab);
    ~CsvTrace() override;
    void onFrame(const FrameRecord& frame) override;
    // Writes what waits; false when the temporary file failed.
    bool finish();

  private:
    struct Column {
        bool panel;
        int index;
    };
    void row(std::ostream& out, const FrameRecord& f) const;

    std::ostream& out_;
    const CabDescription& cab_;
    std::vector<Column> columns_;  // described; or, waiting, every entry written so far
    // Without a description: the rows so far, each the handles' part and
    // then the entries that changed since the row before.
    std::filesystem::path waitingPath_;
    std::fstream waiting_;
    std::vector<std::int32_t> lastPanel_, lastSound_;
    std::vector<bool> writtenPanel_, writtenSound_;
};

// Collects what the chart needs and writes it as SVG at the end: the speed and
// brake curves (the brake's scale by the cab's notch names), one row per lamp
// and written sound slot, the beacons and driver actions as marks, and each
// failed expectation at its moment with its file:line, what was expected and
// what was found.
class SvgPlot : public RunListener {
  public:
    explicit SvgPlot(const Scenario& scenario);
    void onEvent(const FrameRecord& at, const Event& event) override;
    void onFailure(const FrameRecord& at, const Failure& failure) override;
    void onFrame(const FrameRecord& frame) override;
    void write(std::ostream& out) const;

    // A lamp or a sound of the description; without one, each entry the
    // plug-in writes, from the frame it first changes.
    struct Row {
        bool panel;  // a panel entry, drawn lit while it is on; else a sound
        int index;
        std::string name;
        const CabSlot* slot;  // null for an entry the description leaves out
        std::string colour;
    };

  private:
    struct Sample {
        std::int64_t time;
        double position;
        double speed;
        std::int32_t brake;
        // One value per row; a row added later was 0 until then.
        std::vector<std::int32_t> rows;
    };
    void addRow(bool panel, int index, const CabSlot* slot);
    struct Mark {
        std::int64_t time;
        bool beacon;
        std::string label;
    };
    struct Layout;
    // The parts of the chart, top to bottom.
    void writeHeading(std::ostream& out, const Layout& l) const;
    void writeTimeTicks(std::ostream& out, const Layout& l) const;
    void writeSpeedScale(std::ostream& out, const Layout& l) const;
    void writeBrakeScale(std::ostream& out, const Layout& l) const;
    void writeMarks(std::ostream& out, const Layout& l) const;
    void writeCurves(std::ostream& out, const Layout& l) const;
    void writeRow(std::ostream& out, const Layout& l, std::size_t row) const;
    void writeFailures(std::ostream& out, const Layout& l, double keyY) const;

    const Scenario& scenario_;
    std::vector<Row> rows_;
    std::vector<Sample> samples_;
    std::vector<Mark> marks_;
    std::vector<Mark> failures_;               // the words describeFailure() gives, with the file
    std::vector<bool> seenPanel_, seenSound_;  // entries with a row, without a description
};

// Several listeners in turn.
class Listeners : public RunListener {
  public:
    void add(RunListener& l) { all_.push_back(&l); }
    void onEvent(const FrameRecord& at, const Event& event) override {
        for (RunListener* l : all_) l->onEvent(at, event);
    }
    void onFrame(const FrameRecord& frame) override {
        for (RunListener* l : all_) l->onFrame(frame);
    }
    void onFailure(const FrameRecord& at, const Failure& failure) override {
        for (RunListener* l : all_) l->onFailure(at, failure);
    }
    void onNote(const FrameRecord& at, const std::string& what) override {
        for (RunListener* l : all_) l->onNote(at, what);
    }

  private:
    std::vector<RunListener*> all_;
};

}  // namespace simhost
