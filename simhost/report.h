// What a run shows a person: the event log with its summary, the per-frame CSV
// trace and the SVG timeline chart. Each is a RunListener.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "simhost/run.h"

namespace simhost {

// Clock, position, speed and, in words, what changed; a summary at the end.
class EventLog : public RunListener {
  public:
    // With quiet set only the header and the summary are printed.
    EventLog(std::ostream& out, const Scenario& scenario, bool verbose, bool quiet);
    void onEvent(const FrameRecord& at, const std::string& what) override;
    void onFrame(const FrameRecord& frame) override;
    void onFailure(const FrameRecord& at, const Failure& failure) override;
    void summary(const RunResult& result, const std::string& pluginName);

  private:
    void line(const FrameRecord& at, const std::string& what);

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

// One CSV row per frame.
class CsvTrace : public RunListener {
  public:
    explicit CsvTrace(std::ostream& out);
    void onFrame(const FrameRecord& frame) override;

  private:
    std::ostream& out_;
};

// Collects what the chart needs and writes it as SVG at the end.
class SvgPlot : public RunListener {
  public:
    explicit SvgPlot(const Scenario& scenario) : scenario_(scenario) {}
    void onEvent(const FrameRecord& at, const std::string& what) override;
    void onFrame(const FrameRecord& frame) override;
    void write(std::ostream& out) const;

  private:
    struct Sample {
        std::int32_t clock;
        double position;
        double speed;
        std::int32_t brake;
        std::array<std::int32_t, 4> lamps;
        std::array<std::int32_t, 6> sounds;  // slots 0, 1, 2, 3, 6, 7
    };
    struct Mark {
        std::int32_t clock;
        std::string label;
    };
    const Scenario& scenario_;
    std::vector<Sample> samples_;
    std::vector<Mark> marks_;
};

// Several listeners in turn.
class Listeners : public RunListener {
  public:
    void add(RunListener& l) { all_.push_back(&l); }
    void onEvent(const FrameRecord& at, const std::string& what) override {
        for (RunListener* l : all_) l->onEvent(at, what);
    }
    void onFrame(const FrameRecord& frame) override {
        for (RunListener* l : all_) l->onFrame(frame);
    }
    void onFailure(const FrameRecord& at, const Failure& failure) override {
        for (RunListener* l : all_) l->onFailure(at, failure);
    }

  private:
    std::vector<RunListener*> all_;
};

}  // namespace simhost
