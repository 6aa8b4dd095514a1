/*
 * Opens each requested file before the run, pairs it with a listener that gathers the frames, and
 * completes it afterwards. A file pointer that is set implies that its listener is too. Listeners
 * keeps plain pointers to these objects, so they must outlive the last frame sent.
 */
#include "simhost/outputs/run_outputs.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "simhost/outputs/cab_page.h"
#include "simhost/outputs/output_file.h"
#include "simhost/text/format.h"

namespace simhost {

// A line on a terminal, rewritten about once a second: how far a long run has
// come.
class Progress : public RunListener {
  public:
    ~Progress() override {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }
    void onFrame(const FrameRecord& f) override {
        // Looks at the clock only on frames whose index is a multiple of 4096 (0, 4096, 8192),
        // which keeps the cost per frame small.
        if ((f.index & 4095) != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::seconds(1)) return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\r\033[Ksimhost: %s, %lld frames, %.1f m",
                     formatClock(f.time).c_str(), static_cast<long long>(f.index), f.position);
        std::fflush(stderr);
    }

  private:
    // Starts at construction, so a run shorter than a second shows no line.
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    bool shown_ = false;
};

RunOutputs::RunOutputs(const OutputPaths& paths, const Scenario& scenario, Listeners& listeners)
    : paths_(paths) {
    if (!paths.csv.empty()) {
        csvFile_ = std::make_unique<OutputFile>(paths.csv, "trace");
        csv_ = std::make_unique<CsvTrace>(csvFile_->stream(), scenario.cab);
        listeners.add(*csv_);
    }
    if (!paths.plot.empty()) {
        plotFile_ = std::make_unique<OutputFile>(paths.plot, "chart");
        plot_ = std::make_unique<SvgPlot>(scenario);
        listeners.add(*plot_);
    }
    if (!paths.html.empty()) {
        htmlFile_ = std::make_unique<OutputFile>(paths.html, "cab page");
        page_ = std::make_unique<CabPage>(scenario);
        listeners.add(*page_);
    }
#ifdef _WIN32
    const bool terminal = _isatty(_fileno(stderr));
#else
    const bool terminal = isatty(STDERR_FILENO);
#endif
    if (terminal && paths.progress) {
        progress_ = std::make_unique<Progress>();
        listeners.add(*progress_);
    }
}

// Defined here, where the types the header only declares are complete, as unique_ptr needs to
// delete them.
RunOutputs::~RunOutputs() = default;

void RunOutputs::endProgress() {
    // Where a progress line was added, the listeners still point to the deleted object, so no
    // frame may follow this call.
    progress_.reset();
}

void RunOutputs::markDivergence(std::int64_t frame, const std::string& what) {
    if (page_) page_->markDivergence(frame, what);
}

void RunOutputs::finish(std::ostream& out) {
    if (csvFile_) {
        // Rows that waited go into the stream here, so this must come before done() closes it.
        if (!csv_->finish()) {
            throw std::runtime_error(paths_.csv +
                                     ": the trace's rows could not be kept in a temporary "
                                     "file until the end of the run");
        }
        csvFile_->done();
        out << "  trace written to " << paths_.csv << '\n';
    }
    if (plotFile_) {
        plot_->write(plotFile_->stream());
        plotFile_->done();
        out << "  chart written to " << paths_.plot << '\n';
    }
    if (htmlFile_) {
        page_->write(htmlFile_->stream());
        htmlFile_->done();
        out << "  cab page written to " << paths_.html << '\n';
    }
    // Flushed first, so that a failure to write buffered text shows in the check.
    out.flush();
    if (!out) throw std::runtime_error("standard output: writing the event log failed");
}

}  // namespace simhost
