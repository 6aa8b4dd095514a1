// The headless Chromium of browser.h: the process and its pipes, the
// protocol's messages, and what the page reports.
#include "tests/browser/browser.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

// Runs a browser as a child process and drives one page in it with JSON messages over two pipes.
// The constructor makes a temporary folder, spawns the browser there and attaches to a blank page;
// the destructor ends the processes and removes the folder. Page actions such as open, evaluate,
// key and mouse go through call, which sends a numbered message and reads until the answer with
// that number comes. Events read on the way go to handle, which keeps the console lines, the
// problems, the finished loads and whether the page is gone. No thread reads in the background, so
// events are noted only while a call or open is waiting, and console and problems therefore make a
// round trip first.
extern char** environ;

namespace browser {

// Reads to the end in chunks, since files under /proc do not tell their size beforehand. A file
// that cannot be opened gives an empty string, the usual case for a process that ended after its
// folder was listed; a read error gives what was read up to then.
std::string procFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// How long any answer may take before the call gives up.
constexpr auto answerWithin = 60s;
// How long the browser has to end after being asked to close, and then its
// processes outside its group, which end with it, before they are killed.
constexpr auto closeWithin = 10s;
constexpr auto straysWithin = 2s;

// Only builds the exception; the caller throws it.
std::runtime_error failure(const std::string& what) {
    return std::runtime_error("browser: " + what);
}

// Reads errno, so it must come right after the call that failed, before another call can change
// it.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A file descriptor of ours numbered 10 or above, closed on exec: the
// child's dup2 onto 3 and 4 then never lands on a descriptor it still needs.
int highDescriptor(int fd) {
    // Takes over the descriptor passed in: the original is closed whether or not the copy
    // succeeds, and the caller owns only the result, which is -1 on failure. The errno of fcntl is
    // kept across close so that the caller can still report it.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    int saved = errno;
    close(fd);
    errno = saved;
    return high;
}

// Setting the descriptor to -1 makes a second call do nothing; stop relies on this, as it closes
// toBrowser_ early on one path and again for all paths.
void closeDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The Windows virtual key code that a keyboard's key of this `code` gives
// (the event's keyCode); 0 for a code not listed.
int keyCodeOf(const std::string& code) {
    // clang-format off
    static const std::map<std::string, int> named = {
        {"Backspace", 8}, {"Tab", 9}, {"Enter", 13}, {"NumpadEnter", 13}, {"ShiftLeft", 16},
        {"ShiftRight", 16}, {"ControlLeft", 17}, {"ControlRight", 17}, {"AltLeft", 18},
        {"AltRight", 18}, {"Pause", 19}, {"CapsLock", 20}, {"Escape", 27}, {"Space", 32},
        {"PageUp", 33}, {"PageDown", 34}, {"End", 35}, {"Home", 36}, {"ArrowLeft", 37},
        {"ArrowUp", 38}, {"ArrowRight", 39}, {"ArrowDown", 40}, {"Insert", 45}, {"Delete", 46},
        {"MetaLeft", 91}, {"MetaRight", 92}, {"ContextMenu", 93}, {"NumpadMultiply", 106},
        {"NumpadAdd", 107}, {"NumpadSubtract", 109}, {"NumpadDecimal", 110},
        {"NumpadDivide", 111}, {"Semicolon", 186}, {"Equal", 187}, {"Comma", 188}, {"Minus", 189},
        {"Period", 190}, {"Slash", 191}, {"Backquote", 192}, {"BracketLeft", 219},
        {"Backslash", 220}, {"BracketRight", 221}, {"Quote", 222},
    };
    // clang-format on
    if (auto found = named.find(code); found != named.end()) return found->second;
    // Gives what follows the prefix, or an empty string when the code does not start with it, so
    // the size checks below reject both a wrong prefix and a bare one.
    auto suffix = [&](const char* prefix) -> std::string {
        std::size_t n = std::strlen(prefix);
        return code.compare(0, n, prefix) == 0 ? code.substr(n) : std::string();
    };
    // Letters and digits have their ASCII codes as key codes: "KeyA" gives 65 and "Digit7" gives
    // 55.
    if (std::string c = suffix("Key"); c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z') return c[0];
    if (std::string d = suffix("Digit"); d.size() == 1 && d[0] >= '0' && d[0] <= '9') return d[0];
    // The keypad's digits start at 96, so "Numpad3" gives 99. Names such as "NumpadAdd" were found
    // in the table above and do not get here.
    if (std::string d = suffix("Numpad"); d.size() == 1 && d[0] >= '0' && d[0] <= '9')
        return 96 + (d[0] - '0');
    // Function keys follow on from 112 for F1, so "F5" gives 116. Only digits may follow the F,
    // which keeps stoi from being given other text; numbers outside 1 to 24 fall through to 0.
    if (std::string f = suffix("F"); !f.empty() && f.find_first_not_of("0123456789") == f.npos) {
        int n = std::stoi(f);
        if (n >= 1 && n <= 24) return 111 + n;
    }
    return 0;
}

// The event's location: 1 and 2 for the left and right modifier keys, 0
// for the rest (the numeric keypad's is said by isKeypad).
int locationOf(const std::string& code) {
    // The side must be the whole rest of the name, so "ArrowLeft" and "ArrowRight" match no
    // modifier and give 0.
    for (const char* modifier : {"Shift", "Control", "Alt", "Meta"}) {
        if (code == std::string(modifier) + "Left") return 1;
        if (code == std::string(modifier) + "Right") return 2;
    }
    return 0;
}

// Each character adds six bits, and a byte is taken off the top whenever eight or more are held.
// For "TWFu", T is 19 and W is 22: after both, 12 bits are held with the value 1238, and 1238 >> 4
// is 77, the letter M, with four bits left over. Decoding stops at the first '=', and characters
// outside the alphabet, such as line breaks, are skipped.
std::string base64Decode(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            continue;
        // Old bits are shifted out at the top without harm, because at most 12 of the bits are
        // still needed at any time: six left over and six new.
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// A remote object as the console shows it: a string as it is, another
// value as JSON, an object by its description.
std::string shown(const json& object) {
    // Presence is tested rather than truth, so a JavaScript null, which comes with the value null,
    // is shown as "null". An undefined has none of the three fields and is shown by its type.
    if (object.contains("value")) {
        const json& v = object["value"];
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // Numbers that JSON cannot hold, such as NaN and Infinity, come as text in this field.
    if (object.contains("unserializableValue")) return object["unserializableValue"];
    if (object.contains("description")) return object["description"];
    return object.value("type", "undefined");
}

// An exception's text from the protocol's exceptionDetails: the thrown
// value's description (an Error's stack) or value, else the protocol's text.
std::string exceptionText(const json& details) {
    // A thrown Error is an object without a value, so shown falls to its description; a thrown
    // string or number has a value and is shown by that.
    if (details.contains("exception")) return shown(details["exception"]);
    return details.value("text", "an exception");
}

// A process's state letter and process group, from /proc; state 0 for no
// such process.
std::pair<char, long> stateOf(const std::string& pid) {
    const std::string stat = procFile("/proc/" + pid + "/stat");
    // The command's name stands in parentheses and may itself hold spaces and parentheses, so the
    // last ')' is the one that ends it. From "42 (my (x)) S 1 40" the fields read are S, 1 and 40,
    // which gives the state S and the group 40.
    std::size_t name = stat.rfind(')');
    if (name == std::string::npos) return {0, 0};
    // After the command's name: the state, the parent, the group.
    std::istringstream fields(stat.substr(name + 1));
    char state = 0;
    long parent = 0, group = 0;
    if (!(fields >> state >> parent >> group)) return {0, 0};
    return {state, group};
}

// Whether a process runs: it is there, and neither a zombie nor dead.
bool running(char state) {
    return state != 0 && state != 'Z' && state != 'X';
}

// The processes running that are in process group `group` or whose command
// line holds `text` (when not empty).
std::vector<pid_t> processesOf(pid_t group, const std::string& text) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        // Only the entries of /proc with numeric names are processes; this also makes the stol
        // below valid.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and this read; stateOf then gives state 0, and
        // running leaves it out.
        auto [state, itsGroup] = stateOf(pid);
        if (!running(state)) continue;
        // The arguments in cmdline are parted by zero bytes, so a text is found only when it lies
        // within one argument, as the profile folder does in --user-data-dir.
        const std::string cmdline = procFile("/proc/" + pid + "/cmdline");
        if (itsGroup == group || (!text.empty() && cmdline.find(text) != std::string::npos))
            found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    closedir(proc);
    return found;
}

}  // namespace

Browser::Browser() {
    try {
        start();
    } catch (...) {
        // A destructor does not run for an object whose constructor threw, so whatever start had
        // made by then, be it folder, pipes or process, is released here.
        stop();
        throw;
    }
}

Browser::~Browser() {
    stop();
}

// Each resource goes into its member as soon as it exists, so that stop can release it if a later
// step throws. The browser's own pipe ends are locals and must be closed here on every path.
void Browser::start() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ats-browser-XXXXXX";
    // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data()))
        throw failure(systemError("cannot make a profile folder in " + pattern));
    folder_ = pattern;

    int commands[2], replies[2];
    if (pipe2(commands, O_CLOEXEC) != 0) throw failure(systemError("pipe"));
    // Both pipe ends are moved at once, the original numbers being closed, so the second pipe may
    // reuse the low numbers without clashing with the first.
    toBrowser_ = highDescriptor(commands[1]);
    int browserReads = highDescriptor(commands[0]);
    if (pipe2(replies, O_CLOEXEC) != 0) {
        close(browserReads);
        throw failure(systemError("pipe"));
    }
    fromBrowser_ = highDescriptor(replies[0]);
    int browserWrites = highDescriptor(replies[1]);
    if (toBrowser_ < 0 || fromBrowser_ < 0 || browserReads < 0 || browserWrites < 0) {
        if (browserReads >= 0) close(browserReads);
        if (browserWrites >= 0) close(browserWrites);
        throw failure(systemError("fcntl"));
    }
    // With non-blocking ends, send and receive wait in poll, where their deadline holds, and not
    // in write or read. The flag belongs to each end of a pipe separately, so the browser's ends
    // stay blocking.
    fcntl(toBrowser_, F_SETFL, O_NONBLOCK);
    fcntl(fromBrowser_, F_SETFL, O_NONBLOCK);

    const char* chosen = std::getenv("CHROMIUM");
    const std::string program = chosen && *chosen ? chosen : "chromium";
    std::vector<std::string> args = {program,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--hide-scrollbars",
                                     "--user-data-dir=" + folder_ + "/profile",
                                     "--autoplay-policy=no-user-gesture-required",
                                     "--remote-debugging-pipe"};
    // Chromium's sandbox does not run as root; users are not root.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("about:blank");

    // The environment as it is, but for the folders where the browser would
    // write outside its profile (its crash reports, caches): all in ours.
    std::vector<std::string> env;
    // The three variables are dropped here and added anew below; left in, the child would have two
    // entries of the same name and might use the old one. A cleared var matches none of the
    // remaining names and is not copied.
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME="})
            if (var.compare(0, std::strlen(name), name) == 0) var.clear();
        if (!var.empty()) env.push_back(var);
    }
    env.push_back("HOME=" + folder_);
    env.push_back("XDG_CONFIG_HOME=" + folder_ + "/config");
    env.push_back("XDG_CACHE_HOME=" + folder_ + "/cache");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string output = folder_ + "/output.txt";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The order of the file actions matters: error output joins the file that descriptor 1 has
    // just been opened on, and outputTail later reads both from there.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // With --remote-debugging-pipe the browser reads commands from descriptor 3 and writes replies
    // to 4. The copies that dup2 makes are not closed on exec, unlike their sources.
    posix_spawn_file_actions_adddup2(&actions, browserReads, 3);
    posix_spawn_file_actions_adddup2(&actions, browserWrites, 4);
    // Comes after the two dup2 actions, whose sources are numbered 10 or above and are closed by
    // it. It also keeps other descriptors the test holds open out of the browser.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, which the destructor ends whole; signals
    // as a fresh process has them.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Zero makes the child's own process id the id of its group, which is why stop can signal the
    // whole group with kill(-pid_).
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv, envp;
    // The arrays point into the strings of args and env, so neither may be changed or destroyed
    // before the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int status =
        posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our copies of the browser's ends must go: while one stayed open here, the browser's end
    // would not show as end of file in receive, nor as EPIPE in send.
    close(browserReads);
    close(browserWrites);
    // posix_spawnp returns the error number itself, so strerror gets status and not errno. The pid
    // is reset because stop would otherwise signal and wait for a process that was not started.
    if (status != 0) {
        pid_ = -1;
        throw failure("cannot start " + program + ": " + std::strerror(status) +
                      (chosen && *chosen ? " (the browser CHROMIUM names)"
                                         : " (is it on PATH? CHROMIUM names another browser)"));
    }

    std::string target =
        call("Target.createTarget", {{"url", "about:blank"}}, To::browser)["targetId"];
    // In flat mode the page's messages travel on the same pipes, marked with this session id at
    // their top level; call adds it to the messages for the page.
    session_ = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}},
                    To::browser)["sessionId"];
    // The page's events are sent only for domains that are enabled. handle depends on these for
    // console calls, exceptions, log entries and crashes, and open on the lifecycle events to see
    // a load end.
    call("Runtime.enable");
    call("Page.enable");
    call("Log.enable");
    call("Page.setLifecycleEventsEnabled", {{"enabled", true}});
    setViewport(800, 600);
}

// Also runs after a start that failed part way, so every step copes with a member that was not set
// up: no process, closed descriptors or an empty folder name. It must not throw, being called from
// the destructor.
void Browser::stop() noexcept {
    // Kept because pid_ is reset below, while the group's remaining processes are still looked for
    // after that.
    pid_t group = pid_;
    if (pid_ > 0) {
        // Asked to close, and its end of the pipe closed, it ends by itself;
        // what is left of its group then is killed, before the browser is
        // reaped: while it is a zombie, its id stays its group's.
        try {
            if (toBrowser_ >= 0)
                send({{"id", nextId_++}, {"method", "Browser.close"}}, Clock::now() + 1s);
        } catch (...) {
        }
        closeDescriptor(toBrowser_);
        auto deadline = Clock::now() + closeWithin;
        for (;;) {
            siginfo_t info{};
            // WNOWAIT leaves the ended browser unreaped, so its id cannot be given to another
            // process before the kill below. With WNOHANG, si_pid stays 0 while the browser is
            // still running.
            if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid != 0 || Clock::now() > deadline)
                break;
            std::this_thread::sleep_for(10ms);
        }
        kill(-pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    closeDescriptor(toBrowser_);
    closeDescriptor(fromBrowser_);
    if (folder_.empty()) return;
    // Outside its group, those that name the profile folder in their
    // command lines (the crash handler, in a session of its own) end with
    // the browser; those still there after a while are killed. Then what
    // was killed is awaited, its group's processes on their way down too.
    if (group > 0) {
        auto deadline = Clock::now() + straysWithin;
        std::vector<pid_t> strays;
        // No process group has the id -1, so this search goes by the folder's name alone. That
        // name is unique to this browser, which keeps other browsers on the machine out of it.
        while (!(strays = processesOf(-1, folder_)).empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        for (pid_t p : strays) kill(p, SIGKILL);
        auto stillRunning = [](pid_t p) { return running(stateOf(std::to_string(p)).first); };
        deadline = Clock::now() + straysWithin;
        // Processes still running could write into the folder while it is being removed, hence the
        // wait. It has a deadline, so one that cannot be killed does not hang the test.
        while ((!processesOf(group, "").empty() ||
                std::any_of(strays.begin(), strays.end(), stillRunning)) &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }
    // The overload with an error code does not throw on file errors, as a function that is
    // noexcept needs.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
}

// A message is its JSON followed by a zero byte. The JSON text holds no zero byte itself, since
// dump writes control characters as escapes, so the byte marks the end without doubt.
void Browser::send(const json& message, Clock::time_point deadline) {
    std::string text = message.dump();
    text.push_back('\0');
    // A browser that has gone raises SIGPIPE on the write, which would end
    // the test's process: blocked here, and taken back if this write raised it.
    sigset_t pipeSignal, old, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    // Looked up after blocking and before writing: a SIGPIPE that was already pending belongs to
    // someone else and must not be taken away below.
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE);
    std::size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        ssize_t n = write(toBrowser_, text.data() + done, text.size() - done);
        if (n > 0) {
            // A pipe may take only part of a long message, so the next write goes on from where
            // this one ended.
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{toBrowser_, POLLOUT, 0};
            if (left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) >= 0) continue;
            error = ETIMEDOUT;
            break;
        }
        error = errno;
        break;
    }
    // The pending signal is taken off before the old mask comes back; the other way round it would
    // be delivered at once. The zero timeout keeps this from waiting if there is none.
    if (error == EPIPE && !wasPending) {
        timespec zero{};
        sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    // The loop above notes its error and does not throw, so that the mask is restored on failure
    // too.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (error == EPIPE) throw failure("the browser ended (its pipe is closed)" + outputTail());
    if (error != 0)
        throw failure(std::string("cannot send to the browser: ") + std::strerror(error));
}

json Browser::receive(Clock::time_point deadline, const std::string& waitingFor) {
    for (;;) {
        // One read may bring several messages or part of one, so received_ keeps the rest between
        // calls. If it holds a whole message, a zero byte and half of another, the first is
        // returned and the half stays until more is read. A message already here is returned even
        // when the deadline has passed.
        if (std::size_t end = received_.find('\0'); end != std::string::npos) {
            json message =
                json::parse(received_.begin(), received_.begin() + static_cast<long>(end));
            received_.erase(0, end + 1);
            return message;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fromBrowser_, POLLIN, 0};
        // With no time left poll is skipped and ready is 0, which ends in the timeout error; a
        // negative count would make poll wait without limit.
        int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0)
            throw failure(
                "no answer within " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(answerWithin).count()) +
                " s while waiting for " + waitingFor);
        char buffer[65536];
        ssize_t n = read(fromBrowser_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) throw failure(systemError("cannot read from the browser"));
        if (n == 0)
            throw failure("the browser ended while waiting for " + waitingFor + outputTail());
        received_.append(buffer, static_cast<std::size_t>(n));
    }
}

json Browser::call(const std::string& method, const json& params, To to) {
    // Only calls to the page are refused once it is gone; those to the browser itself still work,
    // as the browser can outlive its page.
    if (to == To::page && !gone_.empty()) throw failure(gone_ + "; cannot call " + method);
    long id = nextId_++;
    json message = {{"id", id}, {"method", method}, {"params", params}};
    if (to == To::page) message["sessionId"] = session_;
    // One deadline covers both the sending and the wait for the answer, so a stream of events does
    // not extend it.
    auto deadline = Clock::now() + answerWithin;
    send(message, deadline);
    for (;;) {
        json reply = receive(deadline, method);
        if (!reply.contains("id")) {
            handle(reply);
            // A page that has just closed or crashed may not answer any more, so this fails at
            // once instead of after the full timeout.
            if (to == To::page && !gone_.empty()) throw failure(gone_ + " during " + method);
            continue;
        }
        // An answer to another number can be left over from an earlier call that timed out; it is
        // dropped so that it is not taken for this one's.
        if (reply["id"] != id) continue;
        if (reply.contains("error"))
            throw failure(method +
                          " failed: " + reply["error"].value("message", reply["error"].dump()));
        return reply.value("result", json::object());
    }
}

void Browser::handle(const json& event) {
    const std::string method = event.value("method", "");
    const json params = event.value("params", json::object());
    // The session is compared because only the loss of the attached page counts.
    if (method == "Target.detachedFromTarget" && params.value("sessionId", "") == session_) {
        gone_ = "the page was closed";
        problems_.push_back(gone_);
        return;
    }
    if (method == "Page.lifecycleEvent") {
        // Loads are kept by loader id, so that open can tell the load it asked for from that of an
        // earlier document.
        if (params.value("name", "") == "load") loaded_.insert(params.value("loaderId", ""));
    } else if (method == "Runtime.consoleAPICalled") {
        std::string type = params.value("type", "log");
        std::string text;
        for (const json& arg : params.value("args", json::array())) {
            if (!text.empty()) text += ' ';
            text += shown(arg);
        }
        console_.push_back(type + ": " + text);
        if (type == "error" || type == "assert")
            problems_.push_back("console." + type + ": " + text);
    } else if (method == "Runtime.exceptionThrown") {
        const json details = params.value("exceptionDetails", json::object());
        std::string where = details.value("url", "");
        if (details.contains("lineNumber"))
            where += ":" + std::to_string(details["lineNumber"].get<long>() + 1) + ":" +
                     std::to_string(details.value("columnNumber", 0L) + 1);
        problems_.push_back("uncaught: " + exceptionText(details) + " at " + where);
    } else if (method == "Log.entryAdded") {
        const json entry = params.value("entry", json::object());
        if (entry.value("level", "") == "error") {
            std::string text = "log: " + entry.value("text", "");
            if (entry.contains("url")) text += " (" + entry["url"].get<std::string>() + ")";
            problems_.push_back(text);
        }
    } else if (method == "Inspector.targetCrashed") {
        gone_ = "the page crashed";
        problems_.push_back(gone_);
    }
}

std::string Browser::outputTail() const {
    // The browser's last lines, but for its complaints about a missing
    // D-Bus, which a machine without one always has.
    std::ifstream in(folder_ + "/output.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find("dbus") == std::string::npos) lines.push_back(line);
    if (lines.empty()) return "";
    std::string tail = "; its output ends:";
    // At most the last 12 lines are shown: of 30 it starts at index 18. The comparison comes first
    // because subtracting from a smaller unsigned size would wrap round.
    for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
        tail += "\n  " + lines[i];
    return tail;
}

void Browser::open(const std::string& url) {
    // Cleared before the call, not after: the load event may come ahead of the answer to
    // Page.navigate, and call then passes it to handle, which records it for the loop below.
    loaded_.clear();
    json navigated = call("Page.navigate", {{"url", url}});
    if (!navigated.value("errorText", "").empty())
        throw failure("cannot open " + url + ": " + navigated["errorText"].get<std::string>());
    // A change of the fragment only loads nothing.
    if (!navigated.contains("loaderId")) return;
    const std::string loader = navigated["loaderId"];
    auto deadline = Clock::now() + answerWithin;
    while (!loaded_.count(loader)) {
        json event = receive(deadline, "the load of " + url);
        handle(event);
        if (!gone_.empty()) throw failure(gone_ + " while loading " + url);
    }
}

// Waits for a promise and gives its result. Objects come back as JSON copies, NaN and the like as
// strings, and undefined, which has no value, as null. An exception in the page becomes a
// ScriptError, apart from the failures of the browser or its pipes.
json Browser::evaluate(const std::string& expression) {
    json r = call("Runtime.evaluate",
                  {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    if (r.contains("exceptionDetails")) throw ScriptError(exceptionText(r["exceptionDetails"]));
    const json& value = r.value("result", json::object());
    if (value.contains("value")) return value["value"];
    if (value.contains("unserializableValue")) return value["unserializableValue"];
    return nullptr;
}

bool Browser::waitFor(const std::string& condition, std::chrono::milliseconds deadline) {
    // On lines of its own, so that a comment at its end closes nothing.
    const std::string test = "(async () => Boolean(await (\n" + condition + "\n)))()";
    auto end = Clock::now() + deadline;
    for (;;) {
        // The condition is tested before the clock, so it is tried at least once even with a
        // deadline of zero. One that throws ends the wait with evaluate's ScriptError.
        if (evaluate(test) == true) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
}

void Browser::key(const char* type, const std::string& code, const std::string& key, bool repeat) {
    json event = {{"type", type},
                  {"code", code},
                  {"key", key},
                  {"windowsVirtualKeyCode", keyCodeOf(code)},
                  {"nativeVirtualKeyCode", keyCodeOf(code)},
                  {"location", locationOf(code)},
                  {"isKeypad", code.compare(0, 6, "Numpad") == 0},
                  {"autoRepeat", repeat}};
    // A key of one character types it; another is a raw key down.
    std::size_t characters = 0;
    // Counts characters and not bytes, by skipping the continuation bytes of UTF-8: "é" is two
    // bytes and counts as 1, so it is typed, while "Enter" counts as 5 and is sent as a raw key.
    for (unsigned char c : key)
        if ((c & 0xC0) != 0x80) ++characters;
    bool types = characters == 1;
    if (std::strcmp(type, "keyDown") == 0) {
        if (types) {
            // The text is what makes the browser insert the character; a key up has none, so it is
            // set for key downs only.
            event["text"] = key;
            event["unmodifiedText"] = key;
        } else {
            event["type"] = "rawKeyDown";
        }
    }
    call("Input.dispatchKeyEvent", event);
}

void Browser::keyDown(const std::string& code, const std::string& key, bool repeat) {
    this->key("keyDown", code, key, repeat);
}

void Browser::keyUp(const std::string& code, const std::string& key) {
    this->key("keyUp", code, key, false);
}

void Browser::press(const std::string& code, const std::string& key) {
    keyDown(code, key);
    keyUp(code, key);
}

// Remembers in buttonDown_ whether the button is held, so a move between mouseDown and mouseUp is
// reported with the left button pressed and the page sees a drag.
void Browser::mouse(const char* type, double x, double y) {
    bool moved = std::strcmp(type, "mouseMoved") == 0;
    if (std::strcmp(type, "mousePressed") == 0) buttonDown_ = true;
    if (std::strcmp(type, "mouseReleased") == 0) buttonDown_ = false;
    json event = {{"type", type},
                  {"x", x},
                  {"y", y},
                  {"button", moved && !buttonDown_ ? "none" : "left"},
                  {"buttons", buttonDown_ ? 1 : 0}};
    // The page gets a click event only if press and release carry a click count.
    if (!moved) event["clickCount"] = 1;
    call("Input.dispatchMouseEvent", event);
}

void Browser::mouseDown(double x, double y) {
    mouse("mousePressed", x, y);
}
void Browser::mouseUp(double x, double y) {
    mouse("mouseReleased", x, y);
}
void Browser::mouseMove(double x, double y) {
    mouse("mouseMoved", x, y);
}

void Browser::click(const std::string& cssSelector) {
    // Dumping the selector as JSON makes a quoted and escaped JavaScript string of it, so quotes
    // within it, as in a[href="x"], do not end the literal. The element is scrolled into view
    // before it is measured, because mouse positions are relative to the viewport.
    json centre = evaluate("(() => { const e = document.querySelector(" + json(cssSelector).dump() +
                           "); if (!e) return null;"
                           " e.scrollIntoView({block: 'center', inline: 'center'});"
                           " const r = e.getBoundingClientRect();"
                           " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    if (!centre.is_array()) throw failure("nothing on the page matches " + cssSelector);
    double x = centre[0], y = centre[1];
    mouseMove(x, y);
    mouseDown(x, y);
    mouseUp(x, y);
}

void Browser::setViewport(int width, int height) {
    call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

void Browser::screenshot(const std::string& pngPath, int width, int height) {
    // The page keeps this size afterwards; a test that needs the former one must set it again.
    setViewport(width, height);
    json shot = call("Page.captureScreenshot", {{"format", "png"}});
    std::string png = base64Decode(shot.value("data", ""));
    std::ofstream out(pngPath, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    // Closed before the check, so that an error in writing out the last buffered bytes is seen
    // too.
    out.close();
    if (!out) throw failure("cannot write the screenshot " + pngPath);
}

void Browser::flush() {
    // Answered after the timers the page had due by now have run, and so
    // after what those reported.
    if (gone_.empty())
        call("Runtime.evaluate",
             {{"expression", "new Promise(done => setTimeout(done))"}, {"awaitPromise", true}});
}

// Returns a copy of all lines since the start; reading does not clear them, and neither does open.
std::vector<std::string> Browser::console() {
    flush();
    return console_;
}

std::vector<std::string> Browser::problems() {
    flush();
    return problems_;
}

}  // namespace browser
