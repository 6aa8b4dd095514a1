// The cab on a page: a self-contained HTML file that replays a run as the
// driver would see it, with the run's timeline under it.
//
// The page stores changes, not frames: each output as the frames where its
// value changed, the speed, the position and the clock as straight pieces,
// the events as marks, so a long run stays small. Each panel indicator carries data-panel="N", each
// sound indicator data-sound="N", and both data-value, the value shown at the current moment (the
// address fragment #t=CLOCK_MS names the moment). A replay's page marks its divergence and opens
// there; a run's page marks each failed expectation at its frame, with its file:line, what was
// expected and what was found, lists them under the title, and opens at the first.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "simhost/run/run.h"

namespace simhost {

class CabPage : public RunListener {
  public:
    explicit CabPage(const Scenario& scenario);
    void onEvent(const FrameRecord& at, const Event& event) override;
    void onFrame(const FrameRecord& frame) override;
    // A failed expectation, or the run's own failure, at this frame: marked,
    // and the page opens at the earliest one unless its address asks for
    // another moment or a replay's divergence is marked.
    void onFailure(const FrameRecord& at, const Failure& failure) override;
    // A replay's divergence at this frame: marked, and the page opens there
    // unless its address asks for another moment.
    void markDivergence(std::int64_t frame, const std::string& what);
    void write(std::ostream& out) const;

    // A live drive's page: RUN.live holds this JSON object (what the drive
    // tells the page: its keys, its handles, its sounds), and the page's
    // live script (page/live.js) connects to the drive and draws the
    // driver's controls.
    void makeLive(std::string liveJson);
    // The run so far, the object the page's script calls RUN.
    void writeRunObject(std::ostream& out) const;
    // What a live page has been sent of the run: of each series, of the
    // pieces and of the marks, how much.
    struct Sent {
        std::vector<std::size_t> series;
        std::size_t speed = 0, position = 0, time = 0, marks = 0;
    };
    // The run's changes since `sent`, as the JSON object a live page adds to
    // RUN (live.js): the channels' new changes, each quantity's pieces from
    // the last one sent on (whose slope may have come since), the new marks.
    // Advances `sent`.
    void writeChanges(std::ostream& out, Sent& sent) const;
    // The value an entry or a handle had at a frame: the handle outputs
    // (0 brake, 1 power, 2 reverser), the driver's three, then the panel
    // and the sound arrays' entries.
    std::int32_t valueAt(std::size_t series, std::int64_t frame) const;
    // Whether it was other than 0 on a frame up to this one.
    bool writtenBy(std::size_t series, std::int64_t frame) const;
    std::size_t panelSeries(int index) const { return handleSeriesCount + index; }
    std::size_t soundSeries(int index) const {
        return handleSeriesCount + scenario_.hostPanelEntries + index;
    }
    static constexpr std::size_t handleSeriesCount = 6;
    std::int64_t frames() const { return frames_; }

  private:
    // The frames where a value changed, with the new value.
    struct Changes {
        std::vector<std::int64_t> frames;
        std::vector<std::int32_t> values;
        void add(std::int64_t frame, std::int32_t value);
    };
    // Straight pieces: from each knot frame on, value + slope × frames.
    struct Pieces {
        double tolerance;
        std::vector<std::int64_t> frames;
        std::vector<double> values;
        std::vector<double> slopes;
        bool awaitingSlope = false;
        void add(std::int64_t frame, double value);
    };
    static void pieces(std::ostream& out, const Pieces& p);

    // An entry of the host's arrays that the page shows: each the
    // description names, or without one each the plug-in writes.
    struct Entry {
        bool panel;
        int index;
        const CabSlot* slot;  // null for an entry the description leaves out
    };
    std::vector<Entry> shown() const;

    // The parts of the page, top to bottom.
    void writeHeading(std::ostream& out) const;
    // The heading an entry is drawn under: its slot's group, else "Panel"
    // or "Sounds".
    static std::string groupOf(const Entry& entry);
    void writeGroup(std::ostream& out, const std::string& group,
                    const std::vector<Entry>& entries) const;
    void writeEntry(std::ostream& out, const Entry& entry) const;
    void writeHandles(std::ostream& out) const;
    void writeTimeline(std::ostream& out) const;
    void writeRun(std::ostream& out) const;

    struct Mark {
        enum Kind { Action = 0, Beacon = 1, Divergence = 2, Failure = 3 };
        std::int64_t frame;
        Kind kind;
        std::string label;
    };

    const Scenario& scenario_;
    std::int64_t frames_ = 0;
    // The handle outputs, the driver's handles, then every entry of the
    // panel array and of the sound array.
    std::vector<Changes> series_;
    Pieces speed_{0.0005, {}, {}, {}, false};   // km/h, shown to 0.1
    Pieces position_{0.04, {}, {}, {}, false};  // m, shown to 0.1
    // The clock of each frame, which a real simulator does not step evenly.
    Pieces time_{0.4, {}, {}, {}, false};  // ms
    std::vector<Mark> marks_;
    std::int64_t opensAt_ = -1;
    bool diverged_ = false;  // opensAt_ is a divergence's, which a failure leaves
    std::string live_;       // RUN.live, for a live drive's page
};

}  // namespace simhost
