// A live drive in a real browser: `simhost drive` started as an author
// starts it, its page opened in headless Chromium, driven by keys and the
// mouse, and what the page showed held against what the plug-in was handed
// (the recording), against the drive's trace, and against the run of the
// scenario the drive saved.
//
// The plug-in is the built-in one, or the DLL that LIVE_PLUGIN names; the
// program is simhost, or the Windows program that LIVE_WINDOWS_PROGRAM names
// (simhost.exe or simhost64.exe), under Wine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/browser/browser.h"
#include "tests/live/drive_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace live_test {
namespace {

using nlohmann::json;

std::string plugin() {
    const char* p = std::getenv("LIVE_PLUGIN");
    return p != nullptr ? p : "";
}

// The program and what runs it.
std::vector<std::string> program() {
    const char* exe = std::getenv("LIVE_WINDOWS_PROGRAM");
    if (exe == nullptr) return {SIMHOST};
    const std::string path = exe;
    const bool wide = path.size() > 6 && path.substr(path.size() - 6) == "64.exe";
    const bool wine64 = wide && fs::exists("/usr/lib/wine/wine64");
    return {wine64 ? "/usr/lib/wine/wine64" : "wine", path};
}

// The program as the start of a shell command.
std::string command() {
    std::string c;
    for (const std::string& part : program()) c += "\"" + part + "\" ";
    return c;
}

// The test's own folder, with a space and a letter outside ASCII in its name,
// left in place when the test failed.
class Folder : public test_support::TempFolder {
  public:
    explicit Folder(const std::string& what) : TempFolder("live drive ü " + what + " ") {}
    ~Folder() {
        if (::testing::Test::HasFailure()) keep();
    }
};

using test_support::readFile;

// A short WAV file: 0.2 s of a tone, 8 kHz, 8 bits, mono.
std::string chimeWav() {
    const std::uint32_t samples = 1600;
    std::string w = "RIFF";
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) w += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    const auto u16 = [&](std::uint16_t v) {
        w += static_cast<char>(v & 0xff);
        w += static_cast<char>(v >> 8);
    };
    u32(36 + samples);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    w += "data";
    u32(samples);
    for (std::uint32_t i = 0; i < samples; ++i) w += static_cast<char>((i / 8) % 2 ? 200 : 56);
    return w;
}

// The train runs at 60 km/h past a stop-approach beacon 200 m before its
// stop, nearer than it can brake in (234 m): the single chime; then over a
// timed-check pair 10 m apart in 0.6 s: the ATS trips.
const char* const tripScenario = R"(title = "Live: chime, then a trip"
frame_ms = 16
[vehicle]
service_notches = 8
ats_notch = 4
acceleration = [1.0, 1.8, 2.5, 3.0]
deceleration = [0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0]
emergency_deceleration = 5.0
[start]
time = "08:00:00"
position = 560.0
speed = 60.0
[[beacon]]
position = 570.1
type = 8
optional = -200
name = "chime"
[[beacon]]
position = 600.1
type = 0
signal = 0
name = "arm"
[[beacon]]
position = 610.1
type = 1
name = "check"
[end]
stopped = true
)";

// The ATS's own cab, with files for its stop-approach chime (sound 7) and
// its brake alarm (sound 0).
std::string cabWithChime(const Folder& folder) {
    const std::string out = (folder / "cab-written.txt").string();
    const std::string written = command() + "cab > \"" + out + "\"";
    if (std::system(written.c_str()) != 0) throw std::runtime_error("simhost cab failed");
    std::string cab = readFile(out);
    for (const char* slot : {"[sound.7]", "[sound.0]"}) {
        const std::size_t at = cab.find(slot);
        const std::size_t end = cab.find("\n\n", at);
        cab.insert(end == std::string::npos ? cab.size() : end, "\nfile = \"chime.wav\"");
    }
    return cab;
}

// The driver's calls the plug-in was handed between frames, from the
// recording (the beacons left out): each with the frame whose Elapse came
// next.
std::vector<std::pair<std::string, long>> callsBetweenFrames(const fs::path& recording) {
    std::istringstream in(readFile(recording));
    std::vector<std::pair<std::string, long>> calls;
    std::string line;
    long elapses = 0;
    while (std::getline(in, line)) {
        if (line.rfind("Elapse", 0) == 0) {
            ++elapses;
        } else if (elapses > 0 && line != "Dispose" && line.rfind("SetBeaconData", 0) != 0) {
            calls.emplace_back(line, elapses);
        }
    }
    return calls;
}

// An input as the recording shows the call it makes.
std::string callOf(const std::string& input, long value) {
    static const std::map<std::string, std::string> calls = {
        {"brake", "SetBrake"},   {"power", "SetPower"}, {"reverser", "SetReverser"},
        {"key_down", "KeyDown"}, {"key_up", "KeyUp"},   {"horn", "HornBlow"}};
    if (input == "doors") return value ? "DoorOpen" : "DoorClose";
    return calls.at(input) + " " + std::to_string(value);
}

// The trace's rows by frame, split into cells, under its header.
struct Trace {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};
Trace readTrace(const fs::path& csv) {
    Trace t;
    std::istringstream in(readFile(csv));
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, ',')) cells.push_back(cell);
        (first ? t.header : t.rows.emplace_back()) = cells;
        first = false;
    }
    return t;
}
int column(const Trace& t, const std::string& prefix) {
    for (std::size_t i = 0; i < t.header.size(); ++i) {
        if (t.header[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
}

// What the page shows at a frame, made to show it: every data-value of the
// panel, the sounds and the handles.
json shownAt(browser::Browser& b, long frame) {
    return b.evaluate("(() => { drive.following = false; show(" + std::to_string(frame) +
                      "); const v = {}; for (const e of document.querySelectorAll('[data-panel],"
                      "[data-sound],[data-handle]')) v[e.dataset.panel !== undefined ? 'panel' + "
                      "e.dataset.panel : e.dataset.sound !== undefined ? 'sound' + e.dataset.sound "
                      ": e.dataset.handle] = Number(e.getAttribute('data-value')); v.speed = "
                      "Number(document.querySelector('[data-speed]').getAttribute('data-value'));"
                      " return v; })()");
}

// The status of the answer to a raw request to 127.0.0.1:port; 0 when none
// comes.
int httpStatus(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n =
                ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        char reply[64] = {};
        std::size_t got = 0;
        while (got < 12) {
            const ssize_t n = ::recv(fd, reply + got, sizeof reply - 1 - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got >= 12 && std::string(reply, 9) == "HTTP/1.1 ") status = std::atoi(reply + 9);
    }
    ::close(fd);
    return status;
}

std::vector<std::string> driveArgs(std::vector<std::string> more) {
    std::vector<std::string> args = more;
    if (!plugin().empty()) {
        args.push_back("--plugin");
        args.push_back(plugin());
    }
    return args;
}

// An author drives: hears the chime, sees the trip, brakes to emergency and
// resets, opens the doors with the mouse, confirms the moment, saves the
// scenario and ends the drive. Every input reached the plug-in on the frame
// the page said; the page showed at each moment what the trace holds; the
// saved scenario repeats the drive's trace byte for byte and meets the
// confirmed expectation; the recording replays as recorded.
TEST(LiveDrive, ChimeTripAndResetFromThePageRepeatAsSavedAndRecorded) {
    Folder f("trip");
    f.write("chime.wav", chimeWav());
    f.write("cab.toml", cabWithChime(f));
    const std::string scenario = f.write("trip.toml", tripScenario);
    DriveProcess d(program(),
                   driveArgs({scenario, "--cab", (f / "cab.toml").string(), "--csv",
                              (f / "drive.csv").string(), "--record", (f / "drive.rec").string(),
                              "--save-scenario", (f / "saved.toml").string()}),
                   f / "");
    browser::Browser b;
    b.open(d.address());
    ASSERT_TRUE(b.waitFor("window.drive && drive.socket.readyState === 1 && R.frames > 1"));

    // The chime: its file, played once.
    ASSERT_TRUE(
        b.waitFor("document.querySelector('[data-sound-file=\"7\"]').dataset.state === 'once'"));
    EXPECT_TRUE(b.waitFor("document.querySelector('[data-sound-file=\"7\"]').played.length > 0"));
    EXPECT_EQ(b.evaluate("document.querySelector('[data-sound-file=\"7\"]').loop"), false);
    // The trip: the brake lamp, the brake alarm looping, the emergency notch.
    ASSERT_TRUE(b.waitFor("document.querySelector('[data-panel=\"3\"]').dataset.lit === '1'"));
    EXPECT_TRUE(
        b.waitFor("document.querySelector('[data-handle=\"brake\"]').dataset.value === '9'"));
    EXPECT_TRUE(b.waitFor("document.querySelector('[data-sound=\"0\"]').dataset.state === 'loop'"));
    // The alarm's file, looping at full volume.
    const std::string alarm = "document.querySelector('[data-sound-file=\"0\"]')";
    EXPECT_TRUE(b.waitFor(alarm + ".dataset.state === 'loop' && !" + alarm + ".paused"));
    EXPECT_EQ(b.evaluate(alarm + ".loop && " + alarm + ".volume === 1"), true);

    // The brake to emergency with End, then key 3 held and let go.
    b.press("End", "End");
    ASSERT_TRUE(b.waitFor("[...drive.inputs.values()].every(i => i.frame !== undefined)"));
    b.keyDown("Digit3", "3");
    b.keyUp("Digit3", "3");
    ASSERT_TRUE(b.waitFor("document.querySelector('[data-panel=\"3\"]').dataset.lit === '0'"));
    // Reset, the alarm stops.
    EXPECT_TRUE(b.waitFor(alarm + ".dataset.state === 'stop' && " + alarm + ".paused"));
    // The doors by the mouse; the moment confirmed.
    b.click("#doors");
    ASSERT_TRUE(b.waitFor("[...drive.inputs.values()].every(i => i.frame !== undefined)"));
    b.click("#confirm");
    ASSERT_TRUE(b.waitFor("document.querySelectorAll('#confirmed li').length === 1"));
    const long confirmedFrame =
        b.evaluate("Number(document.querySelector('#confirmed li').dataset.frame)");
    b.evaluate("window.scrollTo(0, 0)");
    b.screenshot((f / "live.png").string(), 1100, 1000);
    b.click("#end");
    ASSERT_TRUE(b.waitFor("drive.ended && !document.querySelector('#ended').hidden"));
    EXPECT_EQ(b.evaluate("document.querySelector('#ended').dataset.how"), "ended");
    ASSERT_EQ(d.wait(), 0) << d.errors();
    EXPECT_EQ(b.problems(), std::vector<std::string>{});

    // At the start, the page shows the three beacons ahead, nearest first.
    EXPECT_EQ(
        b.evaluate("drive.following = false; show(0); showAhead(); "
                   "[...document.querySelectorAll('#ahead .beacon')].map(e => e.textContent)"),
        json({"10.1 m, type 8, signal 0, optional -200 (chime)",
              "40.1 m, type 0, signal 0, optional 0 (arm)",
              "50.1 m, type 1, signal 0, optional 0 (check)"}));

    // Each input, as the page showed it sent and delivered, is the call the
    // plug-in was handed before that frame's Elapse, in the same order.
    const json inputs = b.evaluate(
        "[...drive.inputs.values()].map(i => [i.input, i.value, i.frame, i.li.dataset.frame])");
    std::vector<std::pair<std::string, long>> shown;
    for (const json& i : inputs) {
        shown.emplace_back(callOf(i[0], i[1]), i[2].get<long>());
        EXPECT_EQ(i[3], std::to_string(i[2].get<long>())) << "the page's list says another frame";
    }
    const std::vector<std::pair<std::string, long>> expected = {{"SetBrake 9", shown.at(0).second},
                                                                {"KeyDown 3", shown.at(1).second},
                                                                {"KeyUp 3", shown.at(2).second},
                                                                {"DoorOpen", shown.at(3).second}};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(callsBetweenFrames(f / "drive.rec"), shown);
    // The recording names what made it: the plug-in driven, its edition and
    // the cab, after its first line.
    {
        std::istringstream in(readFile(f / "drive.rec"));
        std::vector<std::string> header;
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line) && line.rfind("# ", 0) == 0) header.push_back(line);
        const bool wide = plugin().find("64") != std::string::npos;
        const std::vector<std::string> expected = {
            plugin().empty() ? "# plugin: built-in plug-in" : "# plugin: " + plugin(),
            plugin().empty() ? "# edition: built into simhost"
            : wide           ? "# edition: 64-bit DLL"
                             : "# edition: 32-bit DLL",
            "# cab: " + (f / "cab.toml").string()};
        EXPECT_EQ(header, expected);
    }

    // The page at the trip, at the reset and at the last frame shows what
    // the trace holds for those frames.
    const Trace trace = readTrace(f / "drive.csv");
    const int lamp = column(trace, "panel3_");
    ASSERT_GT(lamp, 0);
    long trip = -1, reset = -1;
    for (std::size_t k = 0; k < trace.rows.size(); ++k) {
        if (trip < 0 && trace.rows[k][lamp] == "1") trip = static_cast<long>(k);
        if (trip >= 0 && reset < 0 && trace.rows[k][lamp] == "0") reset = static_cast<long>(k);
    }
    ASSERT_GT(trip, 0);
    EXPECT_EQ(reset, shown.at(1).second) << "the reset is on the frame of key 3";
    for (const long frame :
         {trip, reset, static_cast<long>(trace.rows.size()) - 1, confirmedFrame}) {
        const json v = shownAt(b, frame);
        const auto& row = trace.rows.at(static_cast<std::size_t>(frame));
        for (std::size_t c = 3; c < trace.header.size(); ++c) {
            const std::string& name = trace.header[c];
            // The driver's handles, the trace's last columns, are the page's
            // driverBrake, driverPower and driverReverser.
            const std::string key = c < 6                       ? name
                                    : name == "driver_brake"    ? "driverBrake"
                                    : name == "driver_power"    ? "driverPower"
                                    : name == "driver_reverser" ? "driverReverser"
                                                                : name.substr(0, name.find('_'));
            EXPECT_EQ(std::to_string(v.at(key).get<long>()), row[c])
                << name << " at frame " << frame;
        }
        EXPECT_NEAR(v.at("speed").get<double>(), std::stod(row[2]), 0.051) << "frame " << frame;
    }

    // The saved scenario: run as any scenario, it meets the moment confirmed
    // and makes the drive's trace again; the recording replays as recorded.
    const std::string rerun = command() + "-q \"" + (f / "saved.toml").string() + "\" --csv \"" +
                              (f / "saved.csv").string() + "\" > \"" + (f / "saved.out").string() +
                              "\"";
    EXPECT_EQ(std::system(rerun.c_str()), 0) << readFile(f / "saved.out");
    EXPECT_NE(readFile(f / "saved.out").find("expectations: 1 of 1 checked, all met"),
              std::string::npos)
        << readFile(f / "saved.out");
    EXPECT_EQ(readFile(f / "saved.csv"), readFile(f / "drive.csv"));
    // It names the plug-in by its way from the scenario's folder, with '/',
    // as any system reads it: no whole path, no drive, no '\\'.
    if (!plugin().empty()) {
        const std::string saved = readFile(f / "saved.toml");
        const std::size_t at = saved.find("\nplugin = \"");
        ASSERT_NE(at, std::string::npos) << saved;
        const std::string value = saved.substr(at + 11, saved.find('"', at + 11) - at - 11);
        EXPECT_EQ(value.rfind("../", 0), 0u) << value;
        EXPECT_EQ(value.find_first_of(":\\"), std::string::npos) << value;
        EXPECT_EQ(fs::path(value).filename(), fs::path(plugin()).filename()) << value;
    }
    const std::string replay = command() + "replay -q \"" + (f / "drive.rec").string() + "\" > \"" +
                               (f / "replay.out").string() + "\"" +
                               (plugin().empty() ? "" : " --plugin \"" + plugin() + "\"");
    EXPECT_EQ(std::system(replay.c_str()), 0) << readFile(f / "replay.out");
    // The screenshot, kept where the build can show it.
    if (const char* out = std::getenv("LIVE_OUT")) {
        fs::create_directories(out);
        fs::copy_file(f / "live.png", fs::path(out) / "live.png",
                      fs::copy_options::overwrite_existing);
    }
}

// The plug-in crashes, in its 100th Elapse (fault_crash) or in KeyDown on
// the first key after it (fault_crashinkeydown, key 3 pressed on the page):
// the drive ends with the bench's one-line report, on standard error and on
// the page, exit status 2; what it recorded up to the crash is kept, and
// ends with the call that raised; the scenario it saved, run as any
// scenario, fails as the drive did, naming the same call and frame.
TEST(LiveDrive, AFaultyPluginsDriveEndsWithItsReportAndIsSavedAndRecordedFailing) {
    ASSERT_FALSE(plugin().empty()) << "LIVE_PLUGIN names the faulty DLL";
    Folder f("fault");
    // Frames of 80 ms: the 100th comes 8 s after the start, after the page
    // has connected even on a busy machine.
    std::string slow = tripScenario;
    slow.replace(slow.find("frame_ms = 16"), 13, "frame_ms = 80");
    const std::string scenario = f.write("trip.toml", slow);
    DriveProcess d(
        program(),
        driveArgs({scenario, "--record", (f / "drive.rec").string(), "--csv",
                   (f / "drive.csv").string(), "--save-scenario", (f / "saved.toml").string()}),
        f / "");
    browser::Browser b;
    b.open(d.address());
    ASSERT_TRUE(b.waitFor("window.drive && (drive.ended || R.frames > 105)"));
    if (b.evaluate("drive.ended") == false) b.press("Digit3", "3");
    ASSERT_TRUE(b.waitFor("drive.ended"));
    const std::string report = b.evaluate("document.querySelector('#ended').textContent");
    const std::string cause = " raised an access violation (0xC0000005)";
    // "KeyDown on frame 112": the call and its frame, as the drive named them.
    const std::size_t at = report.find(cause);
    ASSERT_NE(at, std::string::npos) << report;
    const std::size_t from = report.rfind(": ", at) + 2;
    const std::string failed = report.substr(from, at - from);
    const std::string call = failed.substr(0, failed.find(' '));
    const bool inKeyDown = plugin().find("crashinkeydown") != std::string::npos;
    EXPECT_EQ(failed.rfind(inKeyDown ? "KeyDown on frame " : "Elapse on frame 100", 0), 0u)
        << report;
    EXPECT_EQ(b.evaluate("document.querySelector('#ended').dataset.how"), "fault");
    EXPECT_EQ(d.wait(), 2);
    EXPECT_NE(d.errors().find("simhost: "), std::string::npos);
    EXPECT_NE(d.errors().find(failed + cause), std::string::npos) << d.errors();
    // Kept: the recording up to the crash, ending with the call that raised,
    // and the trace of the frames before.
    const std::string recording = readFile(f / "drive.rec");
    EXPECT_EQ(std::count(recording.begin(), recording.end(), '\n') > 100, true);
    const std::string last = recording.substr(recording.rfind('\n', recording.size() - 2) + 1);
    EXPECT_EQ(last.rfind(inKeyDown ? "KeyDown 3 " : "Elapse ", 0), 0u) << last;
    EXPECT_NE(last.find(" raised 0xc0000005 (an access violation)\n"), std::string::npos) << last;
    if (!inKeyDown) {
        EXPECT_EQ(readTrace(f / "drive.csv").rows.size(), 100u);
    }
    const std::string replay = command() + "replay -q \"" + (f / "drive.rec").string() +
                               "\" --plugin \"" + plugin() + "\" > \"" +
                               (f / "replay.out").string() + "\"";
    EXPECT_NE(std::system(replay.c_str()), 0);
    EXPECT_NE(readFile(f / "replay.out").find("the recording ends with " + call + " on line "),
              std::string::npos)
        << readFile(f / "replay.out");
    // The saved scenario runs up to the call that failed and fails in it.
    const std::string rerun = command() + "-q \"" + (f / "saved.toml").string() + "\" > \"" +
                              (f / "saved.out").string() + "\" 2> \"" + (f / "saved.err").string() +
                              "\"";
    const int status = std::system(rerun.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << readFile(f / "saved.out") << readFile(f / "saved.err");
    EXPECT_NE(readFile(f / "saved.err").find(failed + cause), std::string::npos)
        << readFile(f / "saved.err");
}

// Ctrl-C ends a drive cleanly: exit status 130, every output written, and
// the saved scenario repeats the drive up to there.
TEST(LiveDrive, CtrlCEndsTheDriveWithEveryOutputWritten) {
    Folder f("interrupt");
    const std::string scenario = f.write("trip.toml", tripScenario);
    DriveProcess d(
        program(),
        driveArgs({scenario, "--csv", (f / "drive.csv").string(), "--record",
                   (f / "drive.rec").string(), "--save-scenario", (f / "saved.toml").string()}),
        f / "");
    browser::Browser b;
    b.open(d.address());
    ASSERT_TRUE(b.waitFor("window.drive && drive.socket.readyState === 1 && R.frames > 30"));
    b.press("ArrowRight", "ArrowRight");
    ASSERT_TRUE(b.waitFor("[...drive.inputs.values()].every(i => i.frame !== undefined)"));
    d.interrupt();
    EXPECT_EQ(d.wait(), 130) << d.errors();
    ASSERT_TRUE(b.waitFor("drive.ended"));
    EXPECT_EQ(b.evaluate("document.querySelector('#ended').dataset.how"), "interrupted");
    for (const char* out : {"recording written", "scenario written", "trace written"})
        EXPECT_NE(d.output().find(out), std::string::npos) << out;
    EXPECT_NE(d.output().find("simhost: the drive was interrupted (Ctrl-C) on frame "),
              std::string::npos)
        << d.output();
    const std::string rerun = command() + "-q \"" + (f / "saved.toml").string() + "\" --csv \"" +
                              (f / "saved.csv").string() + "\" > \"" + (f / "saved.out").string() +
                              "\"";
    EXPECT_EQ(std::system(rerun.c_str()), 0) << readFile(f / "saved.out");
    EXPECT_EQ(readFile(f / "saved.csv"), readFile(f / "drive.csv"));
}

// A drive killed at once (kill -9), with nothing of its own run after:
// its recording holds every frame the page was shown before the kill, and
// replays as recorded.
TEST(LiveDrive, AKilledDrivesRecordingReplaysEveryFrameBeforeTheKill) {
    Folder f("killed");
    const std::string scenario = f.write("trip.toml", tripScenario);
    DriveProcess d(program(), driveArgs({scenario, "--record", (f / "drive.rec").string()}),
                   f / "");
    browser::Browser b;
    b.open(d.address());
    ASSERT_TRUE(b.waitFor("window.drive && drive.socket.readyState === 1 && R.frames > 60"));
    b.press("ArrowRight", "ArrowRight");
    ASSERT_TRUE(b.waitFor("[...drive.inputs.values()].every(i => i.frame !== undefined)"));
    const long shown = b.evaluate("R.frames");
    d.killNow();
    EXPECT_EQ(d.wait(), -1) << "it ended by the signal";
    const std::string replay = command() + "replay -q \"" + (f / "drive.rec").string() + "\" > \"" +
                               (f / "replay.out").string() + "\"" +
                               (plugin().empty() ? "" : " --plugin \"" + plugin() + "\"");
    EXPECT_EQ(std::system(replay.c_str()), 0) << readFile(f / "replay.out");
    const std::string out = readFile(f / "replay.out");
    EXPECT_NE(out.find("every result and entry as recorded"), std::string::npos) << out;
    // "N of N calls and F of F frames replayed"
    const std::size_t of = out.find(" frames replayed");
    ASSERT_NE(of, std::string::npos) << out;
    const std::size_t from = out.rfind(" of ", of) + 4;
    EXPECT_GE(std::stol(out.substr(from, of - from)), shown) << out;
    EXPECT_EQ(callsBetweenFrames(f / "drive.rec").at(0).first, "SetBrake 1");
}

// The page says what it drives: the plug-in's file, edition and version,
// and the cab's name; each plug-in key with what the cab description says
// it does (our ATS's own, and a key the file gives a keyboard key and words
// of its own); and it lays the controls out apart, the numbers of a long
// list of inputs whole.
TEST(LiveDrive, ThePageSaysWhatItDrivesAndLaysItsControlsOutApart) {
    Folder f("page");
    f.write("chime.wav", chimeWav());
    std::string cab = cabWithChime(f);
    cab.replace(cab.find("name = \"ATS plug-in\""), 20, "name = \"Test cab \xC3\xBC\"");
    cab.replace(cab.find("1 = { does = \"warning test\" }"), 29,
                "1 = { does = \"warning test\" }\n2 = { key = \"KeyZ\", does = \"my own\" }");
    const std::string scenario = f.write("trip.toml", tripScenario);
    DriveProcess d(program(),
                   driveArgs({scenario, "--cab", f.write("cab.toml", cab), "--record",
                              (f / "drive.rec").string()}),
                   f / "");
    browser::Browser b;
    b.open(d.address());
    ASSERT_TRUE(b.waitFor("window.drive && drive.socket.readyState === 1"));
    const std::string driven = b.evaluate("document.querySelector('#drive-plugin').textContent");
    if (plugin().empty()) {
        EXPECT_EQ(driven.rfind("built-in plug-in, built into simhost, version ", 0), 0u) << driven;
    } else {
        const bool wide = plugin().find("64") != std::string::npos;
        EXPECT_EQ(driven.rfind(fs::path(plugin()).filename().string() +
                                   (wide ? ", 64-bit DLL, version " : ", 32-bit DLL, version "),
                               0),
                  0u)
            << driven;
        EXPECT_EQ(b.evaluate("document.querySelector('#drive-plugin').title"), plugin());
    }
    EXPECT_NE(driven.find_first_of("0123456789", driven.find("version ")), std::string::npos)
        << driven;
    EXPECT_EQ(b.evaluate("document.querySelector('#drive-cab').textContent"),
              "cab: Test cab \xC3\xBC");
    // Each key with its words, on its button, its title and in the keyboard's list.
    EXPECT_EQ(b.evaluate("document.querySelector('[data-key=\"3\"] .does').textContent"), "reset");
    EXPECT_EQ(b.evaluate("document.querySelector('[data-key=\"2\"]').textContent"), "2Zmy own");
    EXPECT_EQ(b.evaluate("document.querySelector('[data-key=\"4\"]').textContent"), "44");
    EXPECT_EQ(b.evaluate("document.querySelector('[data-key=\"0\"]').title"),
              "plug-in key 0: acknowledge (Digit0)");
    EXPECT_EQ(
        b.evaluate("[...document.querySelectorAll('#keymap tr')].slice(0, 5).map(r => "
                   "r.textContent)"),
        json({"Digit0plug-in key 0: acknowledge", "Digit1plug-in key 1: warning test",
              "KeyZplug-in key 2: my own", "Digit3plug-in key 3: reset", "Digit4plug-in key 4"}));
    // Twelve inputs, and a moment confirmed: the lists' numbers pass 9.
    b.press("KeyZ", "z");
    for (int i = 0; i < 11; ++i)
        b.press(i % 2 ? "ArrowLeft" : "ArrowRight", i % 2 ? "ArrowLeft" : "ArrowRight");
    ASSERT_TRUE(
        b.waitFor("drive.inputs.size === 13 && "
                  "[...drive.inputs.values()].every(i => i.frame !== undefined)"));
    b.click("#confirm");
    ASSERT_TRUE(b.waitFor("document.querySelectorAll('#confirmed li').length === 1"));
    for (const int width : {1100, 700}) {
        SCOPED_TRACE(width);
        b.evaluate("window.scrollTo(0, 0)");
        b.screenshot((f / ("page-" + std::to_string(width) + ".png")).string(), width, 1000);
        EXPECT_EQ(b.evaluate(readFile(LIVE_LAYOUT_PROBE)), json::array());
    }
    b.click("#end");
    ASSERT_EQ(d.wait(), 0) << d.errors();
    EXPECT_EQ(b.problems(), std::vector<std::string>{});
    // Key 2 on its own keyboard key reached the plug-in.
    EXPECT_EQ(callsBetweenFrames(f / "drive.rec").at(0).first, "KeyDown 2");
}

// A request that is not from the page the drive printed is refused: without
// the token, from another origin, for another host, or too large. An input
// outside its range is refused on the page and reaches nothing; pausing
// stops the frames, and a rate up to 10 is taken.
TEST(LiveDrive, RefusesWhatIsNotThePagesAndTakesOnlyTheDocumentedInputs) {
    Folder f("refusals");
    const std::string scenario = f.write("trip.toml", tripScenario);
    DriveProcess d(program(), driveArgs({scenario, "--record", (f / "drive.rec").string()}),
                   f / "");
    const std::string host = "Host: 127.0.0.1:" + std::to_string(d.port()) + "\r\n";
    const std::string page = "GET /?token=" + d.token() + " HTTP/1.1\r\n";
    EXPECT_EQ(httpStatus(d.port(), page + host + "\r\n"), 200);
    EXPECT_EQ(httpStatus(d.port(), "GET / HTTP/1.1\r\n" + host + "\r\n"), 403) << "no token";
    EXPECT_EQ(
        httpStatus(d.port(), "GET /?token=" + std::string(1, d.token()[0] == '0' ? '1' : '0') +
                                 d.token().substr(1) + " HTTP/1.1\r\n" + host + "\r\n"),
        403)
        << "another token";
    EXPECT_EQ(httpStatus(d.port(), page + host + "Origin: http://evil.example\r\n\r\n"), 403);
    EXPECT_EQ(httpStatus(d.port(), page + "Host: evil.example\r\n\r\n"), 403);
    EXPECT_EQ(httpStatus(d.port(), page + host + "X-Big: " + std::string(20000, 'x') + "\r\n\r\n"),
              413);
    EXPECT_EQ(httpStatus(d.port(), "POST /?token=" + d.token() + " HTTP/1.1\r\n" + host +
                                       "Content-Length: 1\r\n\r\nx"),
              405);
    EXPECT_EQ(
        httpStatus(d.port(), "GET /sound/7?token=" + d.token() + " HTTP/1.1\r\n" + host + "\r\n"),
        404)
        << "no sound has a file";

    browser::Browser b;
    b.open(d.address());
    ASSERT_TRUE(b.waitFor("window.drive && drive.socket.readyState === 1"));
    // Past the handle's range, an unknown input, a rate too high, a value
    // past 64 bits (which must not wrap to -1), no JSON: refused.
    b.evaluate(
        "drive.socket.send(JSON.stringify({id: 901, input: 'brake', value: 10}));"
        "drive.socket.send(JSON.stringify({id: 902, input: 'eject', value: 1}));"
        "drive.socket.send(JSON.stringify({id: 903, control: 'rate', value: 11}));"
        "drive.socket.send('{\"id\": 904, \"input\": \"reverser\", \"value\": "
        "18446744073709551615}');"
        "drive.socket.send('not json')");
    // The page keeps what the drive refused.
    ASSERT_TRUE(b.waitFor("drive.refused.length === 5"));
    EXPECT_EQ(b.evaluate("drive.refused.map(r => r.id)"), json({901, 902, 903, 904, 0}));
    EXPECT_EQ(b.evaluate("drive.refused[0].why"), "brake is 0 to 9, not 10");
    // Paused, no frame comes; on again at 10x, they do.
    b.press("Escape", "Escape");
    ASSERT_TRUE(b.waitFor("drive.paused"));
    const long frames = b.evaluate("R.frames");
    b.evaluate("new Promise(r => setTimeout(r, 300))");
    EXPECT_EQ(b.evaluate("R.frames"), frames);
    b.evaluate("control('rate', {value: 10})");
    b.press("Escape", "Escape");
    ASSERT_TRUE(
        b.waitFor("!drive.paused && drive.rate === 10 && R.frames > " + std::to_string(frames)));
    b.click("#end");
    EXPECT_EQ(d.wait(), 0) << d.errors();
    // Nothing refused reached the plug-in.
    EXPECT_EQ(callsBetweenFrames(f / "drive.rec"), (std::vector<std::pair<std::string, long>>{}));
}

// Another author's plug-in, with no cab description: the page names no
// entry of ours, draws each entry as the plug-in first writes it, and the
// moment confirmed checks every entry written; the saved scenario repeats
// the drive.
TEST(LiveDrive, AnotherPluginsPageDrawsTheEntriesItWritesAsTheyCome) {
    ASSERT_FALSE(plugin().empty()) << "LIVE_PLUGIN names a plug-in that is not ours";
    Folder f("neutral");
    const std::string scenario = f.write("trip.toml", tripScenario);
    DriveProcess d(program(),
                   driveArgs({scenario, "--csv", (f / "drive.csv").string(), "--save-scenario",
                              (f / "saved.toml").string()}),
                   f / "");
    browser::Browser b;
    b.open(d.address());
    ASSERT_TRUE(b.waitFor("window.drive && drive.socket.readyState === 1"));
    // Entry 3 (our brake lamp, but not named so) is written on the trip.
    ASSERT_TRUE(
        b.waitFor("document.querySelector('[data-panel=\"3\"]') !== null && "
                  "document.querySelector('[data-panel=\"3\"]').dataset.value === '1'"));
    EXPECT_EQ(b.evaluate("document.querySelector('[data-panel=\"3\"]').textContent"), "1 panel 3");
    EXPECT_EQ(b.evaluate("document.body.textContent.includes('ATS')"), false);
    b.click("#confirm");
    ASSERT_TRUE(b.waitFor("document.querySelectorAll('#confirmed li').length === 1"));
    b.click("#end");
    ASSERT_EQ(d.wait(), 0) << d.errors();
    EXPECT_EQ(b.problems(), std::vector<std::string>{});
    const std::string rerun = command() + "\"" + (f / "saved.toml").string() + "\" --csv \"" +
                              (f / "saved.csv").string() + "\" > \"" + (f / "saved.out").string() +
                              "\"";
    EXPECT_EQ(std::system(rerun.c_str()), 0) << readFile(f / "saved.out");
    EXPECT_NE(readFile(f / "saved.out").find("expectations: 1 of 1 checked, all met"),
              std::string::npos)
        << readFile(f / "saved.out");
    EXPECT_EQ(readFile(f / "saved.csv"), readFile(f / "drive.csv"));
}

// A train that stands, on a line without beacons: its handles are the
// driver's alone.
const char* const standingScenario = R"(title = "Live: standing"
frame_ms = 16
[vehicle]
service_notches = 8
ats_notch = 4
acceleration = [1.0, 1.8, 2.5, 3.0]
deceleration = [0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0]
emergency_deceleration = 5.0
[start]
time = "08:00:00"
position = 0.0
speed = 0.0
brake = 4
[end]
stopped = true
)";

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// A client of the test's own on the drive's /events, with the page's Host
// and Origin: it sends what the test gives it and reads the drive's
// messages, each at most 20 s away.
class Client {
  public:
    explicit Client(const DriveProcess& d) : socket_(io_) {
        asio::ip::tcp::resolver resolver(io_);
        const std::string port = std::to_string(d.port());
        beast::get_lowest_layer(socket_).connect(resolver.resolve("127.0.0.1", port));
        socket_.set_option(websocket::stream_base::decorator([port](websocket::request_type& r) {
            r.set(beast::http::field::origin, "http://127.0.0.1:" + port);
        }));
        socket_.handshake("127.0.0.1:" + port, "/events?token=" + d.token());
    }
    void send(const json& m) { socket_.write(asio::buffer(m.dump())); }
    json next() {
        beast::flat_buffer b;
        beast::get_lowest_layer(socket_).expires_after(std::chrono::seconds(20));
        socket_.read(b);
        return json::parse(beast::buffers_to_string(b.data()));
    }
    // The next message of this type, those before it passed over.
    json next(const std::string& type) {
        for (;;) {
            json m = next();
            if (m["type"] == type) return m;
        }
    }

    // Sends count messages, message(i) the i-th, as fast as the drive takes
    // them, while it reads every message that comes meanwhile (seen); then a
    // confirmation of no frame, whose refusal comes once the drive has taken
    // every message before it.
    void flood(int count, const std::function<json(int)>& message,
               const std::function<void(const json&)>& seen) {
        constexpr int markId = -7;
        int sent = 0;
        bool marked = false;
        std::string error;
        std::string text;
        beast::flat_buffer in;
        std::function<void()> write = [&] {
            text = sent < count
                       ? message(sent).dump()
                       : json({{"id", markId}, {"control", "confirm"}, {"frame", -1}}).dump();
            beast::get_lowest_layer(socket_).expires_after(std::chrono::seconds(60));
            socket_.async_write(asio::buffer(text), [&](beast::error_code ec, std::size_t) {
                if (ec) error = "the flood's write failed: " + ec.message();
                if (!ec && sent++ < count) write();
            });
        };
        std::function<void()> read = [&] {
            socket_.async_read(in, [&](beast::error_code ec, std::size_t) {
                if (ec) {
                    error = "the flood's read failed: " + ec.message();
                    return;
                }
                const json m = json::parse(beast::buffers_to_string(in.data()));
                in.consume(in.size());
                if (m["type"] == "refused" && m["id"] == markId) {
                    marked = true;
                    return;
                }
                seen(m);
                read();
            });
        };
        write();
        read();
        io_.restart();
        while (!marked && error.empty()) io_.run_one();
        if (!error.empty()) throw std::runtime_error(error);
    }

  private:
    asio::io_context io_;
    websocket::stream<beast::tcp_stream> socket_;
};

// Kilobytes of memory the process holds, from /proc.
long residentKb(pid_t pid) {
    const std::string status = browser::procFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// The drive waits, paused, for its first page: after a while without one,
// the page's hello has the first frame only, and the frames begin then.
TEST(LiveDrive, WaitsPausedForTheFirstPageAndBeginsWhenItConnects) {
    Folder f("waits");
    const std::string scenario = f.write("standing.toml", standingScenario);
    DriveProcess d(program(), driveArgs({scenario}), f / "");
    // Time enough for dozens of frames, had the drive not waited.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Client page(d);
    const json hello = page.next("run");
    EXPECT_EQ(hello["run"]["frames"], 1) << "the frames began before a page came";
    EXPECT_EQ(hello["paused"], false);
    EXPECT_GT(page.next("frames")["changes"]["frames"].get<long>(), 1) << "the page began them";
    page.send({{"control", "end"}});
    EXPECT_EQ(page.next("end")["how"], "ended");
    EXPECT_EQ(d.wait(), 0) << d.errors();
}

// The drive is the one truth of the driver's controls: a page opened or
// reloaded mid-drive shows the drive's handles, a notch up from it is a
// notch up from the drive's, a change made on one page shows on the
// others, and a key held on a page that closes is let go by the drive,
// which the log, the recording and the saved scenario keep.
TEST(LiveDrive, EveryPageShowsTheDrivesStateAndAClosedPageLetsGoOfItsKey) {
    Folder f("pages");
    const std::string scenario = f.write("standing.toml", standingScenario);
    DriveProcess d(program(),
                   driveArgs({scenario, "--record", (f / "drive.rec").string(), "--save-scenario",
                              (f / "saved.toml").string()}),
                   f / "");
    const std::string delivered = "[...drive.inputs.values()].every(i => i.frame !== undefined)";
    const auto shows = [](const std::string& handle, int value) {
        return "document.querySelector('#driver-" + handle + "').value === '" +
               std::to_string(value) + "' && document.querySelector('#driver-" + handle +
               "-value').textContent === '" + std::to_string(value) + "'";
    };
    browser::Browser a;
    a.open(d.address());
    ASSERT_TRUE(a.waitFor("window.drive && drive.socket.readyState === 1 && R.frames > 1"));
    ASSERT_TRUE(a.waitFor(shows("brake", 4)));
    a.press("ArrowUp", "ArrowUp");
    a.press("ArrowUp", "ArrowUp");
    a.press("ArrowLeft", "ArrowLeft");
    ASSERT_TRUE(a.waitFor(delivered + " && drive.inputs.size === 3"));
    // Paused, so that no frame brings the state: the hello alone does.
    a.press("Escape", "Escape");
    ASSERT_TRUE(a.waitFor("drive.paused"));
    {
        browser::Browser b;
        b.open(d.address());
        ASSERT_TRUE(b.waitFor("window.drive && drive.socket.readyState === 1"));
        EXPECT_TRUE(b.waitFor(shows("power", 2) + " && " + shows("brake", 3) +
                              " && document.querySelector('#drive-state').textContent === "
                              "'paused'"))
            << "a page opened mid-drive shows the drive's handles";
        b.press("ArrowUp", "ArrowUp");
        ASSERT_TRUE(b.waitFor("drive.inputs.size === 1"));
        EXPECT_TRUE(a.waitFor(shows("power", 3))) << "the other page shows the change";
        b.press("Escape", "Escape");
        ASSERT_TRUE(b.waitFor(delivered + " && !drive.paused"));
        // A key held on this page shows held on the other, until this page
        // closes with it held.
        b.keyDown("Digit1", "1");
        ASSERT_TRUE(b.waitFor(delivered + " && drive.inputs.size === 2"));
        EXPECT_TRUE(
            a.waitFor("document.querySelector('[data-key=\"1\"]').classList.contains('down')"));
    }
    EXPECT_TRUE(
        a.waitFor("drive.keys.size === 0 && "
                  "!document.querySelector('[data-key=\"1\"]').classList.contains('down')"))
        << "the drive let go of the key of the page that closed";
    // A reload shows the drive's handles again.
    a.open(d.address());
    ASSERT_TRUE(a.waitFor("window.drive && drive.socket.readyState === 1"));
    EXPECT_TRUE(a.waitFor(shows("power", 3) + " && " + shows("brake", 3)));
    a.click("#end");
    ASSERT_EQ(d.wait(), 0) << d.errors();
    EXPECT_EQ(a.problems(), std::vector<std::string>{});

    std::vector<std::string> calls;
    for (const auto& [call, frame] : callsBetweenFrames(f / "drive.rec")) calls.push_back(call);
    EXPECT_EQ(calls, (std::vector<std::string>{"SetPower 1", "SetPower 2", "SetBrake 3",
                                               "SetPower 3", "KeyDown 1", "KeyUp 1"}));
    EXPECT_NE(d.output().find("key 1 up"), std::string::npos) << d.output();
    const std::string saved = readFile(f / "saved.toml");
    EXPECT_NE(saved.find("key_up = 1"), std::string::npos) << saved;
}

// A flood of inputs from a client of the test's own: no frame delivers more
// than its bound; paused, past the inputs that may wait for a frame, each
// is refused saying why, and the drive's memory stays as it was; the saved
// scenario is one simhost runs.
TEST(LiveDrive, AFloodOfInputsIsRefusedPastItsBoundsAndTheDrivesMemoryStaysFlat) {
    Folder f("flood");
    const std::string scenario = f.write("standing.toml", standingScenario);
    DriveProcess d(program(), driveArgs({scenario, "--save-scenario", (f / "saved.toml").string()}),
                   f / "");
    Client page(d);
    page.next("run");
    page.next("frames");
    const auto brake = [](int i) {
        return json{{"id", i + 1}, {"input", "brake"}, {"value", 1 + i % 2}};
    };
    long refused = 0, taken = 0;
    std::string why;
    std::map<long, int> deliveredOn;  // by frame
    const auto delivered = [&] {
        long all = 0;
        for (const auto& [frame, n] : deliveredOn) all += n;
        return all;
    };
    const auto seen = [&](const json& m) {
        if (m["type"] == "refused") {
            ++refused;
            --taken;
            why = m["why"];
        } else if (m["type"] == "frames") {
            for (const json& ack : m["inputs"]) ++deliveredOn[ack[1].get<long>()];
        }
    };
    // Driving: every input taken reaches the plug-in, at most 16 on a frame
    // (how many are refused depends on how fast this machine floods).
    taken += 20000;
    page.flood(20000, brake, seen);
    while (delivered() < taken) seen(page.next("frames"));
    for (const auto& [frame, n] : deliveredOn) ASSERT_LE(n, 16) << "inputs on frame " << frame;

    // Paused: 64 inputs wait, the rest are refused saying why, and the
    // drive's memory stays as it was; a first flood so that what its
    // buffers grow to once is there.
    page.send({{"control", "pause"}});
    for (;;) {
        const json m = page.next();
        seen(m);
        if (m["type"] == "frames" && m["paused"] == true) break;
    }
    refused = 0;
    taken = 20000;
    deliveredOn.clear();
    page.flood(20000, brake, seen);
    const long before = residentKb(d.pid());
    ASSERT_GT(before, 0);
    taken += 300000;
    page.flood(300000, brake, seen);
    const long after = residentKb(d.pid());
    EXPECT_EQ(taken, 64) << "inputs taken while paused";
    EXPECT_NE(why.find("too many inputs at once"), std::string::npos) << why;
    EXPECT_LT(after - before, 2 * 1024) << "kB before " << before << ", after " << after;
    // On again: they reach the plug-in, 16 on the first frame.
    page.send({{"control", "play"}});
    while (delivered() < taken) seen(page.next("frames"));
    int most = 0;
    for (const auto& [frame, n] : deliveredOn) most = std::max(most, n);
    EXPECT_EQ(most, 16) << "inputs on one frame";
    page.send({{"control", "end"}});
    page.next("end");
    ASSERT_EQ(d.wait(), 0) << d.errors();
    const std::string rerun = command() + "-q \"" + (f / "saved.toml").string() + "\" > \"" +
                              (f / "saved.out").string() + "\"";
    EXPECT_EQ(std::system(rerun.c_str()), 0) << readFile(f / "saved.out");
}

// The plug-in hangs in its 100th Elapse: the page is still served, the
// page says how long the plug-in has not answered, and one Ctrl-C ends the
// drive, exit status 130, its helper ended with it.
TEST(LiveDrive, AHangingPluginLeavesThePageAnsweredAndOneCtrlCEndsTheDrive) {
    ASSERT_FALSE(plugin().empty()) << "LIVE_PLUGIN names the DLL that hangs";
    Folder f("hang");
    const std::string scenario = f.write("standing.toml", standingScenario);
    // A timeout longer than the test waits: only Ctrl-C can end the call.
    DriveProcess d(program(), driveArgs({scenario, "--timeout", "300000", "--start-at-once"}),
                   f / "");
    browser::Browser b;
    b.open(d.address());
    ASSERT_TRUE(
        b.waitFor("document.querySelector('#drive-state').textContent.startsWith("
                  "'the plug-in has not answered for ')",
                  std::chrono::seconds(60)));
    EXPECT_EQ(httpStatus(d.port(), "GET /?token=" + d.token() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                       std::to_string(d.port()) + "\r\n\r\n"),
              200)
        << "the page is served while the plug-in hangs";
    // The helper: the drive's child process.
    std::set<pid_t> helpers;
    const std::string self = std::to_string(d.pid());
    for (const auto& task : fs::directory_iterator("/proc/" + self + "/task")) {
        std::istringstream children(browser::procFile(task.path().string() + "/children"));
        for (pid_t child = 0; children >> child;) helpers.insert(child);
    }
    ASSERT_FALSE(helpers.empty());
    d.interrupt();
    EXPECT_EQ(d.wait(), 130) << d.errors();
    ASSERT_TRUE(b.waitFor("drive.ended"));
    EXPECT_EQ(b.evaluate("document.querySelector('#ended').dataset.how"), "interrupted");
    for (const pid_t helper : helpers) {
        bool gone = false;
        for (int i = 0; i < 1000 && !gone; ++i) {
            gone = ::kill(helper, 0) != 0 && errno == ESRCH;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(gone) << "helper " << helper << " still runs";
    }
}

// Load crashes, before any page came: the drive still gives its address,
// and the first page that opens shows the fault.
TEST(LiveDrive, AFaultBeforeThePageCameIsShownOnTheFirstPage) {
    ASSERT_FALSE(plugin().empty()) << "LIVE_PLUGIN names the DLL that crashes in Load";
    Folder f("early fault");
    const std::string scenario = f.write("standing.toml", standingScenario);
    DriveProcess d(program(), driveArgs({scenario}), f / "");
    browser::Browser b;
    b.open(d.address());
    ASSERT_TRUE(b.waitFor("window.drive && drive.ended"));
    EXPECT_EQ(b.evaluate("document.querySelector('#ended').dataset.how"), "fault");
    const std::string report = b.evaluate("document.querySelector('#ended').textContent");
    EXPECT_NE(report.find("Load"), std::string::npos) << report;
    EXPECT_EQ(d.wait(), 2) << d.errors();
}

}  // namespace
}  // namespace live_test
