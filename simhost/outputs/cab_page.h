// The cab on a page: a self-contained HTML file that replays a run as the
// driver would see it, with the run's timeline under it.
//
// The page stores changes, not frames: each output as the frames where its
// value changed, the speed as straight pieces, the events as marks, so a long
// run stays small. Each panel indicator carries data-panel="N", each sound
// indicator data-sound="N", and both data-value, the value shown at the
// current moment (the address fragment #t=CLOCK_MS names the moment).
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

    struct Mark {
        std::int64_t frame;
        bool beacon;
        std::string label;
    };

    const Scenario& scenario_;
    std::int64_t frames_ = 0;
    std::int64_t startTime_ = 0;
    std::vector<Changes> series_;               // see seriesNames() in the .cpp
    Pieces speed_{0.0005, {}, {}, {}, false};   // km/h, shown to 0.1
    Pieces position_{0.04, {}, {}, {}, false};  // m, shown to 0.1
    std::vector<Mark> marks_;
};

}  // namespace simhost
