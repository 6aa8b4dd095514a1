#include "simhost/run/run.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

#include "ground/arithmetic.h"
#include "simhost/run/train.h"
#include "simhost/scenario/action_kinds.h"
#include "simhost/text/format.h"

namespace simhost {

namespace {

std::int32_t outputValue(const FrameRecord& f, const Check& c) {
    switch (c.output) {
        case Output::Brake:
            return f.handles.brake;
        case Output::Power:
            return f.handles.power;
        case Output::Reverser:
            return f.handles.reverser;
        case Output::Panel:
            return f.panel[static_cast<std::size_t>(c.index)];
        case Output::Sound:
            return f.sound[static_cast<std::size_t>(c.index)];
        case Output::Speed:
            break;
    }
    return 0;
}

// Things due at a time, at a position or at a speed, each taken on the first
// frame it is due, in the order of that key: a later time is due only when
// every earlier one is, a position further on only when every nearer one is,
// a speed further from the start's only when every nearer one is (a queue of
// speeds above the start's, or of speeds below it, falling). So each frame
// takes from the front, and a run costs its frames plus its events, not their
// product.
class DueQueue {
  public:
    explicit DueQueue(bool falling = false) : falling_(falling) {}

    void add(std::size_t index, const When& when) { items_.push_back(Item{index, &when}); }

    void sort() {
        std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
            switch (a.when->kind) {
                case When::Kind::Time:
                    return a.when->time < b.when->time;
                case When::Kind::Position:
                    return a.when->position < b.when->position;
                case When::Kind::SpeedReaches:
                    return falling_ ? a.when->speed > b.when->speed : a.when->speed < b.when->speed;
                case When::Kind::After:
                    break;
            }
            return false;
        });
    }

    void takeDue(const Moment& now, std::vector<std::size_t>& out) {
        while (next_ < items_.size() && items_[next_].when->due(now)) {
            out.push_back(items_[next_++].index);
        }
    }

    bool done() const { return next_ == items_.size(); }
    // The next item not yet due: its index, or none.
    std::optional<std::size_t> next() const {
        if (done()) return std::nullopt;
        return items_[next_].index;
    }

  private:
    struct Item {
        std::size_t index;
        const When* when;
    };
    bool falling_;
    std::vector<Item> items_;
    std::size_t next_ = 0;
};

}  // namespace

// One run of a scenario through a plug-in; run() drives it to the end, or
// its caller steps it (SteppedRun).
class ScenarioRun {
  public:
    ScenarioRun(const Scenario& sc, PluginPort& plugin, RunListener& listener, bool endless)
        : endless_(endless),
          sc_(sc),
          plugin_(plugin),
          listener_(listener),
          train_(sc.vehicle, sc.start.position, sc.start.speed),
          last_{sc.start.brake, sc.start.power, sc.start.doorsClosed ? sc.start.reverser : 0},
          driver_{sc.start.brake, sc.start.power, sc.start.reverser},
          time_(sc.start.clock),
          actionsLeft_(sc.actions.size()),
          checked_(sc.expectations.size(), false) {
        frame_.panel.assign(static_cast<std::size_t>(sc.hostPanelEntries), 0);
        frame_.sound.assign(static_cast<std::size_t>(sc.hostSoundEntries), 0);
        for (std::size_t i = 0; i < sc.actions.size(); ++i) {
            const When& when = sc.actions[i].when;
            switch (when.kind) {
                case When::Kind::Time:
                    timedActions_.add(i, when);
                    break;
                case When::Kind::Position:
                    placedActions_.add(i, when);
                    break;
                case When::Kind::SpeedReaches:
                    (when.speed < sc.start.speed ? slowingActions_ : speedingActions_).add(i, when);
                    break;
                case When::Kind::After:
                    break;  // never: an action is not due after another
            }
        }
        for (std::size_t i = 0; i < sc.expectations.size(); ++i) {
            if (sc.expectations[i].window) {
                windows_.push_back(i);
                continue;
            }
            const When& when = sc.expectations[i].when;
            switch (when.kind) {
                case When::Kind::Time:
                    timedChecks_.add(i, when);
                    break;
                case When::Kind::Position:
                    placedChecks_.add(i, when);
                    break;
                case When::Kind::After:
                    checksAfter_[when.after].push_back(i);
                    break;
                case When::Kind::SpeedReaches:
                    (when.speed < sc.start.speed ? slowingChecks_ : speedingChecks_).add(i, when);
                    break;
            }
        }
        for (DueQueue* q : {&timedActions_, &placedActions_, &speedingActions_, &slowingActions_,
                            &timedChecks_, &placedChecks_, &speedingChecks_, &slowingChecks_}) {
            q->sort();
        }
        std::stable_sort(windows_.begin(), windows_.end(), [&](std::size_t a, std::size_t b) {
            return sc.expectations[a].window->from < sc.expectations[b].window->from;
        });
        checkEntries(sc);  // every entry checked is one of the arrays'
    }

    RunResult run() {
        start();
        while (!step()) {
        }
        return finish();
    }

    void start() {
        startPlugin();
        aheadOfStart();
    }

    // Runs the next frame; whether the run ends on it.
    bool step() {
        const std::int64_t k = next_++;
        {
            const double before = train_.position();
            if (k > 0) advance();
            // A fresh record, keeping the host's arrays, which Elapse gets
            // again as they were.
            std::vector<std::int32_t> panel = std::move(frame_.panel);
            std::vector<std::int32_t> sound = std::move(frame_.sound);
            frame_ = FrameRecord{};
            frame_.panel = std::move(panel);
            frame_.sound = std::move(sound);
            frame_.index = k;
            frame_.time = time_;
            frame_.clock = clock();
            frame_.position = train_.position();
            frame_.speed = train_.speed();
            delivered_.clear();
            deliverActions();
            passBeacons(before);
            callElapse();
            checkExpectations();
            result_.frames = k + 1;
            result_.endTime = time_;
            result_.endPosition = frame_.position;
        }
        return ended(k);
    }

    RunResult finish() {
        plugin_.Dispose();
        reportUnchecked();
        return result_;
    }

    void deliver(const Action& action) { live_.push_back(&action); }
    const FrameRecord& frame() const { return frame_; }

  private:
    void startPlugin() {
        const Start& start = sc_.start;
        plugin_.Load();
        plugin_.SetVehicleSpec(
            specWith(sc_.vehicle.serviceNotches, sc_.vehicle.atsNotch, sc_.specWords));
        plugin_.Initialize(0);
        plugin_.SetReverser(start.reverser);
        plugin_.SetPower(start.power);
        plugin_.SetBrake(start.brake);
        start.doorsClosed ? plugin_.DoorClose() : plugin_.DoorOpen();
    }

    // The first beacon ahead of the train's front.
    void aheadOfStart() {
        ahead_ = static_cast<std::size_t>(
            std::upper_bound(sc_.beacons.begin(), sc_.beacons.end(), sc_.start.position,
                             [](double p, const Beacon& b) { return p < b.position; }) -
            sc_.beacons.begin());
    }

    void advance() {
        time_ += sc_.frameMs;
        train_.move(last_, sc_.frameMs);
    }

    Moment now() const {
        return Moment{time_, frame_.position, &delivered_, frame_.speed, sc_.start.speed};
    }

    // The host's clock: the timeline wrapped to 32 bits, as two's complement.
    std::int32_t clock() const { return ats::wrappedClock(time_); }

    // The due actions in the order of the file.
    void deliverActions() {
        due_.clear();
        const Moment m = now();
        for (DueQueue* q : {&timedActions_, &placedActions_, &speedingActions_, &slowingActions_}) {
            q->takeDue(m, due_);
        }
        if (due_.empty() && live_.empty()) return;  // most frames
        std::sort(due_.begin(), due_.end());
        for (const std::size_t i : due_) {
            --actionsLeft_;
            apply(sc_.actions[i]);
        }
        // Then the driver's own, in the order they came.
        for (const Action* a : live_) apply(*a);
        live_.clear();
    }

    void apply(const Action& a) {
        for (const ActionStep& step : a.steps) {
            step.kind->apply(plugin_, step.value);
            if (step.kind->handle) driver_.*step.kind->handle = step.value;
        }
        listener_.onEvent(frame_, Event{nullptr, &a});
        if (!a.name.empty()) delivered_.push_back(a.name);
    }

    void pass(const Beacon& b) {
        plugin_.SetBeaconData(BeaconData{b.type, b.signal, 0, b.optional});
        listener_.onEvent(frame_, Event{&b, nullptr});
        if (!b.name.empty()) delivered_.push_back(b.name);
    }

    // Forwards past the beacons ahead, or backwards past those behind.
    void passBeacons(double before) {
        const auto& beacons = sc_.beacons;
        while (ahead_ < beacons.size() && beacons[ahead_].position <= frame_.position) {
            pass(beacons[ahead_++]);
        }
        while (ahead_ > 0 && frame_.position < before &&
               beacons[ahead_ - 1].position > frame_.position) {
            pass(beacons[--ahead_]);
        }
    }

    void callElapse() {
        const FrameSources now{frame_.position, frame_.speed, frame_.clock, last_};
        last_ = plugin_.Elapse(stateWith(now, sc_.stateWords), frame_.panel.data(),
                               frame_.sound.data());
        frame_.handles = last_;
        frame_.driver = driver_;
        frame_.brakeCause = plugin_.brakeCause();
        listener_.onFrame(frame_);
    }

    // A failure of this kind on this frame.
    Failure here(Failure::Kind kind, int line) const {
        Failure f;
        f.kind = kind;
        f.line = line;
        f.time = time_;
        f.position = frame_.position;
        return f;
    }

    // How the frame fails the check, if it does.
    std::optional<Failure> mismatch(const Expectation& e, const Check& c) const {
        Failure f = here(Failure::Kind::Mismatch, e.line);
        f.check = c;
        f.window = e.window;
        if (c.output == Output::Speed) {
            if (std::abs(frame_.speed - c.speed) <= c.tolerance) return std::nullopt;
            f.actualSpeed = frame_.speed;
            return f;
        }
        f.actual = outputValue(frame_, c);
        if (f.actual == c.value) return std::nullopt;
        return f;
    }

    // The due expectations and the windows open on this frame, in the order
    // of the file; each expectation checked once, each window until it is
    // decided.
    void checkExpectations() {
        due_.clear();
        const Moment m = now();
        for (DueQueue* q : {&timedChecks_, &placedChecks_, &speedingChecks_, &slowingChecks_}) {
            q->takeDue(m, due_);
        }
        for (const std::string& name : delivered_) {
            const auto it = checksAfter_.find(name);
            if (it != checksAfter_.end())
                due_.insert(due_.end(), it->second.begin(), it->second.end());
        }
        while (nextWindow_ < windows_.size() &&
               sc_.expectations[windows_[nextWindow_]].window->from <= time_) {
            open_.push_back(windows_[nextWindow_++]);
        }
        if (due_.empty() && open_.empty()) return;  // most frames
        due_.insert(due_.end(), open_.begin(), open_.end());
        std::sort(due_.begin(), due_.end());
        for (const std::size_t i : due_) {
            const Expectation& e = sc_.expectations[i];
            if (checked_[i]) continue;
            if (e.window) {
                checked_[i] = checkWindow(e);
            } else {
                checked_[i] = true;
                for (const Check& c : e.checks) {
                    if (const auto f = mismatch(e, c)) fail(*f);
                }
            }
            if (checked_[i]) ++result_.expectationsChecked;
        }
        open_.erase(std::remove_if(open_.begin(), open_.end(),
                                   [this](std::size_t i) { return checked_[i]; }),
                    open_.end());
    }

    // A frame of an open window: whether it decides the window. Throughout,
    // the first frame that fails a check fails it, and the last that passes
    // them meets it; sometime, the first frame that passes every check meets
    // it, and a last that does not fails it.
    bool checkWindow(const Expectation& e) {
        const Window& w = *e.window;
        const bool last = time_ > w.until - sc_.frameMs;
        bool met = true;
        if (time_ <= w.until) {
            for (const Check& c : e.checks) {
                const auto f = mismatch(e, c);
                if (!f) continue;
                met = false;
                if (w.holds == Window::Holds::Throughout) fail(*f);
            }
            if (w.holds == Window::Holds::Throughout ? !met : met) return true;
        } else {
            met = w.holds == Window::Holds::Throughout;  // a window no frame fell in
        }
        if (!last) return false;
        if (!met) {
            Failure f = here(Failure::Kind::Unmet, e.line);
            f.window = w;
            f.unmet = e.checks;
            fail(f);
        }
        return true;
    }

    bool ended(std::int64_t k) {
        if (endless_) return false;  // the caller ends it
        if (stopRequested()) {
            fail(here(Failure::Kind::Interrupted, 0));
            return true;
        }
        const End& end = sc_.end;
        for (const When& when : end.whens) {
            if (when.due(now())) return true;
        }
        if (end.stopped && k > 0 && frame_.speed == 0.0 && actionsLeft_ == 0) return true;
        if (time_ - sc_.start.clock > runLimitMs) {
            fail(here(Failure::Kind::RunLimit, 0));
            return true;
        }
        return cannotEnd();
    }

    // Standing still for standStillLimitMs with nothing timed left to come
    // (no timed action, no end time), the train waits for what it cannot
    // reach: the run stops there, as failed, and says what it waited for.
    bool cannotEnd() {
        if (frame_.speed != 0.0) {
            stillSince_.reset();
            return false;
        }
        if (!stillSince_) stillSince_ = time_;
        if (time_ - *stillSince_ < standStillLimitMs || !timedActions_.done()) return false;
        for (const When& when : sc_.end.whens) {
            if (when.kind == When::Kind::Time) return false;
        }
        Failure f = here(Failure::Kind::CannotEnd, 0);
        std::optional<std::size_t> a = placedActions_.next();
        if (!a) a = speedingActions_.next();
        if (!a) a = slowingActions_.next();
        if (a) {
            const Action& action = sc_.actions[*a];
            f.line = action.line;
            f.waitingFor =
                (action.when.kind == When::Kind::Position
                     ? "the action at " + formatMetres(action.when.position)
                     : "the action when the speed reaches " + formatSpeed(action.when.speed)) +
                " (line " + std::to_string(action.line) + ")";
        } else {
            for (const When& when : sc_.end.whens) {
                if (when.kind == When::Kind::Position)
                    f.waitingFor = "the end at " + formatMetres(when.position);
            }
        }
        fail(f);
        return true;
    }

    void reportUnchecked() {
        for (std::size_t i = 0; i < sc_.expectations.size(); ++i) {
            if (checked_[i]) continue;
            result_.failures.push_back(here(Failure::Kind::NeverChecked, sc_.expectations[i].line));
        }
    }

    void fail(const Failure& f) {
        listener_.onFailure(frame_, f);
        result_.failures.push_back(f);
    }

    bool endless_;
    std::int64_t next_ = 0;            // the next frame's index
    std::vector<const Action*> live_;  // the driver's, for the next frame
    const Scenario& sc_;
    PluginPort& plugin_;
    RunListener& listener_;
    Train train_;
    HandleOutputs last_;
    DriverHandles driver_;
    std::int64_t time_;  // ms on the run's timeline
    DueQueue timedActions_, placedActions_, timedChecks_, placedChecks_;
    // Due at a speed above the start's (or at it), or below it.
    DueQueue speedingActions_, slowingActions_{true}, speedingChecks_, slowingChecks_{true};
    std::map<std::string, std::vector<std::size_t>> checksAfter_;
    // The expectations over a window, by the time it opens; the next to
    // open, and those open.
    std::vector<std::size_t> windows_;
    std::size_t nextWindow_ = 0;
    std::vector<std::size_t> open_;
    std::vector<std::size_t> due_;
    std::size_t actionsLeft_;
    std::optional<std::int64_t> stillSince_;  // the time the train last stopped, while it stands
    std::vector<bool> checked_;
    std::size_t ahead_ = 0;
    std::vector<std::string> delivered_;
    FrameRecord frame_;
    RunResult result_;
};

RunResult runScenario(const Scenario& sc, PluginPort& plugin, RunListener& listener) {
    if (auto* whole = dynamic_cast<WholeRunPort*>(&plugin)) return whole->runWhole(sc, listener);
    return runScenarioHere(sc, plugin, listener);
}

RunResult runScenarioHere(const Scenario& sc, PluginPort& plugin, RunListener& listener) {
    return ScenarioRun(sc, plugin, listener, false).run();
}

SteppedRun::SteppedRun(const Scenario& scenario, PluginPort& plugin, RunListener& listener)
    : run_(std::make_unique<ScenarioRun>(scenario, plugin, listener, true)) {}
SteppedRun::~SteppedRun() = default;

void SteppedRun::start() {
    run_->start();
    run_->step();
}
void SteppedRun::deliver(const Action& action) {
    run_->deliver(action);
}
void SteppedRun::step() {
    run_->step();
}
const FrameRecord& SteppedRun::frame() const {
    return run_->frame();
}
RunResult SteppedRun::finish() {
    return run_->finish();
}

namespace {
std::atomic<bool> stopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void requestStop() {
    stopAsked.store(true, std::memory_order_relaxed);
}
bool stopRequested() {
    return stopAsked.load(std::memory_order_relaxed);
}

}  // namespace simhost
