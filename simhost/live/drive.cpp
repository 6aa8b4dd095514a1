// The live drive (drive.h): the run stepped in real time and the page's
// inputs delivered.
#include "simhost/live/drive.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "simhost/cab/cab_description.h"
#include "simhost/live/server.h"
#include "simhost/outputs/cab_page.h"
#include "simhost/outputs/report.h"
#include "simhost/scenario/action_kinds.h"
#include "simhost/text/utf8.h"

namespace simhost::live {

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr int fastestRate = 10;
// At most this many frames in one turn of the loop: a machine too slow for
// the rate asked falls behind rather than catching up in bursts.
constexpr int mostFramesATurn = 40;
// How often the server's thread looks for Ctrl-C and a call that hangs.
constexpr auto watchEvery = std::chrono::milliseconds(100);
// Once over, the drive gives its pages this long to hear so, then this long
// to close their sockets.
constexpr auto hearingTime = std::chrono::milliseconds(300);
constexpr auto goneTime = std::chrono::seconds(1);

// RUN.live: what the page needs to draw the driver's controls.
std::string liveObject(const Scenario& sc, const DriveOptions& options) {
    json live;
    json keys = json::array();
    for (int k = 0; k < ats::binding::pluginKeyCount; ++k) keys.push_back(keyCode(sc.cab, k));
    live["keys"] = keys;
    // What the page says it drives: the plug-in, the cab, what each key does.
    live["plugin"] = {{"file", options.plugin.file},
                      {"path", options.plugin.path},
                      {"edition", options.plugin.edition},
                      {"version", options.plugin.version}};
    live["cab"] = sc.cab.neutral ? "" : sc.cab.name.empty() ? sc.cab.source : sc.cab.name;
    json meanings = json::array();
    for (int k = 0; k < ats::binding::pluginKeyCount; ++k) {
        const auto it = sc.cab.keyMeanings.find(k);
        meanings.push_back(it == sc.cab.keyMeanings.end() ? "" : it->second);
    }
    live["keyMeanings"] = meanings;
    json driver = json::array();
    for (const DriverKey& d : driverKeys) driver.push_back({d.code, d.does});
    live["driverKeys"] = driver;
    live["brakeNotches"] = sc.vehicle.emergencyNotch();
    live["powerNotches"] = sc.vehicle.acceleration.size();
    live["hornKinds"] = ats::binding::hornKindCount;
    live["start"] = {{"brake", sc.start.brake},
                     {"power", sc.start.power},
                     {"reverser", sc.start.reverser},
                     {"doorsOpen", !sc.start.doorsClosed}};
    json sounds = json::array();
    for (const auto& [slot, file] : options.sounds) sounds.push_back(slot);
    live["soundFiles"] = sounds;
    live["fastestRate"] = fastestRate;
    json beacons = json::array();
    for (const Beacon& b : sc.beacons)
        beacons.push_back({b.position, b.type, b.signal, b.optional, b.name});
    live["beacons"] = beacons;
    return live.dump();
}

// A drive's plug-in thread and its server's thread share the Drive; what
// both touch is under mutex_, and the plug-in thread never holds it while
// it calls the plug-in.
class Drive {
  public:
    Drive(const Scenario& sc, PluginPort& plugin, RunListener& listener,
          const DriveOptions& options)
        : sc_(sc),
          options_(options),
          page_(sc),
          watcher_(*this),
          run_(sc, plugin, listeners_),
          timer_(io_),
          watch_(io_),
          keyHolder_(ats::binding::pluginKeyCount, nobody) {
        listeners_.add(listener);
        listeners_.add(watcher_);
        page_.makeLive(liveObject(sc, options));
        for (const auto& [slot, file] : options.sounds) {
            std::ifstream in(filePath(file), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            sounds_.emplace_back(slot, bytes.str());
        }
        state_.handles = {sc.start.brake, sc.start.power, sc.start.reverser};
        state_.doorsOpen = !sc.start.doorsClosed;
    }

    DriveRecord run() {
        // Listening first: a port in use is said before the plug-in starts.
        ServerOptions so;
        so.port = options_.port;
        Handlers handlers;
        handlers.page = [this] {
            std::lock_guard lock(mutex_);
            std::ostringstream out;
            page_.write(out);
            return out.str();
        };
        handlers.sound = [this](int slot) -> std::optional<std::string> {
            for (const auto& [s, bytes] : sounds_) {
                if (s == slot) return bytes;
            }
            return std::nullopt;
        };
        handlers.hello = [this](PageId page) { return hello(page); };
        handlers.message = [this](PageId page, const std::string& text) { take(page, text); };
        handlers.gone = [this](PageId page) {
            // Not while the server goes through its pages: after.
            boost::asio::post(io_, [this, page] { release(page); });
        };
        server_.emplace(io_, so, handlers);
        if (options_.startAtOnce) begin();
        // The plug-in starts before the address is given, so that a page
        // opened at once finds the first frame (or the fault).
        std::promise<void> started;
        plugin_ = std::thread([this, &started] { plug(started); });
        // Whatever leaves this scope, the plug-in thread is ended and joined.
        struct Join {
            Drive& d;
            ~Join() {
                if (!d.plugin_.joinable()) return;
                {
                    std::lock_guard lock(d.mutex_);
                    d.ending_ = true;
                }
                d.wake_.notify_all();
                d.plugin_.join();
            }
        } join{*this};
        started.get_future().wait();
        if (options_.say) {
            options_.say("drive at " + server_->address());
            options_.say(
                options_.startAtOnce
                    ? "open it in a browser; the page's End button or Ctrl-C ends the drive"
                    : "open it in a browser: the drive begins when the page connects; "
                      "its End button or Ctrl-C ends the drive");
        }
        watch();
        io_.run();
        plugin_.join();
        // The pages' sockets closing, each told so: a page that does not
        // answer within goneTime is left, so that a stalled one keeps no
        // drive from ending.
        io_.restart();
        io_.run_for(goneTime);
        return std::move(record_);
    }

    const std::deque<Action>& inputs() const { return inputs_; }

  private:
    static constexpr PageId nobody = 0;
    // The holder of a key that the scenario's own action pressed.
    static constexpr PageId scenarioHolds = UINT64_MAX;

    // The driver's controls as the drive knows them: what the page shows.
    struct State {
        DriverHandles handles;
        bool doorsOpen = false;
    };

    // The drive's eyes on the run, on the plug-in thread: the page kept
    // under the mutex, and the scenario's own actions in the state.
    struct Watcher : RunListener {
        explicit Watcher(Drive& d) : d(d) {}
        void onEvent(const FrameRecord& at, const Event& event) override {
            std::lock_guard lock(d.mutex_);
            d.page_.onEvent(at, event);
            if (event.action != nullptr && d.ownAction(*event.action)) d.apply(*event.action, 0);
        }
        void onFrame(const FrameRecord& frame) override {
            std::lock_guard lock(d.mutex_);
            d.page_.onFrame(frame);
        }
        void onFailure(const FrameRecord& at, const Failure& failure) override {
            std::lock_guard lock(d.mutex_);
            d.page_.onFailure(at, failure);
        }
        void onNote(const FrameRecord& at, const std::string& what) override {
            std::lock_guard lock(d.mutex_);
            d.page_.onNote(at, what);
        }
        Drive& d;
    };

    struct Pending {
        PageId page = nobody;  // nobody: the drive's own
        std::int64_t id = 0;
        Action action;
    };

    // ---- The plug-in thread.

    // Starts the plug-in, then steps the frames due until the drive ends;
    // tells the server's thread what came of each turn, and of the end.
    void plug(std::promise<void>& started) {
        try {
            call([&] { run_.start(); });
            std::lock_guard lock(mutex_);
            std::ostringstream firstFrame;  // in the page's first load, sent to none
            page_.writeChanges(firstFrame, sent_);
            due_ = Clock::now();
        } catch (const std::exception& e) {
            record_.fault = e.what();
            broken_ = true;
        }
        started.set_value();
        if (!broken_) loop();
        if (stopRequested()) {
            record_.interrupted = true;
            // A fault that Ctrl-C made (the call given up) is the interruption.
            if (broken_) hungWhenStopped_ = record_.fault, record_.fault.clear();
        }
        if (!broken_) {
            try {
                record_.result = call([&] { return run_.finish(); });
            } catch (const std::exception& e) {
                if (!record_.interrupted) record_.fault = e.what();
                broken_ = true;
            }
        }
        if (broken_ && record_.fault.empty() && record_.last) {
            // What the run had come to, as far as it went.
            record_.result.frames = record_.last->index + 1;
            record_.result.endTime = record_.last->time;
            record_.result.endPosition = record_.last->position;
        }
        std::string report, how;
        if (record_.interrupted) {
            report = "interrupted (Ctrl-C)";
            if (!hungWhenStopped_.empty()) report += ": " + hungWhenStopped_;
            how = "interrupted";
        } else if (!record_.fault.empty()) {
            report = record_.fault;
            how = "fault";
        } else {
            report = "ended by the driver";
            how = "ended";
        }
        boost::asio::post(io_, [this, report, how] {
            tell();
            over(report, how);
        });
    }

    // A plug-in call, timed so that the pages can be told that it hangs.
    template <class F>
    auto call(F f) -> decltype(f()) {
        callSince_.store(Clock::now().time_since_epoch().count());
        struct Done {
            std::atomic<Clock::rep>& since;
            ~Done() { since.store(0); }
        } done{callSince_};
        return f();
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopRequested() || ending_) return;
            if (paused_ || !begun_) {
                wake_.wait_for(lock, watchEvery);
                continue;
            }
            const Clock::time_point now = Clock::now();
            if (due_ > now) {
                wake_.wait_until(lock, due_);
                continue;
            }
            int stepped = 0;
            while (!paused_ && !ending_ && due_ <= now && stepped < mostFramesATurn) {
                std::vector<Pending> batch;
                const std::size_t n = std::min<std::size_t>(pending_.size(), mostInputsAFrame);
                batch.assign(std::make_move_iterator(pending_.begin()),
                             std::make_move_iterator(pending_.begin() + n));
                pending_.erase(pending_.begin(), pending_.begin() + n);
                lock.unlock();
                std::int64_t index = 0;
                try {
                    index = frame(batch);
                } catch (const std::exception& e) {
                    lock.lock();
                    record_.fault = e.what();
                    broken_ = true;
                    return;
                }
                lock.lock();
                for (const Pending& p : batch) acks_.push_back({p.page, p.id, index});
                due_ += frameLength();
                ++stepped;
            }
            if (stepped == mostFramesATurn && due_ < now) due_ = now;
            if (stepped > 0) postTell();
        }
    }

    std::chrono::nanoseconds frameLength() const {
        // Widened before the multiplication, which in 32 bits would overflow from 2148 ms on. A 16
        // ms frame at rate 3 lasts 5333333 ns, the fraction dropped.
        return std::chrono::nanoseconds(static_cast<std::int64_t>(sc_.frameMs) * 1000000 / rate_);
    }

    // The next frame, with the inputs given: its index.
    std::int64_t frame(std::vector<Pending>& batch) {
        const std::int64_t time = run_.frame().time + sc_.frameMs;
        for (Pending& p : batch) {
            Action& a = inputs_.emplace_back(std::move(p.action));
            a.when = When::at(time);
            run_.deliver(a);
        }
        call([&] { run_.step(); });
        record_.last = run_.frame();
        return run_.frame().index;
    }

    void postTell() {
        if (!tellPosted_.exchange(true)) {
            boost::asio::post(io_, [this] {
                tellPosted_.store(false);
                tell();
            });
        }
    }

    // ---- Under the mutex, from either thread.

    bool ownAction(const Action& a) const {
        return !sc_.actions.empty() && &a >= &sc_.actions.front() && &a <= &sc_.actions.back();
    }

    // An action's steps in the state: by the page that sent it, or (nobody)
    // the scenario's own.
    void apply(const Action& a, PageId page) {
        for (const ActionStep& step : a.steps) {
            const std::string_view key = step.kind->key;
            if (step.kind->handle != nullptr) {
                state_.handles.*(step.kind->handle) = step.value;
            } else if (key == "doors") {
                state_.doorsOpen = step.value != 0;
            } else if (key == "key_down" && inKeys(step.value)) {
                keyHolder_[static_cast<std::size_t>(step.value)] =
                    page == nobody ? scenarioHolds : page;
            } else if (key == "key_up" && inKeys(step.value)) {
                keyHolder_[static_cast<std::size_t>(step.value)] = nobody;
            }
        }
    }
    static bool inKeys(std::int64_t k) { return k >= 0 && k < ats::binding::pluginKeyCount; }

    json stateObject() const {
        json keys = json::array();
        for (std::size_t k = 0; k < keyHolder_.size(); ++k) {
            if (keyHolder_[k] != nobody) keys.push_back(k);
        }
        return {{"brake", state_.handles.brake},
                {"power", state_.handles.power},
                {"reverser", state_.handles.reverser},
                {"doorsOpen", state_.doorsOpen},
                {"keys", keys}};
    }

    // ---- The server's thread.

    std::string hello(PageId page) {
        std::lock_guard lock(mutex_);
        std::ostringstream out;
        out << "{\"type\":\"run\",\"run\":";
        page_.writeRunObject(out);
        out << ",\"page\":" << page << ",\"paused\":" << (paused_ ? "true" : "false")
            << ",\"rate\":" << rate_ << ",\"state\":" << stateObject().dump() << '}';
        greeted_ = true;
        if (!begun_) begin();
        // A drive over before this page came: told to it after its hello.
        if (over_) boost::asio::post(io_, [this] { closeSoon(); });
        return out.str();
    }

    // Under the mutex (or before the plug-in thread runs).
    void begin() {
        begun_ = true;
        due_ = Clock::now();
        wake_.notify_all();
    }

    // Every watchEvery: Ctrl-C heard, and the pages told of a call that
    // has not returned.
    void watch() {
        watch_.expires_after(watchEvery);
        watch_.async_wait([this](const boost::system::error_code& ec) {
            if (ec) return;
            if (stopRequested()) {
                wake_.notify_all();
                if (over_ && !closing_) return closeNow();
            }
            const Clock::rep since = callSince_.load();
            const auto waited = since == 0
                                    ? Clock::duration{}
                                    : Clock::now() - Clock::time_point(Clock::duration(since));
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
            if (seconds >= 1 && seconds != toldWaiting_) {
                server_->broadcast(json({{"type", "waiting"}, {"seconds", seconds}}).dump());
            }
            toldWaiting_ = seconds;
            watch();
        });
    }

    void tell() {
        std::ostringstream out;
        {
            std::lock_guard lock(mutex_);
            out << "{\"type\":\"frames\",\"changes\":";
            page_.writeChanges(out, sent_);
            out << ",\"inputs\":[";
            for (std::size_t i = 0; i < acks_.size(); ++i) {
                out << (i ? "," : "") << '[' << acks_[i].id << ',' << acks_[i].frame << ','
                    << acks_[i].page << ']';
            }
            acks_.clear();
            out << "],\"paused\":" << (paused_ ? "true" : "false") << ",\"rate\":" << rate_
                << ",\"state\":" << stateObject().dump() << '}';
        }
        server_->broadcast(out.str());
    }

    void refuse(PageId page, std::int64_t id, const std::string& why) {
        json m = {{"type", "refused"}, {"id", id}, {"why", why}};
        server_->sendTo(page, m.dump());
    }

    // A member that is an integer of 64 bits, signed; none for anything else
    // (a fraction, a text, a number past the range).
    static std::optional<std::int64_t> integer(const json& m, const char* key) {
        const auto it = m.find(key);
        if (it == m.end() || !it->is_number_integer()) return std::nullopt;
        // A number without a sign is kept as unsigned by the JSON library, and get() does not
        // check the range: 9223372036854775808 would turn negative.
        if (it->is_number_unsigned() &&
            it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return it->get<std::int64_t>();
    }

    // A message from a page: an input, or a control of the drive.
    void take(PageId page, const std::string& text) {
        const json m = json::parse(text, nullptr, false);
        if (!m.is_object()) return refuse(page, 0, "not a JSON object");
        const std::int64_t id = integer(m, "id").value_or(0);
        if (m.contains("input")) return input(page, m, id);
        if (!m.contains("control") || !m["control"].is_string())
            return refuse(page, id, "neither an input nor a control");
        const std::string control = m["control"];
        if (control == "confirm") {
            const std::optional<std::int64_t> frame = integer(m, "frame");
            if (!frame) return refuse(page, id, "a confirmation names its frame");
            return confirm(page, *frame, id);
        }
        {
            std::lock_guard lock(mutex_);
            if (control == "pause") {
                paused_ = true;
            } else if (control == "play") {
                paused_ = false;
                due_ = Clock::now();
            } else if (control == "rate") {
                const std::optional<std::int64_t> rate = integer(m, "value");
                if (!rate || *rate < 1 || *rate > fastestRate)
                    return refuse(page, id, "a rate is 1 to " + std::to_string(fastestRate));
                rate_ = static_cast<int>(*rate);
                due_ = Clock::now();
            } else if (control == "end") {
                ending_ = true;
            } else {
                return refuse(page, id, "no control '" + control + "'");
            }
            wake_.notify_all();
        }
        tell();
    }

    void input(PageId page, const json& m, std::int64_t id) {
        if (!m["input"].is_string()) return refuse(page, id, "an input is named by a string");
        const std::string kindName = m["input"];
        const ActionKind* kind = nullptr;
        for (const ActionKind& k : actionKinds()) {
            if (kindName == k.key) kind = &k;
        }
        if (kind == nullptr) return refuse(page, id, "no input '" + kindName + "'");
        const std::int64_t lo = kind->words.empty() ? kind->min(sc_.vehicle) : 0;
        const std::int64_t hi = kind->words.empty()
                                    ? kind->max(sc_.vehicle)
                                    : static_cast<std::int64_t>(kind->words.size()) - 1;
        std::unique_lock lock(mutex_);
        std::int64_t value = 0;
        if (m.contains("step")) {
            const std::optional<std::int64_t> step = integer(m, "step");
            if (kind->handle == nullptr) return refuse(page, id, kindName + " is not a handle");
            if (!step || *step < lo - hi || *step > hi - lo)
                return refuse(page, id, kindName + " steps by an integer within its range");
            const std::int64_t now = state_.handles.*(kind->handle);
            value = std::clamp(now + *step, lo, hi);
            if (value == now) {
                return refuse(page, id, kindName + " is at " + std::to_string(now) + " already");
            }
        } else {
            const std::optional<std::int64_t> given = integer(m, "value");
            if (!given) return refuse(page, id, kindName + " needs an integer value");
            value = *given;
            if (value < lo || value > hi) {
                return refuse(page, id,
                              kindName + " is " + std::to_string(lo) + " to " + std::to_string(hi) +
                                  ", not " + std::to_string(value));
            }
        }
        const std::string_view key = kind->key;
        if (key == "key_down" || key == "key_up") {
            const PageId holder = keyHolder_[static_cast<std::size_t>(value)];
            const std::string k = "key " + std::to_string(value);
            if (key == "key_down" && holder == page)
                return refuse(page, id, k + " is down already");
            if (key == "key_down" && holder != nobody)
                return refuse(page, id, k + " is held on another page");
            if (key == "key_up" && holder == nobody) return refuse(page, id, k + " is not down");
            if (key == "key_up" && holder != page && holder != scenarioHolds)
                return refuse(page, id, k + " is held on another page");
        }
        if (pending_.size() >= static_cast<std::size_t>(mostInputsWaiting)) {
            return refuse(page, id,
                          "too many inputs at once: at most " + std::to_string(mostInputsWaiting) +
                              " wait for the next frames, " + std::to_string(mostInputsAFrame) +
                              " reach the plug-in on a frame");
        }
        if (kept_ >= mostInputsKept) {
            return refuse(page, id,
                          "the drive has kept " + std::to_string(mostInputsKept) +
                              " inputs, as many as it keeps: end it and drive its saved "
                              "scenario on");
        }
        Pending& p = pending_.emplace_back();
        p.page = page;
        p.id = id;
        p.action.steps = {ActionStep{kind, static_cast<std::int32_t>(value)}};
        apply(p.action, page);
        ++kept_;
        const bool paused = paused_ || !begun_;
        lock.unlock();
        // While the frames stand, the other pages learn of it now.
        if (paused) tell();
    }

    // A page gone: the keys it held let go, as inputs of the drive's own.
    void release(PageId page) {
        {
            std::lock_guard lock(mutex_);
            bool any = false;
            for (std::size_t k = 0; k < keyHolder_.size(); ++k) {
                if (keyHolder_[k] != page) continue;
                Pending& p = pending_.emplace_back();
                p.action.steps = {ActionStep{&actionKind("key_up"), static_cast<std::int32_t>(k)}};
                apply(p.action, nobody);
                ++kept_;
                any = true;
            }
            if (!any) return;
        }
        tell();
    }

    // The outputs the page showed at the frame are right: an expectation of
    // the handle outputs and of every described entry (without a
    // description, every entry the plug-in wrote) at its time.
    void confirm(PageId page, std::int64_t frame, std::int64_t id) {
        Expectation e;
        {
            std::lock_guard lock(mutex_);
            if (frame < 0 || frame >= page_.frames())
                return refuse(page, id, "no frame " + std::to_string(frame) + " yet");
            e.when = When::at(sc_.start.clock + frame * sc_.frameMs);
            const Output handles[] = {Output::Brake, Output::Power, Output::Reverser};
            for (std::size_t i = 0; i < 3; ++i) {
                Check c;
                c.output = handles[i];
                c.value = page_.valueAt(i, frame);
                e.checks.push_back(c);
            }
            for (const bool panel : {true, false}) {
                const int count = panel ? sc_.hostPanelEntries : sc_.hostSoundEntries;
                for (int i = 0; i < count; ++i) {
                    const std::size_t series = panel ? page_.panelSeries(i) : page_.soundSeries(i);
                    const bool described = !sc_.cab.neutral && sc_.cab.slot(panel, i) != nullptr;
                    if (!described && (!sc_.cab.neutral || !page_.writtenBy(series, frame)))
                        continue;
                    Check c;
                    c.output = panel ? Output::Panel : Output::Sound;
                    c.index = i;
                    c.value = page_.valueAt(series, frame);
                    e.checks.push_back(c);
                }
            }
        }
        const auto at = std::find_if(confirmed_.begin(), confirmed_.end(),
                                     [&](const Expectation& x) { return x.when == e.when; });
        if (at != confirmed_.end()) confirmed_.erase(at);
        confirmed_.push_back(e);
        std::sort(
            confirmed_.begin(), confirmed_.end(),
            [](const Expectation& a, const Expectation& b) { return a.when.time < b.when.time; });
        json m = {{"type", "confirmed"}, {"frame", frame}, {"checks", e.checks.size()}};
        server_->broadcast(m.dump());
    }

    // The drive is over: the pages told so, and given a moment to hear it;
    // one over before any page came waits for the first (unless it began
    // at once, or Ctrl-C came).
    void over(const std::string& report, const std::string& how) {
        over_ = true;
        // The report as the page can show it, whatever bytes a fault's words have.
        endMessage_ = json({{"type", "end"}, {"report", report}, {"how", how}})
                          .dump(-1, ' ', false, json::error_handler_t::replace);
        if (greeted_ || options_.startAtOnce || stopRequested()) closeSoon();
    }

    void closeSoon() {
        if (closing_) return;
        closing_ = true;
        server_->broadcast(endMessage_);
        timer_.expires_after(hearingTime);
        timer_.async_wait([this](const boost::system::error_code&) { closeNow(); });
    }
    void closeNow() {
        closing_ = true;
        watch_.cancel();
        server_->close();
        io_.stop();
    }

    const Scenario& sc_;
    const DriveOptions& options_;
    CabPage page_;
    Watcher watcher_;
    Listeners listeners_;  // the caller's and the drive's watcher
    SteppedRun run_;
    boost::asio::io_context io_;
    boost::asio::steady_timer timer_;  // the close, once over
    boost::asio::steady_timer watch_;
    std::optional<Server> server_;
    std::vector<std::pair<int, std::string>> sounds_;
    std::thread plugin_;

    std::mutex mutex_;
    std::condition_variable wake_;  // the plug-in thread's, for a change of the controls
    CabPage::Sent sent_;
    std::vector<Pending> pending_;
    struct Ack {
        PageId page;
        std::int64_t id, frame;
    };
    std::vector<Ack> acks_;
    State state_;
    std::vector<PageId> keyHolder_;  // by key: the page that holds it down
    std::size_t kept_ = 0;           // inputs taken, delivered or waiting
    Clock::time_point due_;
    bool paused_ = false;
    bool ending_ = false;
    bool begun_ = false;
    bool greeted_ = false;  // a page has had its hello
    int rate_ = 1;

    // The plug-in thread's alone until it has posted the end.
    std::deque<Action> inputs_;  // delivered, where the run's pointers stay valid
    DriveRecord record_;
    bool broken_ = false;  // the port failed: no more calls
    std::string hungWhenStopped_;
    std::atomic<Clock::rep> callSince_{0};  // when the call now made began; 0: none
    std::atomic<bool> tellPosted_{false};

    // The server's thread's.
    std::vector<Expectation> confirmed_;
    bool over_ = false;
    bool closing_ = false;
    std::string endMessage_;
    std::int64_t toldWaiting_ = 0;

  public:
    std::vector<Expectation> confirmed() const { return confirmed_; }
};

}  // namespace

DriveRecord drive(const Scenario& scenario, PluginPort& plugin, RunListener& listener,
                  const DriveOptions& options) {
    Scenario live = scenario;
    live.expectations.clear();
    live.end = End{};
    Drive d(live, plugin, listener, options);
    DriveRecord record = d.run();
    record.inputs.assign(d.inputs().begin(), d.inputs().end());
    record.confirmed = d.confirmed();
    return record;
}

Scenario scenarioOfDrive(const Scenario& scenario, const DriveRecord& record) {
    Scenario saved = scenario;
    saved.actions.insert(saved.actions.end(), record.inputs.begin(), record.inputs.end());
    saved.expectations = record.confirmed;
    const std::int64_t last = record.last ? record.last->time : scenario.start.clock;
    saved.end = End{};
    // A drive that ended on a fault ends on the frame that failed, so that
    // the scenario makes the failing call again and fails as the drive did;
    // a fault in the first frame (none ran) is at the start.
    const bool faulted = !record.fault.empty() && record.last;
    saved.end.whens = {When::at(faulted ? last + scenario.frameMs : last)};
    return saved;
}

std::vector<std::pair<int, std::string>> soundFiles(const CabDescription& cab) {
    std::vector<std::pair<int, std::string>> files;
    for (const CabSlot& slot : cab.sound) {
        if (slot.file.empty()) continue;
        const std::string path = soundFilePath(cab, slot);
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(filePath(path), ec);
        if (ec || !std::filesystem::is_regular_file(filePath(path), ec)) {
            throw std::runtime_error(path + ": cannot read the file of " +
                                     entryName(cab, false, slot.index) + " (" + cab.source + ")");
        }
        if (bytes > maxSoundBytes) {
            throw std::runtime_error(path + ": the file of " + entryName(cab, false, slot.index) +
                                     " is larger than " + std::to_string(maxSoundBytes >> 20) +
                                     " MiB");
        }
        files.emplace_back(slot.index, path);
    }
    return files;
}

}  // namespace simhost::live
