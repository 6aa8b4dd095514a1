// The shrink engine: a failing list of parts (a recording's calls, a
// scenario's actions) cut down to a smallest list that still fails the same
// way, by removing parts; the trials of each round made side by side. What a
// part is and what "the same way" means is the caller's: the engine sees
// only indices and a judge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace simhost::shrink {

// The parts a trial keeps: indices into the caller's list, ascending.
using Kept = std::vector<std::size_t>;

// Whether a trial's parts still fail the same way. Called from as many
// threads at once as there are jobs; each call must stand alone (a trial in
// a fresh process, say).
using Judge = std::function<bool(const Kept&)>;

// How far a shrink has come, told after each round of trials.
struct Progress {
    std::int64_t trials = 0;  // judged so far, in every pass
    std::size_t size = 0;     // the parts kept now
};

struct Options {
    int jobs = 1;  // trials judged at once, at least 1
    // Whether to stop (a Ctrl-C, say), asked before each round: the
    // trials being judged end, and the smallest list found so far is the
    // result.
    std::function<bool()> stop;
    std::function<void(const Progress&)> progress;  // after each round, when set
};

// One shrink's state across passes: its options and its trials so far.
class Shrinker {
  public:
    explicit Shrinker(Options options) : options_(std::move(options)) {}

    // Removes parts while the rest still fails: chunks of halves, quarters
    // and so on down to single parts (delta debugging's complements), the
    // first chunk in order whose removal still fails taken at each round, so
    // that the result is the same for any number of jobs when the judge is
    // the same. `kept` must fail (the caller's trial, not counted). Ends with
    // no single part removable, or when stopped.
    Kept removeParts(Kept kept, const Judge& fails);

    // Drops the longest run of parts from the front, then from the back,
    // that can go with the rest still failing, assuming that dropping fewer
    // fails too where more does (a cut before a failure's cause): about
    // log(size) / log(jobs + 1) rounds each, before removeParts' finer work.
    Kept cutEnds(Kept kept, const Judge& fails);

    // The smallest value in [low, value] for which fails(v) holds, assuming
    // that it holds from some value on (a time shortened, a count lowered);
    // value itself must fail. Rounds of jobs trials, as cutEnds.
    std::int64_t lowest(std::int64_t low, std::int64_t value,
                        const std::function<bool(std::int64_t)>& fails);

    std::int64_t trials() const { return trials_; }
    bool stopped() const { return options_.stop && options_.stop(); }

  private:
    // Judges the candidates, up to jobs at once, and returns the index of
    // the first (in order) that fails, or -1; all of one batch are judged
    // before the next is begun, and the batches stop at the first that has
    // a failing candidate.
    std::ptrdiff_t firstFailing(const std::vector<Kept>& candidates, const Judge& fails);
    // The cut point search shared by cutEnds and lowest: the smallest k in
    // [low, high] with fails(k), given fails(high).
    std::int64_t search(std::int64_t low, std::int64_t high,
                        const std::function<bool(std::int64_t)>& fails);
    void told(std::size_t size);

    Options options_;
    std::int64_t trials_ = 0;
    std::size_t size_ = 0;  // the parts kept, as last told
};

}  // namespace simhost::shrink
