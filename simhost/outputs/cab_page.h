// The cab on a page: a self-contained HTML file that replays a run as the
// driver would see it, with the run's timeline under it.
//
// The page stores changes, not frames: each output as the frames where its
// value changed, the speed, the position and the clock as straight pieces,
// the events as marks, so a long run stays small. Each panel indicator carries data-panel="N", each
// sound indicator data-sound="N", and both data-value, the value shown at the current moment (the
// address fragment #t=CLOCK_MS names the moment). A replay's page marks its divergence and opens
// there.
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
    // A replay's divergence at this frame: marked, and the page opens there
    // unless its address asks for another moment.
    void markDivergence(std::int64_t frame, const std::string& what);
    void write(std::ostream& out) const;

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
    void writeGroup(std::ostream& out, bool panel, const std::string& group,
                    const std::vector<Entry>& entries) const;
    void writeEntry(std::ostream& out, const Entry& entry) const;
    void writeHandles(std::ostream& out) const;
    void writeTimeline(std::ostream& out) const;
    void writeRun(std::ostream& out) const;

    struct Mark {
        enum Kind { Action = 0, Beacon = 1, Divergence = 2 };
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
};

}  // namespace simhost
