// simhost validate's driver: the plug-in as a drive makes its calls, each
// noted, and every Elapse kept with its answer (a Frame).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "simhost/port/frame_changes.h"
#include "simhost/transport/dll_port.h"

namespace simhost::validation {

// What one Elapse handed back, for the comparison of two loads: the handles
// and the entries it changed, in the order of their indices. Two loads that
// change the same entries to the same values from the same arrays hold the
// same arrays after every frame.
struct Answer {
    HandleOutputs handles;
    FrameChanges changes;
    bool operator==(const Answer&) const = default;
};

// One Elapse of a drive: what it was given, and its answer.
struct Frame {
    std::int32_t clock;
    float speed;
    std::int32_t service;  // the vehicle's notches then
    std::int32_t power;
    Answer answer;
};

// The host's arrays as a drive starts them: the panel's entries 0, the sound
// array's stopped, one after the other as an EntryChange counts their indices.
inline std::vector<std::int32_t> startingEntries(const DllOptions& o) {
    std::vector<std::int32_t> entries(static_cast<std::size_t>(o.panelEntries), 0);
    entries.resize(entries.size() + static_cast<std::size_t>(o.soundEntries),
                   ats::binding::SoundStop);
    return entries;
}

// The calls a drive gave since the last Elapse (or GetPluginVersion, or
// Dispose) returned, each as a recording writes it ("HornBlow 2"): they go to
// the helper together with the next call that answers, and a fault in one
// names only which call it was.
using CallNotes = std::vector<std::pair<Call, std::string>>;

// A call's words with its arguments: an integer, or a record's fields that
// the plug-in reads.
std::string callText(Call call, const std::tuple<>&);
std::string callText(Call call, const std::tuple<std::int32_t&>& args);
std::string callText(Call call, const std::tuple<VehicleSpec&>& args);
std::string callText(Call call, const std::tuple<BeaconData&>& args);

// The port a drive calls: each call is made on the plug-in's, and noted.
class NotingPort final : public PluginPort {
  public:
    NotingPort(PluginPort& plugin, CallNotes& notes) : plugin_(plugin), notes_(notes) {}
    PluginPort& plugin() { return plugin_; }

  private:
    template <Call call, class Make, class Args>
    auto answer(Make make, const Args& args) {
        if constexpr (call == Call::Elapse || call == Call::GetPluginVersion) {
            auto result = make(plugin_);
            notes_.clear();
            return result;
        } else {
            notes_.emplace_back(call, callText(call, args));
            make(plugin_);
            if (call == Call::Dispose) notes_.clear();
        }
    }

  public:
    ATS_PORT_OVERRIDES

  private:
    PluginPort& plugin_;
    CallNotes& notes_;
};

// The plug-in as a drive makes its calls: the vehicle's notches, the clock
// and the train's place kept, every Elapse kept with its answer, on the
// host's arrays of the options' sizes. The calls go to the plug-in through
// `through` when given (a recording port of it, which keeps the drive's
// calls), else straight to it; its measures are the plug-in's.
class Driver {
  public:
    Driver(DllPort& plugin, const DllOptions& o, CallNotes& notes, PluginPort* through = nullptr)
        : plugin_(through != nullptr ? *through : plugin, notes),
          measured_(plugin),
          panel_(static_cast<std::size_t>(o.panelEntries), 0),
          sound_(static_cast<std::size_t>(o.soundEntries), ats::binding::SoundStop),
          last_(startingEntries(o)) {}

    PluginPort& plugin() { return plugin_; }
    // The DLL port's measures.
    MeasuredPort& measured() { return measured_; }
    // The vehicle's notches; the driver's handles stay within them, and are
    // moved into a smaller vehicle's range.
    void spec(std::int32_t service, std::int32_t power, std::int32_t ats) {
        service_ = service;
        power_ = power;
        plugin_.SetVehicleSpec(VehicleSpec{service, power, ats, 0, 0});
        if (driverBrake_ > service + 1) brake(service + 1);
        if (driverPower_ > power) this->power(power);
    }
    // The driver's handles, at positions the vehicle has.
    void brake(std::int32_t notch) {
        driverBrake_ = std::clamp(notch, 0, service_ + 1);
        plugin_.SetBrake(driverBrake_);
    }
    void power(std::int32_t notch) {
        driverPower_ = std::clamp(notch, 0, power_);
        plugin_.SetPower(driverPower_);
    }
    std::int32_t service() const { return service_; }
    std::int32_t powerNotches() const { return power_; }

    // One frame, dt ms after the last, at this speed.
    void frame(std::int32_t dt, float speed) { at(ats::binding::wrappingAdd(clock_, dt), speed); }
    // One frame at this clock: the train travels at this speed for the
    // frame's step, the clock's difference as it wraps (back when the clock
    // goes back).
    void at(std::int32_t clock, float speed) {
        const std::int32_t step = ats::binding::wrappingSub(clock, clock_);
        clock_ = clock;
        if (std::isfinite(speed)) position_ += static_cast<double>(speed) / 3.6 * step / 1000.0;
        VehicleState state{};
        std::memcpy(state.notRead0, &position_, sizeof position_);
        state.speed = speed;
        state.time = clock;
        elapse(state);
    }

    // The drive's calls as a recording holds them (a finding's saved calls,
    // made again): the vehicle's notches as a SetVehicleSpec gives them, the
    // handles left where the recorded calls put them; and an Elapse of the
    // recorded state, kept as at() keeps one.
    void recordedSpec(const VehicleSpec& spec) {
        service_ = spec.serviceNotches;
        power_ = spec.notRead4;  // where spec() puts the vehicle's power notches
        plugin_.SetVehicleSpec(spec);
    }
    void elapse(const VehicleState& state) {
        clock_ = state.time;
        const HandleOutputs h = plugin_.Elapse(state, panel_.data(), sound_.data());
        Answer answer{h, {}};
        const int p = static_cast<int>(panel_.size());
        findChanges(answer.changes, panel_.data(), last_.data(), p, sound_.data(), last_.data() + p,
                    static_cast<int>(sound_.size()));
        applyChanges(answer.changes, last_.data());
        frames_.push_back(Frame{state.time, state.speed, service_, power_, std::move(answer)});
    }

    // Every Elapse so far, from frame 0.
    const std::vector<Frame>& frames() const { return frames_; }

  private:
    NotingPort plugin_;
    MeasuredPort& measured_;
    std::int32_t service_ = 8;
    std::int32_t power_ = 5;
    std::int32_t driverBrake_ = 0;
    std::int32_t driverPower_ = 0;
    std::int32_t clock_ = 8 * 3600 * 1000;
    double position_ = 0.0;
    std::vector<std::int32_t> panel_;
    std::vector<std::int32_t> sound_;
    std::vector<std::int32_t> last_;  // both arrays after the last Elapse
    std::vector<Frame> frames_;
};

}  // namespace simhost::validation
