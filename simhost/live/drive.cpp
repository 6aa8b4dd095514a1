// The live drive (drive.h): the run stepped in real time and the page's
// inputs delivered.
#include "simhost/live/drive.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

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

class Drive {
  public:
    Drive(const Scenario& sc, PluginPort& plugin, RunListener& listener,
          const DriveOptions& options)
        : sc_(sc), options_(options), page_(sc), run_(sc, plugin, listeners_), timer_(io_) {
        listeners_.add(listener);
        listeners_.add(page_);
        page_.makeLive(liveObject(sc, options));
        for (const auto& [slot, file] : options.sounds) {
            std::ifstream in(filePath(file), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            sounds_.emplace_back(slot, bytes.str());
        }
    }

    DriveRecord run() {
        // Listening first: a port in use is said before the plug-in starts.
        ServerOptions so;
        so.port = options_.port;
        Handlers handlers;
        handlers.page = [this] {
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
        handlers.hello = [this] {
            std::ostringstream out;
            out << "{\"type\":\"run\",\"run\":";
            page_.writeRunObject(out);
            out << ",\"paused\":" << (paused_ ? "true" : "false") << ",\"rate\":" << rate_ << '}';
            return out.str();
        };
        handlers.message = [this](const std::string& text) { take(text); };
        server_.emplace(io_, so, handlers);
        try {
            run_.start();
            std::ostringstream firstFrame;  // in the page's first load, sent to none
            page_.writeChanges(firstFrame, sent_);
        } catch (const std::exception& e) {
            return faulted(e);
        }
        if (options_.say) {
            options_.say("drive at " + server_->address());
            options_.say("open it in a browser; the page's End button or Ctrl-C ends the drive");
        }
        due_ = Clock::now();
        schedule(due_);
        io_.run();
        // The pages' sockets closing, each told so: a page that does not
        // answer within goneTime is left, so that a stalled one keeps no
        // drive from ending.
        io_.restart();
        io_.run_for(goneTime);
        return std::move(record_);
    }

  private:
    void schedule(Clock::time_point at) {
        timer_.expires_at(at);
        timer_.async_wait([this](const boost::system::error_code& ec) {
            if (!ec) turn();
        });
    }

    // One turn of the loop: the frames due, then what the pages are told.
    void turn() {
        if (stopRequested()) {
            record_.interrupted = true;
            return end("interrupted (Ctrl-C)", "interrupted");
        }
        if (ending_) return end("ended by the driver", "ended");
        const Clock::time_point now = Clock::now();
        int stepped = 0;
        try {
            while (!paused_ && due_ <= now && stepped < mostFramesATurn) {
                frame();
                due_ += frameLength();
                ++stepped;
            }
        } catch (const std::exception& e) {
            faulted(e);
            return end(record_.fault, "fault");
        }
        if (stepped == mostFramesATurn && due_ < now) due_ = now;
        if (stepped > 0 || !acks_.empty()) tell();
        schedule(paused_ ? now + std::chrono::milliseconds(16) : due_);
    }

    std::chrono::nanoseconds frameLength() const {
        return std::chrono::nanoseconds(static_cast<std::int64_t>(sc_.frameMs) * 1000000 / rate_);
    }

    // The next frame, with the inputs that came since the last.
    void frame() {
        const std::int64_t time = run_.frame().time + sc_.frameMs;
        const std::int64_t index = run_.frame().index + 1;
        for (Pending& p : pending_) {
            Action& a = inputs_.emplace_back(std::move(p.action));
            a.when = When::at(time);
            run_.deliver(a);
            acks_.emplace_back(p.id, index);
        }
        pending_.clear();
        run_.step();
        record_.last = run_.frame();
    }

    void tell() {
        std::ostringstream out;
        out << "{\"type\":\"frames\",\"changes\":";
        page_.writeChanges(out, sent_);
        out << ",\"inputs\":[";
        for (std::size_t i = 0; i < acks_.size(); ++i)
            out << (i ? "," : "") << '[' << acks_[i].first << ',' << acks_[i].second << ']';
        acks_.clear();
        out << "],\"paused\":" << (paused_ ? "true" : "false") << ",\"rate\":" << rate_ << '}';
        server_->broadcast(out.str());
    }

    void refuse(std::int64_t id, const std::string& why) {
        json m = {{"type", "refused"}, {"id", id}, {"why", why}};
        server_->broadcast(m.dump());
    }

    // A member that is an integer of 64 bits, signed; none for anything else
    // (a fraction, a text, a number past the range).
    static std::optional<std::int64_t> integer(const json& m, const char* key) {
        const auto it = m.find(key);
        if (it == m.end() || !it->is_number_integer()) return std::nullopt;
        if (it->is_number_unsigned() &&
            it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return it->get<std::int64_t>();
    }

    // A message from a page: an input, or a control of the drive.
    void take(const std::string& text) {
        const json m = json::parse(text, nullptr, false);
        if (!m.is_object()) return refuse(0, "not a JSON object");
        const std::int64_t id = integer(m, "id").value_or(0);
        if (m.contains("input")) return input(m, id);
        if (!m.contains("control") || !m["control"].is_string())
            return refuse(id, "neither an input nor a control");
        const std::string control = m["control"];
        if (control == "pause") {
            paused_ = true;
        } else if (control == "play") {
            paused_ = false;
            due_ = Clock::now();
        } else if (control == "rate") {
            const std::optional<std::int64_t> rate = integer(m, "value");
            if (!rate || *rate < 1 || *rate > fastestRate)
                return refuse(id, "a rate is 1 to " + std::to_string(fastestRate));
            rate_ = static_cast<int>(*rate);
            due_ = Clock::now();
        } else if (control == "confirm") {
            const std::optional<std::int64_t> frame = integer(m, "frame");
            if (!frame) return refuse(id, "a confirmation names its frame");
            return confirm(*frame, id);
        } else if (control == "end") {
            ending_ = true;
        } else {
            return refuse(id, "no control '" + control + "'");
        }
        tell();
    }

    void input(const json& m, std::int64_t id) {
        if (!m["input"].is_string()) return refuse(id, "an input is named by a string");
        const std::string kindName = m["input"];
        const ActionKind* kind = nullptr;
        for (const ActionKind& k : actionKinds()) {
            if (kindName == k.key) kind = &k;
        }
        if (kind == nullptr) return refuse(id, "no input '" + kindName + "'");
        const std::optional<std::int64_t> given = integer(m, "value");
        if (!given) return refuse(id, kindName + " needs an integer value");
        const std::int64_t value = *given;
        const std::int64_t lo = kind->words.empty() ? kind->min(sc_.vehicle) : 0;
        const std::int64_t hi = kind->words.empty()
                                    ? kind->max(sc_.vehicle)
                                    : static_cast<std::int64_t>(kind->words.size()) - 1;
        if (value < lo || value > hi) {
            return refuse(id, kindName + " is " + std::to_string(lo) + " to " + std::to_string(hi) +
                                  ", not " + std::to_string(value));
        }
        Pending p;
        p.id = id;
        p.action.steps = {ActionStep{kind, static_cast<std::int32_t>(value)}};
        pending_.push_back(std::move(p));
    }

    // The outputs the page showed at the frame are right: an expectation of
    // the handle outputs and of every described entry (without a
    // description, every entry the plug-in wrote) at its time.
    void confirm(std::int64_t frame, std::int64_t id) {
        if (frame < 0 || frame >= page_.frames())
            return refuse(id, "no frame " + std::to_string(frame) + " yet");
        Expectation e;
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
                if (!described && (!sc_.cab.neutral || !page_.writtenBy(series, frame))) continue;
                Check c;
                c.output = panel ? Output::Panel : Output::Sound;
                c.index = i;
                c.value = page_.valueAt(series, frame);
                e.checks.push_back(c);
            }
        }
        const auto at = std::find_if(record_.confirmed.begin(), record_.confirmed.end(),
                                     [&](const Expectation& x) { return x.when == e.when; });
        if (at != record_.confirmed.end()) record_.confirmed.erase(at);
        record_.confirmed.push_back(e);
        std::sort(
            record_.confirmed.begin(), record_.confirmed.end(),
            [](const Expectation& a, const Expectation& b) { return a.when.time < b.when.time; });
        json m = {{"type", "confirmed"}, {"frame", frame}, {"checks", e.checks.size()}};
        server_->broadcast(m.dump());
    }

    DriveRecord faulted(const std::exception& e) {
        record_.fault = e.what();
        return record_;
    }

    // Tells the pages the drive is over, gives them a moment to hear it,
    // and stops.
    void end(const std::string& report, const char* how) {
        json m = {{"type", "end"}, {"report", report}, {"how", how}};
        server_->broadcast(m.dump());
        if (record_.fault.empty()) {
            try {
                record_.result = run_.finish();
            } catch (const std::exception& e) {
                record_.fault = e.what();
            }
        }
        timer_.expires_after(hearingTime);
        timer_.async_wait([this](const boost::system::error_code&) {
            server_->close();
            io_.stop();
        });
    }

    struct Pending {
        std::int64_t id = 0;
        Action action;
    };

    const Scenario& sc_;
    const DriveOptions& options_;
    CabPage page_;
    Listeners listeners_;  // the caller's and the page's
    SteppedRun run_;
    boost::asio::io_context io_;
    boost::asio::steady_timer timer_;
    std::optional<Server> server_;
    CabPage::Sent sent_;
    std::vector<std::pair<int, std::string>> sounds_;
    std::vector<Pending> pending_;
    std::deque<Action> inputs_;  // delivered, where the run's pointers stay valid
    std::vector<std::pair<std::int64_t, std::int64_t>> acks_;
    Clock::time_point due_;
    bool paused_ = false;
    bool ending_ = false;
    int rate_ = 1;
    DriveRecord record_;

  public:
    const std::deque<Action>& inputs() const { return inputs_; }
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
