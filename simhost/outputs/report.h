// What a run shows a person: the event log with its summary, the per-frame CSV
// trace and the SVG timeline chart, each a RunListener, and Listeners, which
// hands a run to several. Their words come from wording.h, their names for
// slots from the cab layout and their formats from format.h.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "simhost/run/run.h"

namespace simhost {

// Clock, position, speed and, in words, what changed; a summary at the end.
class EventLog : public RunListener {
  public:
    // With quiet set only the header and the summary are printed; verbose adds
    // every change of the ammeter.
    EventLog(std::ostream& out, const Scenario& scenario, bool verbose, bool quiet);
    void onEvent(const FrameRecord& at, const Event& event) override;
    void onFrame(const FrameRecord& frame) override;
    void onFailure(const FrameRecord& at, const Failure& failure) override;
    void onNote(const FrameRecord& at, const std::string& what) override { line(at, what); }
    void summary(const RunResult& result, const std::string& pluginName);

  private:
    void line(const FrameRecord& at, const std::string& what);
    void brakeChange(const FrameRecord& f);

    std::ostream& out_;
    const Scenario& scenario_;
    bool verbose_;
    bool quiet_;
    bool first_ = true;
    FrameRecord previous_;
    // Figures for the summary.
    double maxSpeed_ = 0.0;
    std::int64_t emergencyFrames_ = 0;
    std::int64_t serviceFrames_ = 0;
    int emergencyApplications_ = 0;
    int serviceApplications_ = 0;
    int events_ = 0;
};

// One CSV row per frame, under a header that names every column.
class CsvTrace : public RunListener {
  public:
    explicit CsvTrace(std::ostream& out);
    void onFrame(const FrameRecord& frame) override;

  private:
    std::ostream& out_;
};

// Collects what the chart needs and writes it as SVG at the end: the speed and
// brake curves, one row per lamp and written sound slot, and the beacons and
// driver actions as marks.
class SvgPlot : public RunListener {
  public:
    explicit SvgPlot(const Scenario& scenario);
    void onEvent(const FrameRecord& at, const Event& event) override;
    void onFrame(const FrameRecord& frame) override;
    void write(std::ostream& out) const;

    struct Row {
        const ats::cab::SlotInfo* slot;
        bool lamp;  // a panel lamp, else a sound slot
    };

  private:
    struct Sample {
        std::int64_t time;
        double position;
        double speed;
        std::int32_t brake;
        std::vector<std::int32_t> rows;  // one value per row
    };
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

    const Scenario& scenario_;
    std::vector<Row> rows_;
    std::vector<Sample> samples_;
    std::vector<Mark> marks_;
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
