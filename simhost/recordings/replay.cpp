// The replay: a recording's calls played in order into a plug-in, every
// result and recorded array entry compared, up to the first divergence.
#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "ground/arithmetic.h"
#include "simhost/outputs/wording.h"
#include "simhost/recordings/reader.h"
#include "simhost/recordings/recording.h"
#include "simhost/scenario/action_kinds.h"
#include "simhost/text/format.h"

namespace simhost {

namespace {

// Drives one replay. run() reads the calls and hands them to event() or elapse(), which play them
// and return false once a result differs. frame_, driver_ and the two arrays carry over from call
// to call, so the calls must be played in the recorded order, and an object serves one run.
class Replay {
  public:
    Replay(const std::string& path, const RecordingSummary& summary, PluginPort& plugin,
           RunListener& listener, std::ostream& out, const CabDescription& cab)
        : cab_(cab),
          reader_(path),
          plugin_(plugin),
          listener_(listener),
          out_(out),
          panel_(static_cast<std::size_t>(summary.replayPanelEntries())),
          sound_(static_cast<std::size_t>(summary.replaySoundEntries())) {}

    ReplayResult run() {
        // A frame's event calls are logged with the clock of the Elapse that
        // follows them, as a run logs them: they wait here for it.
        std::vector<RecordedCall> waiting;
        while (std::optional<RecordedCall> c = reader_.next()) {
            if (c->call != Call::Elapse) {
                waiting.push_back(std::move(*c));
                continue;
            }
            // Asked once per frame, before its waiting calls are played, so an interrupted replay
            // ends on a whole frame and those calls are not played.
            if (stopRequested()) {
                result_.interrupted = true;
                return result_;
            }
            beginFrame(c->state);
            for (RecordedCall& w : waiting) {
                if (!event(w)) return result_;
            }
            waiting.clear();
            if (!elapse(*c)) return result_;
        }
        // Calls after the last Elapse have no frame to wait for: they are logged with the clock
        // and position of the last one.
        for (RecordedCall& w : waiting) {
            if (!event(w)) return result_;
        }
        return result_;
    }

    ReplayResult result_;

  private:
    // Called before the call is played, so that a diverging call is itself counted and comes last
    // among those diverged() prints. Six are kept: the seventh pushes out the oldest.
    void remember(const RecordedCall& c) {
        ++result_.calls;
        recent_.emplace_back(c.line, c.text);
        if (recent_.size() > 6) recent_.pop_front();
    }

    void beginFrame(const VehicleState& s) {
        // Taken from the previous clock with wrapping arithmetic, so that frame_.time runs on when
        // the 32-bit clock wraps: from 2147483600 to -2147483600 is a step of 96 ms. The first
        // frame has no clock before it, so its step is 0.
        const std::int64_t step = result_.frames == 0 ? 0 : ats::wrappingSub(s.time, frame_.clock);
        frame_.index = result_.frames;
        frame_.time = result_.frames == 0 ? s.time : frame_.time + step;
        frame_.clock = s.time;
        // A NaN or infinite speed counts as 0 here, since adding it once would spoil the position
        // for the rest of the replay. The plug-in still gets the recorded state unchanged.
        frame_.speed = std::isfinite(s.speed) ? s.speed : 0.0;
        // The position is summed from the speeds, from the first frame on. Speed in km/h times ms
        // over 3600 gives metres: 72 km/h over 100 ms adds 72 / 3600 * 100 = 2 m.
        frame_.position += frame_.speed / 3600.0 * static_cast<double>(step);
    }

    // A call between frames: played, then logged. False when it diverged.
    bool event(const RecordedCall& c) {
        remember(c);
        // A driver's call is played and logged as the step it is.
        if (const CallAsStep step = stepForCall(c.call, c.value); step.kind != nullptr) {
            step.kind->apply(plugin_, step.value);
            // Only some kinds of step move a handle. driver_ keeps the new value until elapse()
            // copies it into the frame.
            if (step.kind->handle) driver_.*step.kind->handle = step.value;
            Action a;
            a.line = c.line;
            a.steps.push_back(ActionStep{step.kind, step.value});
            // The event points at the local Action, which is gone once event() returns, so a
            // listener must not keep the pointer.
            listener_.onEvent(frame_, Event{nullptr, &a});
            return true;
        }
        switch (c.call) {
            case Call::Load:
                plugin_.Load();
                break;
            case Call::Dispose:
                plugin_.Dispose();
                break;
            case Call::GetPluginVersion: {
                const std::int32_t v = plugin_.GetPluginVersion();
                if (v != c.value) {
                    diverged(c, result_.frames,
                             {std::string(ats::binding::callName(c.call)) + ": recorded " +
                              std::to_string(c.value) + ", replayed " + std::to_string(v)});
                    return false;
                }
                // Returns past the note below: a version that matches is not logged.
                return true;
            }
            case Call::SetVehicleSpec:
                plugin_.SetVehicleSpec(c.spec);
                break;
            case Call::Initialize:
                plugin_.Initialize(c.value);
                break;
            case Call::SetBeaconData: {
                plugin_.SetBeaconData(c.beacon);
                // Placed at the position summed in beginFrame(), with the recording's line in
                // place of a scenario's.
                const Beacon b{
                    frame_.position, c.beacon.type, c.beacon.signal, c.beacon.optional, "", c.line};
                listener_.onEvent(frame_, Event{&b, nullptr});
                return true;
            }
            case Call::SetSignal:
                plugin_.SetSignal(c.value);
                break;
            default:
                break;
        }
        listener_.onNote(frame_, "host: " + c.text);
        return true;
    }

    bool elapse(const RecordedCall& c) {
        remember(c);
        const std::size_t p = c.panel.size();
        // The indexes run through the panel and on into the sound entries: with 256 panel entries,
        // 258 is sound entry 2. Entries not named here keep what the last Elapse left in them, so
        // the arrays must not be cleared between frames.
        for (const auto& [at, value] : c.in) {
            if (static_cast<std::size_t>(at) < p)
                panel_[static_cast<std::size_t>(at)] = value;
            else
                sound_[static_cast<std::size_t>(at) - p] = value;
        }
        const HandleOutputs h = plugin_.Elapse(c.state, panel_.data(), sound_.data());
        ++result_.frames;
        frame_.driver = driver_;
        frame_.handles = h;
        frame_.brakeCause = plugin_.brakeCause();
        frame_.panel.assign(panel_.begin(), panel_.end());
        frame_.sound.assign(sound_.begin(), sound_.end());
        // Reported before the comparison, so that a frame that diverges reaches the listener too.
        listener_.onFrame(frame_);

        // All of the frame's differences are gathered before the replay stops, so one report shows
        // them together.
        std::vector<std::string> differences;
        const auto compare = [&](const std::string& what, std::int32_t recorded,
                                 std::int32_t replayed) {
            if (recorded != replayed)
                differences.push_back(what + ": recorded " + std::to_string(recorded) +
                                      ", replayed " + std::to_string(replayed));
        };
        compare("brake", c.result.brake, h.brake);
        compare("power", c.result.power, h.power);
        compare("reverser", c.result.reverser, h.reverser);
        // Each entry as a failed expectation names it: "panel 3 (ATS brake lamp)".
        for (std::size_t i = 0; i < p; ++i)
            compare(entryName(cab_, true, static_cast<int>(i)), c.panel[i], panel_[i]);
        for (std::size_t i = 0; i < c.sound.size(); ++i)
            compare(entryName(cab_, false, static_cast<int>(i)), c.sound[i], sound_[i]);
        if (!differences.empty()) {
            // The count was already raised above: a divergence in the first Elapse finds it at 1
            // and reports frame 0.
            diverged(c, result_.frames - 1, differences);
            return false;
        }
        return true;
    }

    // Frames count from 0, the first Elapse; a call between frames belongs to
    // the frame it precedes.
    void diverged(const RecordedCall& c, std::int64_t frame,
                  const std::vector<std::string>& differences) {
        result_.diverged = true;
        result_.divergedLine = c.line;
        result_.divergedFrame = frame;
        result_.divergedClock = frame_.clock;
        result_.differences = differences;
        out_ << "DIVERGED at call " << result_.calls << " (line " << c.line << "), frame " << frame
             << ", clock " << formatClock(frame_.clock) << " (" << frame_.clock << " ms)\n";
        out_ << "  the calls up to it:\n";
        for (const auto& [line, text] : recent_) {
            out_ << "    line " << line << ": "
                 << (text.size() > 150 ? text.substr(0, 150) + " ..." : text) << '\n';
        }
        out_ << "  what differs:\n";
        for (const std::string& d : differences) out_ << "    " << d << '\n';
    }

    const CabDescription& cab_;
    RecordingReader reader_;
    PluginPort& plugin_;
    RunListener& listener_;
    std::ostream& out_;
    std::vector<std::int32_t> panel_;
    std::vector<std::int32_t> sound_;
    FrameRecord frame_;
    DriverHandles driver_;
    std::deque<std::pair<int, std::string>> recent_;  // the last calls: line and text
};

}  // namespace

ReplayResult replayRecording(const std::string& path, const RecordingSummary& summary,
                             PluginPort& plugin, RunListener& listener, std::ostream& out,
                             const CabDescription& cab) {
    // The Replay holds references to the plug-in, listener, stream and cab, and lives only for
    // this call.
    Replay replay(path, summary, plugin, listener, out, cab);
    return replay.run();
}

}  // namespace simhost
