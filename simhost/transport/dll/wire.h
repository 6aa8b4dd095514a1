// A scenario and the answers of its run as 32-bit words, for the helper that
// runs a scenario next to the DLL and streams back what the plug-in answered.
//
// Decoding checks every length against what is left; a stream that does not
// fit is a std::runtime_error, never a read past the words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "simhost/port/frame_changes.h"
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

// The records of a whole run's stream, each led by its tag.
enum Tag : std::uint32_t {
    TagPad = 6,  // nothing more before the end of the ring
    TagAnswer,   // what the plug-in's Elapse handed back (Answer)
};

// A whole run's answers, as the helper streams them while it runs the
// scenario next to the DLL and the host runs the same loop without it. The
// plug-in reaches the run only through what Elapse hands back, so the helper
// sends that alone: at each frame where the handles or an entry of the
// arrays differ from the frame before, and at least every answerGap frames
// otherwise. Each answer carries the state the frame handed the plug-in,
// which the host's loop must have handed it too.
inline constexpr std::int64_t answerGap = 1024;

struct Answer {
    std::int64_t frame = 0;  // from 0; the frames since the answer before are as it left them
    VehicleState state{};
    HandleOutputs handles;
    // The entries that differ from the answer before (the first answer's,
    // from entries all 0).
    FrameChanges entries;
};

void encode(Writer& w, const Answer& answer);
// Throws std::runtime_error for an answer that does not fit, or names an
// entry past entryCount.
Answer decodeAnswer(Reader& r, std::uint32_t entryCount);

}  // namespace simhost::wire
