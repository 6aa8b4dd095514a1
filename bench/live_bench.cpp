// live_bench: a live drive measured in a real browser. How long a driver's
// key takes to come back on the cab page as the plug-in's answer, and how
// smoothly the page keeps drawing while its chart holds a 24-hour run.
//
// 1. Key to answer. For each plug-in (the built-in one, build/win32/ats.dll
//    and build/win64/ats64.dll under Wine), `simhost drive` runs
//    scenarios/drive.toml (the train stands, brake at notch 4) and its page
//    is opened in headless Chromium. ArrowRight and ArrowLeft are pressed in
//    turn (brake one notch more, one less), each after a random pause of 0
//    to 40 ms so that the key falls anywhere in a frame, and each waited for
//    until the page has shown its answer. Two times per key, from the
//    page's send() in its keydown handler:
//      shown     to the animation frame that first showed a frame at or
//                after the one the input reached the plug-in on (the page's
//                render, as it shows it): the page's own drive.latencies,
//                what the driver sees;
//      answered  to the moment the drive's WebSocket message saying which
//                frame the input reached the plug-in on came to the page's
//                script: the same without waiting for the browser's next
//                animation frame.
//    The difference is the wait for the next animation frame (at most one,
//    16.7 ms at 60 Hz). What "answered" holds is the wait for the drive's
//    next frame (the input goes to the plug-in on it, at most 16 ms), the
//    plug-in's call, the trip through the socket both ways, and the wait of
//    the message for the page's busy main thread. The socket's part alone
//    is measured as well: a control sent to the paused drive, which answers
//    it at once, 50 times. And as many brake inputs as keys are sent by the
//    page's own setHandle() from a timer, with the same pauses: the same
//    path without a key event, which tells the key event's part of the
//    time from the rest.
//
// 2. Frame rate with a 24-hour chart: requestAnimationFrame callbacks a
//    second, and the longest gap between two, over --seconds, while the
//    page takes a frame every 16 ms. Once with the chart holding the drive
//    so far (a few hundred frames), once with it holding a 24-hour run.
//    Where the time goes is measured too: performance.now() around the
//    page's own functions (render, show, drawChart, drawCursor, onMessage),
//    and the browser's rendering after them (style, layout, paint) as the
//    time from the frame's last animation-frame callback to a message
//    posted in it, which runs once the frame is drawn.
//
// What is real and what is made up:
//   real       simhost drive, its server and its plug-ins; the page it
//              serves (cab.js, live.js) with its own socket handler and its
//              own drive.latencies; Chromium, and its keyboard events
//              (trusted, as the browser tests press keys); the 24-hour run:
//              simhost runs a 24-hour scenario with --html, and the RUN
//              object of the page it writes is loaded into the live page by
//              the page's own path for a drive's run so far,
//              onMessage({type: "run", run}).
//   synthetic  for the frame rate, the frame messages: the drive is paused
//              (it sends nothing then), and a script in the page makes one
//              {"type": "frames"} message every 16 ms as CabPage::writeChanges
//              would for a train that speeds up and slows down in turn and
//              moves its brake handle every two seconds: the next frame
//              appended, the last piece of the speed, the position and the
//              clock sent again with any new ones (kept with the tolerances
//              of CabPage's pieces), the brake channels' changes when there
//              are some, no marks. Each is written as JSON text and parsed,
//              then handed to the page's onMessage as the socket handler
//              hands the drive's. The pauses between keys are random.
//
// Usage: live_bench [--presses N] [--seconds S] [--plugins LIST] [--seed N]
//                   [--keep DIR]
// Exit status 0 when everything was measured and the tables printed, 1 when
// a measure could not be made (what went wrong on standard error), 2 for a
// bad command line, no Chromium, or a missing DLL, simhost or scenario.
// Progress goes to standard error, the tables and the summary line to
// standard output. The Wine prefix is the build's (WINEPREFIX names
// another), as for the tests.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/browser/browser.h"
#include "tests/live/drive_process.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using live_test::DriveProcess;

std::atomic<bool> interrupted{false};

void checkInterrupted() {
    if (interrupted) throw std::runtime_error("interrupted");
}

void need(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

struct Options {
    int presses = 200;
    double seconds = 10;
    std::vector<std::string> plugins = {"builtin", "win32", "win64"};
    unsigned seed = 1;
    std::string keep;  // where to keep the page's pictures and each key's times, if anywhere
};

struct Plugin {
    std::string name;   // as --plugins names it
    std::string label;  // in the tables
    std::string dll;    // empty for the built-in plug-in
};

Plugin pluginNamed(const std::string& name) {
    if (name == "builtin") return {name, "built-in", ""};
    if (name == "win32")
        return {name, "ats.dll (Wine)", std::string(ATS_BENCH_WIN32_DIR) + "/ats.dll"};
    if (name == "win64")
        return {name, "ats64.dll (Wine)", std::string(ATS_BENCH_WIN64_DIR) + "/ats64.dll"};
    throw std::invalid_argument("no plug-in '" + name + "': builtin, win32 or win64");
}

const char* const usage =
    "usage: live_bench [--presses N] [--seconds S] [--plugins LIST] [--seed N] [--keep DIR]\n"
    "  --presses N     keys pressed for each plug-in's latency (default 200)\n"
    "  --seconds S     how long each frame rate is measured (default 10)\n"
    "  --plugins LIST  comma-separated, of builtin, win32 (ats.dll), win64 (ats64.dll);\n"
    "                  default all three\n"
    "  --seed N        of the random pauses between keys (default 1)\n"
    "  --keep DIR      keep there each key's times (keys.csv) and the page as measured,\n"
    "                  without and with the 24-hour run (live.png, live-24h.png)\n";

std::string fixed(double v, int decimals = 1) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The number that v is, all of it, for option a, from lo to hi; a whole
// one if whole.
double numberOf(const std::string& a, const std::string& v, double lo, double hi, bool whole) {
    std::size_t used = 0;
    double n = 0;
    try {
        n = std::stod(v, &used);
    } catch (const std::logic_error&) {
    }
    if (used == 0 || used != v.size() || !(n >= lo && n <= hi) || (whole && n != std::floor(n)))
        throw std::invalid_argument(a + " is " + (whole ? "a whole number" : "a number") +
                                    " from " + fixed(lo, 0) + " to " + fixed(hi, 0) + ", not " + v);
    return n;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        const std::string v = argv[++i];
        if (a == "--presses") {
            o.presses = static_cast<int>(numberOf(a, v, 1, 100000, true));
        } else if (a == "--seconds") {
            o.seconds = numberOf(a, v, 1, 300, false);
        } else if (a == "--seed") {
            o.seed = static_cast<unsigned>(numberOf(a, v, 0, 4294967295.0, true));
        } else if (a == "--plugins") {
            o.plugins.clear();
            std::stringstream s(v);
            for (std::string p; std::getline(s, p, ',');) o.plugins.push_back(pluginNamed(p).name);
            if (o.plugins.empty()) throw std::invalid_argument("--plugins names none");
        } else if (a == "--keep") {
            o.keep = v;
        } else {
            throw std::invalid_argument("no option " + a);
        }
    }
    return o;
}

// A folder of the benchmark's own under $TMPDIR, removed at the end.
class Folder {
  public:
    Folder() : path_(fs::temp_directory_path() / ("live_bench." + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path sub(const std::string& name) const {
        fs::create_directories(path_ / name);
        return path_ / name;
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program to its end, its standard output and error into one file;
// its exit status (-1 for a signal). Killed, and an error thrown, past the
// deadline.
int runToEnd(const std::vector<std::string>& args, const fs::path& output,
             std::chrono::seconds deadline) {
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (failed != 0) throw std::runtime_error("cannot start " + args[0]);
    const auto until = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            throw std::runtime_error(args[0] + " did not end within " +
                                     std::to_string(deadline.count()) + " s");
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A drive that the benchmark leaves before the page ended it is ended as a
// driver would, with Ctrl-C; DriveProcess's destructor kills one that is
// still there after that.
class DriveGuard {
  public:
    explicit DriveGuard(DriveProcess& d) : d_(d) {}
    ~DriveGuard() {
        if (!ended_) {
            d_.interrupt();
            d_.wait();
        }
    }
    // Ends the drive from the page; throws unless it ended with status 0.
    void end(browser::Browser& b) {
        b.evaluate("control('end')");
        const int status = d_.wait();
        ended_ = true;
        need(status == 0,
             "simhost drive ended with status " + std::to_string(status) + ": " + d_.errors());
    }

  private:
    DriveProcess& d_;
    bool ended_ = false;
};

std::vector<std::string> driveArgs(const Plugin& p) {
    std::vector<std::string> args = {std::string(ATS_BENCH_SCENARIOS) + "/drive.toml"};
    if (!p.dll.empty()) {
        args.push_back("--plugin");
        args.push_back(p.dll);
    }
    return args;
}

// The benchmark's script in the page: window.bench.
//   acked          input id -> performance.now() when the drive's message
//                  acknowledging it reached the page's socket handler
//   spent          the page's functions, each with its calls, total and
//                  longest ms (from the last measure() on)
//   startFeed()    the synthetic frames: one message every 16 ms from now
//   stopFeed()
//   measure(s)     a promise of what s seconds of animation frames were
//   timerSends(n)  n inputs sent from a timer, each [shown, answered] ms
//   roundTrips(n)  ms of n controls to the drive and their answers
//   load(run)      the run loaded as a drive's run so far: ms in onMessage
const char* const benchScript = R"JS(
(() => {
  const bench = (window.bench = { acked: new Map(), spent: {}, fed: 0, feedTimer: 0 });
  const ws = drive.socket, own = ws.onmessage;
  ws.onmessage = (e) => {
    const t = performance.now();
    own.call(ws, e);
    const m = JSON.parse(e.data);
    if (m.type === "frames") for (const [id] of m.inputs) bench.acked.set(id, t);
  };
  // The page's functions are the global object's: each call of them, the
  // page's own included, goes through the wrapper from now on.
  for (const name of ["render", "show", "drawChart", "drawCursor", "onMessage"]) {
    const f = window[name];
    const s = (bench.spent[name] = { calls: 0, total: 0, longest: 0 });
    window[name] = function (...args) {
      const t = performance.now();
      try {
        return f.apply(this, args);
      } finally {
        const d = performance.now() - t;
        s.calls++;
        s.total += d;
        if (d > s.longest) s.longest = d;
      }
    };
  }

  // A quantity as CabPage::Pieces keeps it, from the page's last piece on:
  // knots where the straight line from the last one misses by more than
  // the tolerance, each taking its slope from the frame after it. `base`
  // is the index in the page's arrays of this one's first knot.
  const pieces = (p, tolerance) => {
    const k = p[0].length - 1;
    return { tolerance, base: k, frames: [p[0][k]], values: [p[1][k]], slopes: [p[2][k]],
             awaiting: false, sent: 1 };
  };
  const addPiece = (q, f, v) => {
    const n = q.frames.length - 1;
    if (q.awaiting) { q.slopes[n] = (v - q.values[n]) / (f - q.frames[n]); q.awaiting = false; return; }
    if (Math.abs(q.values[n] + q.slopes[n] * (f - q.frames[n]) - v) <= q.tolerance) return;
    q.frames.push(f); q.values.push(v); q.slopes.push(0); q.awaiting = true;
  };
  // What CabPage::writeChanges sends of it: from the last piece sent on.
  const piecesSince = (q) => {
    const from = q.sent - 1;
    q.sent = q.frames.length;
    return [q.base + from, q.frames.slice(from), q.values.slice(from), q.slopes.slice(from)];
  };

  bench.startFeed = () => {
    const first = R.frames - 1;
    let f = first, v = piece(R.speed, f), x = piece(R.position, f), t = piece(R.time, f);
    const q = { speed: pieces(R.speed, 0.0005), position: pieces(R.position, 0.04),
                time: pieces(R.time, 0.4) };
    let notch = at(R.channels.brake, f);
    const channels = {};
    const change = (name, value) => {
      const c = (channels[name] = channels[name] || [[], []]);
      c[0].push(f); c[1].push(value);
    };
    // The next frame: 0.8 km/h a second faster for 4 s, then slower for 4 s,
    // the brake one notch up or down every 2 s.
    const step = () => {
      f++;
      const a = Math.floor((f - first) / 250) % 2 ? -0.8 : 0.8;
      v = Math.max(0, v + a * 0.016);
      x += (v / 3.6) * 0.016;
      t += 16;
      addPiece(q.speed, f, v); addPiece(q.position, f, x); addPiece(q.time, f, t);
      if ((f - first) % 125 === 0) {
        notch = notch >= 2 ? 1 : 2;
        change("brake", notch); change("driverBrake", notch);
      }
    };
    const message = () => {
      const c = { frames: f + 1, channels: {}, speed: piecesSince(q.speed),
                  position: piecesSince(q.position), time: piecesSince(q.time), marks: [] };
      for (const name of Object.keys(channels)) { c.channels[name] = channels[name]; delete channels[name]; }
      return JSON.stringify({ type: "frames", changes: c, inputs: [], paused: false, rate: 1 });
    };
    // As the drive steps: the frames due, at most 40 a turn, then one message.
    let due = performance.now() + 16;
    const turn = () => {
      const now = performance.now();
      let n = 0;
      for (; due <= now && n < 40; n++, due += 16) step();
      if (n === 40 && due < now) due = now;
      if (n > 0) { bench.fed++; onMessage(JSON.parse(message())); }
      bench.feedTimer = setTimeout(turn, Math.max(0, due - performance.now()));
    };
    bench.feedTimer = setTimeout(turn, 16);
  };
  bench.stopFeed = () => clearTimeout(bench.feedTimer);

  // The animation frames of the next `seconds`. The browser's own work of
  // each after the page's script (style, layout, paint) is timed from this
  // callback, the frame's last, to a message posted in it, which runs as
  // the first task once the frame is drawn: "rendering".
  bench.measure = (seconds) => new Promise((done) => {
    for (const s of Object.values(bench.spent)) { s.calls = 0; s.total = 0; s.longest = 0; }
    const rendering = { calls: 0, total: 0, longest: 0 };
    const channel = new MessageChannel();
    let posted = 0;
    channel.port1.onmessage = () => {
      const d = performance.now() - posted;
      rendering.calls++;
      rendering.total += d;
      if (d > rendering.longest) rendering.longest = d;
    };
    const fed = bench.fed;
    let first, last, gaps = 0, longest = 0, late = 0;
    const frame = (now) => {
      posted = performance.now();
      channel.port2.postMessage(0);
      if (first === undefined) first = now;
      else {
        const g = now - last;
        gaps++;
        if (g > longest) longest = g;
        if (g > 25) late++;  // a frame of 60 Hz missed
      }
      last = now;
      if (now - first < seconds * 1000) requestAnimationFrame(frame);
      else done({ elapsed: now - first, gaps, longest, late, fed: bench.fed - fed,
                  frames: R.frames, marks: R.marks.length,
                  spent: Object.assign({ rendering }, bench.spent) });
    };
    requestAnimationFrame(frame);
  });

  // Round trips of a control to the drive and its answer, n of them, each
  // after a random pause; with the drive paused, its answer is the only
  // message on the way.
  // n brake inputs sent by the page's own setHandle() from a timer, each
  // after a random pause of 0 to 40 ms and waited for until shown: no key
  // event. Their [shown, answered] ms.
  bench.timerSends = async (n) => {
    const out = [];
    for (let k = 0; k < n; k++) {
      await new Promise((r) => setTimeout(r, Math.random() * 40));
      const before = drive.latencies.length;
      setHandle("brake", handles.brake === L.start.brake ? L.start.brake + 1 : L.start.brake);
      const id = [...drive.inputs.keys()].pop();
      await new Promise((r) => {
        const shown = () => (drive.latencies.length > before ? r() : requestAnimationFrame(shown));
        shown();
      });
      const i = drive.inputs.get(id);
      out.push([i.shownAt - i.sentAt, bench.acked.has(id) ? bench.acked.get(id) - i.sentAt : null]);
    }
    return out;
  };

  bench.roundTrips = async (n) => {
    const out = [];
    for (let k = 0; k < n; k++) {
      await new Promise((r) => setTimeout(r, Math.random() * 20));
      const t = performance.now();
      const answered = new Promise((r) =>
        drive.socket.addEventListener("message", () => r(performance.now() - t), { once: true }));
      control("rate", { value: 1 });
      out.push(await answered);
    }
    return out;
  };

  bench.load = (run) => {
    run.live = R.live;
    const t = performance.now();
    onMessage({ type: "run", run });
    return performance.now() - t;
  };
  return true;
})()
)JS";

// The page open on a drive, connected, with the benchmark's script in it.
void openDrive(browser::Browser& b, const DriveProcess& d) {
    b.open(d.address());
    need(b.waitFor("window.drive && drive.socket && drive.socket.readyState === 1 && R.frames > 1",
                   60s),
         "the page did not connect to the drive");
    b.evaluate(benchScript);
}

void checkPage(browser::Browser& b) {
    const std::vector<std::string> problems = b.problems();
    if (problems.empty()) return;
    std::string all;
    for (const std::string& p : problems) all += "\n  " + p;
    throw std::runtime_error("the page reported problems:" + all);
}

// Nearest rank: the smallest value with at least p of them at or below.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::max<std::size_t>(rank, 1) - 1];
}
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Times {
    std::vector<double> shown;     // drive.latencies, ms
    std::vector<double> answered;  // to the drive's acknowledging message, ms
};
struct Latency {
    std::string label;
    Times keys;   // sent from the keydown handler
    Times timer;  // sent from a timer of the page's, no key event
};

// A plug-in's DLL driven once by a scripted run of the scenario (which ends
// at once), with two minutes for each call: a Wine prefix made for the first
// time is ready before the drive, whose calls have simhost's usual 10 s, and
// a DLL that does not load says so here.
void warmUp(const Plugin& p, const fs::path& folder) {
    std::vector<std::string> args = {SIMHOST, "-q", "--timeout", "120000"};
    for (const std::string& a : driveArgs(p)) args.push_back(a);
    const fs::path out = folder / "warm-up.out";
    const int status = runToEnd(args, out, 300s);
    checkInterrupted();
    need(status == 0, "simhost could not run the scenario through " + p.dll + " (status " +
                          std::to_string(status) + "): " + slurp(out));
}

Latency measureLatency(const Plugin& p, const Options& o, const fs::path& folder,
                       std::mt19937& random) {
    if (!p.dll.empty()) warmUp(p, folder);
    DriveProcess d({SIMHOST}, driveArgs(p), folder);
    DriveGuard guard(d);
    browser::Browser b;
    openDrive(b, d);
    std::uniform_real_distribution<double> pause(0.0, 40.0);  // ms
    for (int k = 0; k < o.presses; ++k) {
        checkInterrupted();
        std::this_thread::sleep_for(std::chrono::microseconds(std::lround(pause(random) * 1000)));
        const char* key = k % 2 == 0 ? "ArrowRight" : "ArrowLeft";
        b.press(key, key);
        need(b.waitFor("drive.latencies.length > " + std::to_string(k), 30s),
             std::string(key) + " (press " + std::to_string(k + 1) +
                 ") was not answered on the page within 30 s");
    }
    const json got = b.evaluate(
        "({shown: drive.latencies, refused: drive.refused.length, answered: "
        "[...drive.inputs.entries()].map(([id, i]) => bench.acked.has(id) ? "
        "bench.acked.get(id) - i.sentAt : null)})");
    need(got["refused"] == 0, "the drive refused a brake input");
    Latency l{p.label, {}, {}};
    for (const json& v : got["shown"]) l.keys.shown.push_back(v.get<double>());
    for (const json& v : got["answered"]) {
        need(!v.is_null(), "an input's acknowledgement did not reach the page");
        l.keys.answered.push_back(v.get<double>());
    }
    need(l.keys.shown.size() == static_cast<std::size_t>(o.presses) &&
             l.keys.answered.size() == l.keys.shown.size(),
         "the page kept " + std::to_string(l.keys.shown.size()) + " latencies for " +
             std::to_string(o.presses) + " presses");
    for (const json& v : b.evaluate("bench.timerSends(" + std::to_string(o.presses) + ")")) {
        need(!v[1].is_null(), "an input's acknowledgement did not reach the page");
        l.timer.shown.push_back(v[0].get<double>());
        l.timer.answered.push_back(v[1].get<double>());
    }
    checkPage(b);
    guard.end(b);
    return l;
}

// Each input's times, a line each: plug-in, sent by a key or a timer, the
// input's number (from 1), shown ms, answered ms.
void writeKeys(const std::vector<Latency>& all, const fs::path& csv) {
    fs::create_directories(csv.parent_path());
    std::ofstream out(csv, std::ios::binary);
    out << "plugin,sent_by,input,shown_ms,answered_ms\n";
    for (const Latency& l : all) {
        for (const auto& [by, t] : {std::pair{"key", &l.keys}, std::pair{"timer", &l.timer}}) {
            for (std::size_t i = 0; i < t->shown.size(); ++i)
                out << l.label << ',' << by << ',' << i + 1 << ',' << t->shown[i] << ','
                    << t->answered[i] << '\n';
        }
    }
    need(static_cast<bool>(out), "cannot write " + csv.string());
}

// The 24-hour run: a scenario like the cab page's own check of a long run
// (tests/page/check-cab-page), run by simhost with --html; the RUN object of
// the page it wrote, as JSON text.
std::string dayRun(const fs::path& folder) {
    std::ostringstream s;
    s << "title = \"twenty-four hours at 60 km/h: a timed-check pair, a stop-approach beacon and "
         "a driver's key every kilometre\"\n"
         "[vehicle]\nservice_notches = 8\nats_notch = 4\nacceleration = [1.0]\n"
         "deceleration = [1, 1, 1, 1, 1, 1, 1, 1]\n[start]\nspeed = 60\n";
    for (int km = 1; km < 1440; ++km) {
        s << "[[beacon]]\nposition = " << km * 1000
          << "\ntype = 0\n[[beacon]]\nposition = " << km * 1000 + 20
          << "\ntype = 1\n[[beacon]]\nposition = " << km * 1000 + 30
          << "\ntype = 8\noptional = 900\n";
    }
    for (int km = 1; km < 1440; ++km)
        s << "[[action]]\nposition = " << km * 1000 + 200 << "\nkey = 0\n";
    s << "[end]\ntime = 86400000\n";
    const fs::path scenario = folder / "day.toml", page = folder / "day.html";
    std::ofstream(scenario, std::ios::binary) << s.str();
    const int status = runToEnd({SIMHOST, "-q", scenario.string(), "--html", page.string()},
                                folder / "day.out", 600s);
    checkInterrupted();
    need(status == 0, "simhost could not run the 24-hour scenario (status " +
                          std::to_string(status) + "): " + slurp(folder / "day.out"));
    const std::string html = slurp(page);
    const std::string start = "const RUN = ", end = ";\n</script>";
    const std::size_t from = html.find(start);
    const std::size_t to = from == std::string::npos ? from : html.find(end, from);
    need(to != std::string::npos, "no RUN object in the 24-hour run's page");
    return html.substr(from + start.size(), to - from - start.size());
}

struct FrameRate {
    std::string chart;        // what the chart held
    json got;                 // bench.measure's answer
    double loadMs = -1;       // the 24-hour run loaded: in onMessage
    double loadDrawnMs = -1;  // and until the page next drew
};

// The page's frame rates, and the socket's round trips to the paused drive.
struct PageFigures {
    std::vector<FrameRate> rates;
    std::vector<double> roundTrips;
};

PageFigures measureFrameRate(const Options& o, const Folder& folder) {
    std::fprintf(stderr, "live_bench: the 24-hour run, with simhost --html\n");
    const std::string day = dayRun(folder.path());
    checkInterrupted();
    std::fprintf(stderr, "live_bench: the page's frame rate, %g s each\n", o.seconds);
    const fs::path here = folder.sub("frame-rate");
    DriveProcess d({SIMHOST}, driveArgs(pluginNamed("builtin")), here);
    DriveGuard guard(d);
    browser::Browser b;
    openDrive(b, d);
    // The size of the viewport, as a laptop's window; the page as it was.
    b.screenshot((here / "live.png").string(), 1280, 900);
    b.evaluate("control('pause')");
    need(b.waitFor("drive.paused"), "the drive did not pause");
    b.evaluate("new Promise(r => setTimeout(r, 200))");  // a message on its way has come
    const std::string wait = "new Promise(r => setTimeout(r, 1000))";
    const std::string measure = "bench.measure(" + std::to_string(o.seconds) + ")";

    PageFigures figures;
    for (const json& v : b.evaluate("bench.roundTrips(50)"))
        figures.roundTrips.push_back(v.get<double>());
    std::vector<FrameRate>& rates = figures.rates;
    b.evaluate("bench.startFeed()");
    b.evaluate(wait);
    rates.push_back({"the drive so far", b.evaluate(measure)});
    b.evaluate("bench.stopFeed()");

    b.evaluate("window.RUN24 = " + day + "; true");
    FrameRate r{"a 24-hour run", {}};
    r.loadMs = b.evaluate("bench.load(RUN24)");
    r.loadDrawnMs = b.evaluate(
        "(() => { const t = performance.now(); return new Promise(done => "
        "requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t)))); "
        "})()");
    r.loadDrawnMs += r.loadMs;
    need(b.evaluate("R.frames") == json::parse(day)["frames"], "the 24-hour run did not load");
    b.evaluate("bench.startFeed()");
    b.evaluate(wait);
    r.got = b.evaluate(measure);
    rates.push_back(r);
    b.evaluate("bench.stopFeed()");
    b.screenshot((here / "live-24h.png").string(), 1280, 900);
    checkPage(b);
    guard.end(b);
    if (!o.keep.empty()) {
        fs::create_directories(o.keep);
        for (const char* name : {"live.png", "live-24h.png"})
            fs::copy_file(here / name, fs::path(o.keep) / name,
                          fs::copy_options::overwrite_existing);
    }
    return figures;
}

void printLatencies(const std::vector<Latency>& all, const std::vector<double>& roundTrips,
                    const Options& o) {
    std::printf(
        "Key to answer on the page: %d presses each, ArrowRight and ArrowLeft in turn after 0-40 "
        "ms pauses;\nthen, for comparison, as many brake inputs sent from a timer of the page "
        "(no key event).\nms from the page's send() (median, 95th percentile by nearest rank, "
        "max)\n\n",
        o.presses);
    std::printf("%-18s %-5s | %-36s | %s\n", "", "", "shown: the answer on screen",
                "answered: the drive's message in");
    std::printf("%-18s %-5s | %7s %7s %7s %12s | %7s %7s %7s\n", "plug-in", "sent", "median", "p95",
                "max", ">33.3 ms", "median", "p95", "max");
    std::printf("%s\n", std::string(93, '-').c_str());
    for (const Latency& l : all) {
        for (const auto& [by, t] : {std::pair{"key", &l.keys}, std::pair{"timer", &l.timer}}) {
            const std::vector<double>& shown = t->shown;
            const std::vector<double>& answered = t->answered;
            const long over =
                std::count_if(shown.begin(), shown.end(), [](double v) { return v > 100.0 / 3; });
            const std::string share =
                std::to_string(over) + " (" + fixed(100.0 * over / shown.size()) + "%)";
            std::printf("%-18s %-5s | %7s %7s %7s %12s | %7s %7s %7s\n",
                        t == &l.keys ? l.label.c_str() : "", by, fixed(median(shown)).c_str(),
                        fixed(percentile(shown, 0.95)).c_str(),
                        fixed(*std::max_element(shown.begin(), shown.end())).c_str(), share.c_str(),
                        fixed(median(answered)).c_str(), fixed(percentile(answered, 0.95)).c_str(),
                        fixed(*std::max_element(answered.begin(), answered.end())).c_str());
        }
    }
    std::printf(
        "\nThe socket alone, page to drive and back (a control to the paused drive, answered at "
        "once,\nthe page idle), %zu times: median %s ms, max %s ms\n",
        roundTrips.size(), fixed(median(roundTrips)).c_str(),
        fixed(*std::max_element(roundTrips.begin(), roundTrips.end())).c_str());
    std::printf("\n");
}

double perSecond(const json& got) {
    return got["gaps"].get<double>() / got["elapsed"].get<double>() * 1000;
}

void printFrameRates(const std::vector<FrameRate>& all, const Options& o) {
    std::printf(
        "The page's frame rate while it takes a frame every 16 ms (synthetic frame messages, a "
        "real page),\nover %g s: animation frames a second, the longest gap between two, gaps "
        "over 25 ms\n\n",
        o.seconds);
    std::printf("%-18s %11s %11s %9s %10s %14s\n", "the chart holds", "frames", "frames/s",
                "longest", ">25 ms", "messages/s");
    std::printf("%s\n", std::string(78, '-').c_str());
    for (const FrameRate& r : all) {
        std::printf(
            "%-18s %11lld %11s %7s ms %10d %14s\n", r.chart.c_str(),
            r.got["frames"].get<long long>(), fixed(perSecond(r.got)).c_str(),
            fixed(r.got["longest"].get<double>()).c_str(), r.got["late"].get<int>(),
            fixed(r.got["fed"].get<double>() / r.got["elapsed"].get<double>() * 1000).c_str());
    }
    std::printf(
        "\nWhere the time goes: calls a second, mean and longest ms a call, of the page's "
        "functions\n(render, on each animation frame, includes show and drawChart; show "
        "includes drawCursor;\nonMessage takes a frame's message) and of the browser's "
        "rendering after them (style, layout, paint)\n\n");
    const char* const names[] = {"render",    "show",      "drawCursor",
                                 "drawChart", "onMessage", "rendering"};
    std::printf("%-18s", "the chart holds");
    for (const char* n : names) std::printf(" | %-19s", n);
    std::printf("\n%s\n", std::string(18 + 6 * 22, '-').c_str());
    for (const FrameRate& r : all) {
        std::printf("%-18s", r.chart.c_str());
        const double seconds = r.got["elapsed"].get<double>() / 1000;
        for (const char* n : names) {
            const json& s = r.got["spent"][n];
            const double calls = s["calls"].get<double>();
            const std::string cell = fixed(calls / seconds, 0) + "/s " +
                                     fixed(calls > 0 ? s["total"].get<double>() / calls : 0, 2) +
                                     " " + fixed(s["longest"].get<double>(), 1);
            std::printf(" | %-19s", cell.c_str());
        }
        std::printf("\n");
    }
    for (const FrameRate& r : all) {
        if (r.loadMs < 0) continue;
        std::printf(
            "\nLoading %s (%lld frames, %lld marks) by onMessage({type: \"run\"}): %s ms, %s ms "
            "until the page next drew\n",
            r.chart.c_str(), r.got["frames"].get<long long>(), r.got["marks"].get<long long>(),
            fixed(r.loadMs, 0).c_str(), fixed(r.loadDrawnMs, 0).c_str());
    }
    std::printf("\n");
}

void printSummary(const std::vector<Latency>& latencies, const std::vector<FrameRate>& rates) {
    std::string line = "Summary: key to answer on the live page, median (95th percentile):";
    for (std::size_t i = 0; i < latencies.size(); ++i) {
        const Latency& l = latencies[i];
        line += std::string(i ? "," : "") + " " + l.label + " " + fixed(median(l.keys.shown)) +
                " ms (" + fixed(percentile(l.keys.shown, 0.95)) + ")";
    }
    line += "; the page at " + fixed(perSecond(rates[1].got)) +
            " frames/s with a 24-hour run's chart (longest gap " +
            fixed(rates[1].got["longest"].get<double>(), 0) + " ms), " +
            fixed(perSecond(rates[0].got)) + " without (" +
            fixed(rates[0].got["longest"].get<double>(), 0) + " ms).";
    std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<Plugin> plugins;
    try {
        o = parse(argc, argv);
        for (const std::string& name : o.plugins) plugins.push_back(pluginNamed(name));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "live_bench: %s\n%s", e.what(), usage);
        return 2;
    }
    const auto missing = [](const std::string& path, const std::string& what) {
        std::fprintf(stderr, "live_bench: %s is missing: %s\n", path.c_str(), what.c_str());
        return 2;
    };
    if (!fs::exists(SIMHOST)) return missing(SIMHOST, "build the simhost target");
    if (!fs::exists(std::string(ATS_BENCH_SCENARIOS) + "/drive.toml"))
        return missing(std::string(ATS_BENCH_SCENARIOS) + "/drive.toml", "the bundled scenario");
    for (const Plugin& p : plugins) {
        if (!p.dll.empty() && !fs::exists(p.dll))
            return missing(p.dll, "build the " + p.name + " preset (cmake --preset " + p.name +
                                      " && cmake --build --preset " + p.name +
                                      "), or leave it out with --plugins");
    }
    try {
        browser::Browser probe;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "live_bench: no headless Chromium to measure in: %s\n", e.what());
        return 2;
    }
    // The tests' Wine prefix, unless another is named.
    setenv("WINEPREFIX", ATS_BENCH_WINE_PREFIX, 0);
    struct sigaction on {};
    on.sa_handler = [](int) { interrupted = true; };
    sigaction(SIGINT, &on, nullptr);
    sigaction(SIGTERM, &on, nullptr);

    try {
        const Folder folder;
        std::mt19937 random(o.seed);
        std::vector<Latency> latencies;
        for (const Plugin& p : plugins) {
            std::fprintf(stderr, "live_bench: %s, %d presses\n", p.label.c_str(), o.presses);
            latencies.push_back(measureLatency(p, o, folder.sub(p.name), random));
            checkInterrupted();
        }
        if (!o.keep.empty()) writeKeys(latencies, fs::path(o.keep) / "keys.csv");
        const PageFigures page = measureFrameRate(o, folder);
        printLatencies(latencies, page.roundTrips, o);
        printFrameRates(page.rates, o);
        printSummary(latencies, page.rates);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "live_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
