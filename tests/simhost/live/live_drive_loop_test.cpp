// The live drive's loop (simhost/live/drive.h) without a browser: the drive
// on a thread of its own, through the built-in plug-in, and a WebSocket
// client on the test's thread that speaks to it as the page does. Each wait
// gives up after 20 seconds and fails the test rather than hang it; no
// result depends on how long anything takes.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "simhost/live/drive.h"
#include "simhost/scenario/action_kinds.h"

namespace simhost::live {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;

Scenario line() {
    Scenario s;
    s.file = "line.toml";
    s.title = "a line";
    s.vehicle.acceleration = {1.0, 2.0, 3.0, 4.0};
    s.vehicle.deceleration = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0};
    s.start.clock = 8 * 3600 * 1000;
    s.start.speed = 36.0;
    s.beacons = {Beacon{50.1, 0, 0, 0, "arm", 1}, Beacon{52.1, 1, 0, 0, "check", 2}};
    Action own;
    own.when = When::at(s.start.clock + 160);
    own.steps = {{&actionKind("power"), 1}};
    s.actions = {own};
    // Left out of a drive: it would end at once, and fail.
    s.end.stopped = true;
    Expectation never;
    never.when = When::at(s.start.clock);
    never.checks = {Check{Output::Brake, 0, 7, 0.0, 0.0}};
    s.expectations = {never};
    return s;
}

// What the drive's listener saw, read once the drive has ended.
struct Frames : RunListener {
    void onFrame(const FrameRecord& f) override {
        std::lock_guard lock(mutex);
        all.push_back(f);
    }
    std::mutex mutex;
    std::vector<FrameRecord> all;
};

// A drive on a thread of its own; its address once it has one.
class Driving {
  public:
    explicit Driving(const Scenario& s) : scenario_(s) {
        options_.say = [this](const std::string& line) {
            const std::string mark = "drive at ";
            if (line.rfind(mark, 0) == 0) address_.set_value(line.substr(mark.size()));
        };
        thread_ = std::thread([this] {
            plugin_ = makeBuiltInPlugin();
            record_ = drive(scenario_, *plugin_, frames, options_);
        });
        auto got = address_.get_future();
        if (got.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            throw std::runtime_error("the drive gave no address");
        address = got.get();
        const std::size_t colon = address.find(':', 7);
        port = address.substr(colon + 1, address.find('/', colon) - colon - 1);
        token = address.substr(address.find("token=") + 6);
    }
    ~Driving() {
        if (thread_.joinable()) thread_.join();
    }
    const DriveRecord& ended() {
        thread_.join();
        return record_;
    }

    Frames frames;
    std::string address, port, token;

  private:
    Scenario scenario_;
    DriveOptions options_;
    std::promise<std::string> address_;
    std::unique_ptr<PluginPort> plugin_;
    DriveRecord record_;
    std::thread thread_;
};

// The page's side: a WebSocket to /events with the page's Host and Origin.
class Page {
  public:
    explicit Page(const Driving& d) : socket_(io_) {
        tcp::resolver resolver(io_);
        beast::get_lowest_layer(socket_).connect(resolver.resolve("127.0.0.1", d.port));
        socket_.set_option(websocket::stream_base::decorator([&](websocket::request_type& r) {
            r.set(beast::http::field::origin, "http://127.0.0.1:" + d.port);
        }));
        socket_.handshake("127.0.0.1:" + d.port, "/events?token=" + d.token);
    }
    void send(const json& m) { socket_.write(asio::buffer(m.dump())); }
    // The next message of this type, those before it passed over.
    json next(const std::string& type) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            beast::flat_buffer b;
            beast::get_lowest_layer(socket_).expires_after(std::chrono::seconds(20));
            socket_.read(b);
            json m = json::parse(beast::buffers_to_string(b.data()));
            if (m["type"] == type) return m;
        }
        throw std::runtime_error("no " + type + " message");
    }
    // The frame the drive delivered input `id` on.
    std::int64_t delivered(std::int64_t id) {
        for (;;) {
            const json m = next("frames");
            for (const json& ack : m["inputs"]) {
                if (ack[0] == id) return ack[1];
            }
        }
    }

  private:
    asio::io_context io_;
    websocket::stream<beast::tcp_stream> socket_;
};

// An input reaches the plug-in on the frame the drive says; a confirmed
// moment is an expectation of what the outputs were on that frame; the
// scenario of the drive runs the same frames and meets it; and the
// scenario's own expectations and end are no part of a drive.
TEST(LiveDriveLoop, InputsReachThePluginOnTheFrameTheDriveSaysAndTheSavedScenarioRepeatsIt) {
    const Scenario s = line();
    Driving d(s);
    Page page(d);
    const json hello = page.next("run");
    EXPECT_GE(hello["run"]["frames"].get<int>(), 1);
    page.send({{"id", 1}, {"input", "brake"}, {"value", 5}});
    const std::int64_t braked = page.delivered(1);
    page.send({{"id", 2}, {"input", "key_down"}, {"value", 2}});
    page.send({{"id", 3}, {"input", "key_up"}, {"value", 2}});
    const std::int64_t keyed = page.delivered(3);
    page.send({{"control", "confirm"}, {"frame", keyed}});
    EXPECT_EQ(page.next("confirmed")["frame"], keyed);
    page.send({{"id", 4}, {"input", "brake"}, {"value", 99}});
    const json refused = page.next("refused");
    EXPECT_EQ(refused["id"], 4);
    EXPECT_EQ(refused["why"], "brake is 0 to 9, not 99");
    page.send({{"control", "end"}});
    const json end = page.next("end");
    EXPECT_EQ(end["how"], "ended");
    const DriveRecord& record = d.ended();
    EXPECT_TRUE(record.fault.empty()) << record.fault;
    EXPECT_TRUE(record.result.failures.empty()) << "the scenario's expectation was left out";

    const std::vector<FrameRecord>& frames = d.frames.all;
    ASSERT_GT(frames.size(), static_cast<std::size_t>(keyed));
    EXPECT_EQ(frames[braked].driver.brake, 5);
    EXPECT_EQ(frames[braked - 1].driver.brake, 0);
    ASSERT_EQ(record.inputs.size(), 3u);
    EXPECT_EQ(record.inputs[0].when, When::at(s.start.clock + braked * s.frameMs));
    EXPECT_EQ(record.inputs[2].when, When::at(s.start.clock + keyed * s.frameMs));
    ASSERT_EQ(record.confirmed.size(), 1u);
    const Expectation& right = record.confirmed[0];
    EXPECT_EQ(right.when, When::at(s.start.clock + keyed * s.frameMs));
    // The handles, then every entry of our cab.
    ASSERT_GT(right.checks.size(), 3u);
    EXPECT_EQ(right.checks[0].output, Output::Brake);
    EXPECT_EQ(right.checks[0].value, frames[keyed].handles.brake);

    const Scenario saved = scenarioOfDrive(s, record);
    struct : RunListener {
        void onFrame(const FrameRecord& f) override { all.push_back(f); }
        std::vector<FrameRecord> all;
    } again;
    auto plugin = makeBuiltInPlugin();
    const RunResult result = runScenario(saved, *plugin, again);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.expectationsChecked, 1);
    EXPECT_TRUE(again.all == frames);
}

}  // namespace
}  // namespace simhost::live
