// The recording's writer (recording/format.h): CallWriter formats each call's
// line into a buffer of its own and hands it to a sink, a call's line in two
// pieces: what goes in before the call is made, its end once it has returned,
// so that a call that never returns is in the recording. Each version's
// Elapse line is written by its own file, version1.h and version2.h. Nothing
// is allocated after construction and nothing is thrown: the recorder DLL
// writes with it inside the simulator, as simhost does from a run.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "binding/interface/plugin_interface.h"
#include "recording/format.h"
#include "recording/line.h"
#include "recording/version1.h"
#include "recording/version2.h"

namespace ats::recording {

static_assert(latestVersion == version2::number);

// Writes calls to Sink, which has `void write(std::string_view line)`; each
// line ends with '\n'. The array sizes are clamped to 0 .. maxEntries, and a
// version other than 1 is the latest.
template <class Sink>
class CallWriter {
  public:
    CallWriter(Sink& sink, int panelEntries, int soundEntries, int version = latestVersion)
        : sink_(sink),
          panelEntries_(clamp(panelEntries)),
          soundEntries_(clamp(soundEntries)),
          version_(known(version)) {}

    int panelEntries() const { return panelEntries_; }
    int soundEntries() const { return soundEntries_; }
    // For the recordings to come.
    void setEntries(int panelEntries, int soundEntries) {
        panelEntries_ = clamp(panelEntries);
        soundEntries_ = clamp(soundEntries);
    }
    void setVersion(int version) { version_ = known(version); }

    // The first line; the arrays of "the frame before", its state and its
    // result start at zero.
    void begin() {
        std::memset(panelBefore_, 0, sizeof panelBefore_);
        std::memset(soundBefore_, 0, sizeof soundBefore_);
        version2_.begin();
        line_.clear();
        if (version_ == version1::number)
            version1::ElapseWriter::header(line_);
        else
            version2::ElapseWriter::header(line_, panelEntries_, soundEntries_);
        emit();
    }

    // A header line after the first, before the first call: "# " and the
    // text, its line ends and other control characters written as spaces.
    void header(std::string_view text) {
        line_.clear();
        line_ << token::header << ' ';
        for (const char c : text) line_ << (static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
        emit();
    }
    // A named one: "# name: value".
    void header(std::string_view name, std::string_view value) {
        line_.clear();
        line_ << token::header << ' ' << name << token::headerNamed;
        for (const char c : value) line_ << (static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
        emit();
    }

    // A call's line in two steps, so that a call that never returns is in
    // the recording: what goes in, written before the call is made ...
    void call(binding::Call c) {
        line_.clear();
        line_ << binding::callName(c);
        open();
    }
    void call(binding::Call c, std::int32_t value) {
        line_.clear();
        line_ << binding::callName(c) << ' ' << value;
        open();
    }
    template <class Record>
    void call(binding::Call c, const Record& record) {
        line_.clear();
        (line_ << binding::callName(c)).fields(record);
        open();
    }
    // ... then, once it has returned, the end of its line, with its result
    // where it has one (GetPluginVersion's; Elapse's is elapseOut) ...
    void returned() {
        line_.clear();
        emit();
    }
    void returned(std::int32_t result) {
        line_.clear();
        line_ << ' ' << token::results << ' ' << result;
        emit();
    }
    // ... or, when an exception left the plug-in, what it raised: the line
    // ends "raised 0xc0000005 (an access violation)", the recording's last.
    void raised(std::uint32_t code, std::string_view what) {
        if (!pending_) return;
        line_.clear();
        line_ << token::raised;
        line_.hex(code) << " (" << what << ')';
        emit();
    }
    // Whether a call's line is open: its call made, not yet returned.
    bool pending() const { return pending_; }

    // Elapse in two halves: what goes in, before the plug-in's call ...
    void elapseIn(const binding::VehicleState& s, const std::int32_t* panel,
                  const std::int32_t* sound) {
        line_.clear();
        if (version_ == version1::number)
            version1::ElapseWriter::in(line_, s, panel, sound, panelBefore_, soundBefore_,
                                       panelEntries_, soundEntries_);
        else
            version2_.in(line_, s, panel, sound, panelBefore_, soundBefore_, panelEntries_,
                         soundEntries_);
        open();
    }
    // ... and what the plug-in gave back.
    void elapseOut(const binding::Handles& h, const std::int32_t* panel,
                   const std::int32_t* sound) {
        line_.clear();
        if (version_ == version1::number)
            version1::ElapseWriter::out(line_, h, panel, sound, panelEntries_, soundEntries_);
        else
            version2_.out(line_, h, panel, sound, panelEntries_, soundEntries_);
        std::memcpy(panelBefore_, panel, 4 * static_cast<std::size_t>(panelEntries_));
        std::memcpy(soundBefore_, sound, 4 * static_cast<std::size_t>(soundEntries_));
        emit();
    }

  private:
    static int clamp(int n) { return n < 0 ? 0 : n > maxEntries ? maxEntries : n; }
    static int known(int version) {
        return version == version1::number ? version1::number : latestVersion;
    }
    // Ends a line (the header, or the end of a call's).
    void emit() {
        line_ << '\n';
        sink_.write(line_.text());
        pending_ = false;
    }
    // The start of a call's line, without its end.
    void open() {
        sink_.write(line_.text());
        pending_ = true;
    }

    Sink& sink_;
    int panelEntries_;
    int soundEntries_;
    int version_;
    std::int32_t panelBefore_[maxEntries];  // as the plug-in left them
    std::int32_t soundBefore_[maxEntries];
    version2::ElapseWriter version2_;
    bool pending_ = false;
    Line line_;
};

}  // namespace ats::recording
