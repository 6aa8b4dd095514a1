// A scenario and the course of its run as 32-bit words, for the Windows
// helper that runs a scenario next to the DLL and streams the run back.
//
// Decoding checks every length against what is left; a stream that does not
// fit is a std::runtime_error, never a read past the words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "simhost/run/run.h"

namespace simhost::wire {

class Writer {
  public:
    explicit Writer(std::vector<std::uint32_t>& out) : out_(out) {}
    void u32(std::uint32_t v) { out_.push_back(v); }
    void i32(std::int32_t v) { out_.push_back(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v);
    void f64(double v);
    void text(const std::string& s);

  private:
    std::vector<std::uint32_t>& out_;
};

class Reader {
  public:
    Reader(const std::uint32_t* words, std::size_t count) : at_(words), end_(words + count) {}
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64();
    double f64();
    std::string text();
    bool done() const { return at_ == end_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

  private:
    const std::uint32_t* at_;
    const std::uint32_t* end_;
};

void encode(Writer& w, const Scenario& scenario);
Scenario decodeScenario(Reader& r);

// The messages of a run's course, each led by its tag.
enum Tag : std::uint32_t {
    TagEvent = 2,
    TagFailure,        // as the run reports it, with the frame it came on
    TagResultFailure,  // one of the result's failures, ahead of TagResult
    TagResult,         // the result, without its failures
    TagPad,            // nothing more before the end of the ring
    TagFrameChange,    // a frame as what changed since the frame before
};

// Frames as their changes: the index, the time and the clock advance by one
// frame unless given, every other field is given only when it changed, so a
// frame is a few words where a whole one is thirty-six.
class FrameChanges {
  public:
    explicit FrameChanges(std::int32_t frameMs) : frameMs_(frameMs) {}
    void encode(Writer& w, const FrameRecord& frame);
    FrameRecord decode(Reader& r);

  private:
    std::int32_t frameMs_;
    FrameRecord last_{};
    bool first_ = true;
};

// An event names its beacon or action by index in the scenario, with the
// frame it precedes as it stood then (no handles yet).
void encodeEvent(Writer& w, const Scenario& scenario, const FrameRecord& at, const Event& event);
Event decodeEvent(Reader& r, const Scenario& scenario, FrameRecord& at);
void encode(Writer& w, const Failure& failure);
Failure decodeFailure(Reader& r);
// The result goes as its failures, one message each, then the rest.
void encodeResultFailure(Writer& w, const Failure& failure);
Failure decodeResultFailure(Reader& r);
void encode(Writer& w, const RunResult& result);
RunResult decodeResult(Reader& r);

}  // namespace simhost::wire
