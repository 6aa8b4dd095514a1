// The files a run, a replay or a live drive writes besides its event log (the
// CSV trace, the SVG chart, the cab page), each a listener while the run goes
// and written and checked at its end; and, on a terminal, the progress line
// of a long run.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "simhost/outputs/report.h"
#include "simhost/run/run.h"

namespace simhost {

class CabPage;
class OutputFile;
class Progress;

// Where each goes; an empty path writes none.
struct OutputPaths {
    std::string csv;       // the per-frame trace
    std::string plot;      // the timeline chart
    std::string html;      // the cab page
    bool progress = true;  // the progress line, when standard error is a terminal
};

class RunOutputs {
  public:
    // Opens the files at once (OutputFile: std::runtime_error for one that
    // cannot be written) and adds each output to the listeners, which must
    // outlive the run.
    RunOutputs(const OutputPaths& paths, const Scenario& scenario, Listeners& listeners);
    ~RunOutputs();
    // Clears the progress line, before the summary is printed under it.
    void endProgress();
    // A replay's divergence, marked on the cab page if there is one.
    void markDivergence(std::int64_t frame, const std::string& what);
    // Writes each file, checks it and says so on out ("  trace written to
    // PATH"), then checks out itself; throws std::runtime_error naming the
    // file (or standard output) that failed.
    void finish(std::ostream& out);

  private:
    OutputPaths paths_;
    std::unique_ptr<OutputFile> csvFile_, plotFile_, htmlFile_;
    std::unique_ptr<CsvTrace> csv_;
    std::unique_ptr<SvgPlot> plot_;
    std::unique_ptr<CabPage> page_;
    std::unique_ptr<Progress> progress_;
};

}  // namespace simhost
