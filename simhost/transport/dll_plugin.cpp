// A real plug-in DLL, driven through the Windows helper under Wine.
//
// Requests and replies go through a file that both processes map (channel.h):
// a frame's calls are one batch, handed over and answered without a system
// call. What the plug-in prints arrives on the helper's standard output and
// error and is passed on, line by line, marked with the DLL's name. Every
// reply is checked (magic word, sequence number, opcode), every wait has a
// deadline, and the helper dies with this process however it ends.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

#include "simhost/run/run.h"
#include "simhost/transport/channel.h"
#include "simhost/transport/dll_port.h"
#include "simhost/transport/wire.h"

namespace simhost {

namespace {

namespace fs = std::filesystem;
using namespace channel;

[[noreturn]] void fail(const std::string& what) {
    throw PluginFailure(what);
}

// Z: is the whole Unix file system in every Wine prefix.
std::string windowsPath(const fs::path& path) {
    std::string out = fs::absolute(path).lexically_normal().string();
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return std::string("Z:").append(out);
}

std::string hex(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", value);
    return buf;
}

class DllPlugin final : public PluginPort, public WholeRunPort {
  public:
    DllPlugin(const std::string& dllPath, const DllOptions& options)
        : dll_(dllPath), name_(fs::path(dllPath).filename().string()), options_(options) {
        const DllEdition edition = dllEdition(dllPath);
        const std::string& helper =
            edition == DllEdition::Win32 ? options.helper32 : options.helper64;
        const char* helperName =
            edition == DllEdition::Win32 ? "ats_dll_host.exe" : "ats_dll_host64.exe";
        if (!fs::is_regular_file(helper)) {
            fail(helper + ": the Wine helper " + helperName + " for this " +
                 (edition == DllEdition::Win32 ? "32" : "64") + "-bit DLL is missing (build the " +
                 (edition == DllEdition::Win32 ? "win32" : "win64") + " preset, or give --helper)");
        }
        openChannel();
        start(helper);
        std::vector<std::uint32_t> payload;
        awaitReplies(0, OpHello);
        const ReplyHeader head = receive(OpHello, 0, payload);
        // Both processes have it mapped; the name is no longer needed.
        unlink(channelPath_.c_str());
        channelPath_.clear();
        if (head.kind != ReplyOk) fail(dll_ + ": " + faultText(payload));
    }

    ~DllPlugin() override {
        if (!channelPath_.empty()) unlink(channelPath_.c_str());
        if (child_ > 0) {
            if (!dead_) {
                send(OpQuit);
                hand();
            }
            // A helper that does not leave within a second is ended.
            for (int i = 0; i < 100 && waitpid(child_, nullptr, WNOHANG) == 0; ++i) {
                drainText(10);
            }
            if (waitpid(child_, nullptr, WNOHANG) == 0) {
                kill(child_, SIGKILL);
                waitpid(child_, nullptr, 0);
            }
            drainText(0);
            close(helperText_);
        }
        if (shared_ != nullptr) munmap(shared_, sizeof(SharedChannel));
    }

    void Load() override { send(OpLoad); }
    void Dispose() override { send(OpDispose); }
    std::int32_t GetPluginVersion() override {
        const std::uint32_t seq = send(OpGetPluginVersion);
        std::vector<std::uint32_t> payload;
        const ReplyHeader head = receive(OpGetPluginVersion, seq, payload);
        expectOk(head, payload, 1);
        return static_cast<std::int32_t>(payload[0]);
    }
    void SetVehicleSpec(const VehicleSpec& spec) override { sendRecord(OpSetVehicleSpec, spec); }
    void Initialize(std::int32_t mode) override { send(OpInitialize, {mode}); }
    // The helper keeps the arrays between frames (mirror_ is what it holds);
    // they cross only when the host changed them, and come back as the entries
    // the plug-in changed.
    HandleOutputs Elapse(const VehicleState& state, std::int32_t* panel,
                         std::int32_t* sound) override {
        const auto p = static_cast<std::size_t>(options_.panelEntries);
        const auto s = static_cast<std::size_t>(options_.soundEntries);
        const bool send =
            mirror_.size() != p + s || !std::equal(panel, panel + p, mirror_.begin()) ||
            !std::equal(sound, sound + s, mirror_.begin() + static_cast<std::ptrdiff_t>(p));
        std::uint32_t args[elapseArgWords];
        std::memcpy(args, &state, sizeof state);
        args[stateWords] = static_cast<std::uint32_t>(p);
        args[stateWords + 1] = static_cast<std::uint32_t>(s);
        args[stateWords + 2] = send ? 1 : 0;
        const std::uint32_t seq = sendRecord(OpElapse, args);
        if (send) {
            append(panel, 4 * p);
            append(sound, 4 * s);
            mirror_.assign(panel, panel + p);
            mirror_.insert(mirror_.end(), sound, sound + s);
        }
        receive(OpElapse, seq, elapseReply_);
        ElapseReply head{};
        if (elapseReply_.size() >= elapseReplyWords)
            std::memcpy(&head, elapseReply_.data(), sizeof head);
        const std::size_t changed = head.changed;
        if (elapseReply_.size() < elapseReplyWords || changed > p + s ||
            elapseReply_.size() != elapseReplyWords + entryChangeWords * changed) {
            dead_ = true;
            fail(dll_ + ": the helper's reply to " + call(OpElapse, frame_) + " is malformed");
        }
        for (std::size_t k = 0; k < changed; ++k) {
            EntryChange entry;
            std::memcpy(&entry, &elapseReply_[elapseReplyWords + entryChangeWords * k],
                        sizeof entry);
            if (entry.index >= p + s) {
                dead_ = true;
                fail(dll_ + ": the helper's reply to " + call(OpElapse, frame_) + " names entry " +
                     std::to_string(entry.index) + ", beyond the arrays");
            }
            mirror_[entry.index] = entry.value;
        }
        std::copy_n(mirror_.begin(), p, panel);
        std::copy_n(mirror_.begin() + static_cast<std::ptrdiff_t>(p), s, sound);
        ++frame_;
        return HandleOutputs{head.brake, head.power, head.reverser};
    }
    void SetPower(std::int32_t notch) override { send(OpSetPower, {notch}); }
    void SetBrake(std::int32_t notch) override { send(OpSetBrake, {notch}); }
    void SetReverser(std::int32_t position) override { send(OpSetReverser, {position}); }
    void KeyDown(std::int32_t key) override { send(OpKeyDown, {key}); }
    void KeyUp(std::int32_t key) override { send(OpKeyUp, {key}); }
    void HornBlow(std::int32_t kind) override { send(OpHornBlow, {kind}); }
    void DoorOpen() override { send(OpDoorOpen); }
    void DoorClose() override { send(OpDoorClose); }
    void SetSignal(std::int32_t aspect) override { send(OpSetSignal, {aspect}); }
    void SetBeaconData(const BeaconData& beacon) override { sendRecord(OpSetBeaconData, beacon); }

    // The helper runs the scenario next to the DLL; its course comes back in
    // chunks, which go to the listener in order, up to a fault if one comes.
    RunResult runWhole(const Scenario& scenario, RunListener& listener) override {
        std::vector<std::uint32_t> words;
        wire::Writer w(words);
        wire::encode(w, scenario);
        for (std::size_t at = 0; at < words.size(); at += 16384) {
            const std::size_t n = std::min<std::size_t>(16384, words.size() - at);
            send(OpScenario, {static_cast<std::int32_t>(n)});
            append(&words[at], 4 * n);
        }
        shared_->streamWritten.store(0, std::memory_order_relaxed);
        shared_->streamRead.store(0, std::memory_order_relaxed);
        streamRead_ = 0;
        const std::uint32_t seq = send(OpRun);
        Course course{scenario,     listener, FrameRecord{},
                      std::nullopt, {},       wire::FrameChanges(scenario.frameMs)};
        course_ = &course;
        try {
            // The records are taken while the helper waits for the reply.
            std::vector<std::uint32_t> payload;
            receive(OpRun, seq, payload);
            take(course);
        } catch (const PluginFailure&) {
            course_ = nullptr;
            throw;
        }
        course_ = nullptr;
        if (!course.result) fail(dll_ + ": the helper's run ended without its result");
        course.result->failures = std::move(course.failures);
        return *course.result;
    }

  private:
    // Where a whole run's records go, and what came of it.
    struct Course {
        const Scenario& scenario;
        RunListener& listener;
        FrameRecord last;
        std::optional<RunResult> result;
        std::vector<Failure> failures;
        wire::FrameChanges frames;
    };

    // The records the helper has written to the ring since the last take, to
    // the listener in order; returns whether there were any.
    bool take(Course& course) {
        const std::uint32_t written = shared_->streamWritten.load(std::memory_order_acquire);
        std::uint32_t read = streamRead_;
        if (written == read) return false;
        while (read != written) {
            const std::uint32_t at = read % ringWords;
            const std::uint32_t end =
                written - read < ringWords - at ? at + (written - read) : ringWords;
            wire::Reader r(&shared_->stream[at], end - at);
            while (!r.done()) {
                const std::uint32_t tag = r.u32();
                if (tag == wire::TagPad) break;
                if (tag == wire::TagFrameChange) {
                    course.last = course.frames.decode(r);
                    frame_ = static_cast<std::uint32_t>(course.last.index + 1);
                    course.listener.onFrame(course.last);
                } else if (tag == wire::TagEvent) {
                    FrameRecord at;
                    const Event event = wire::decodeEvent(r, course.scenario, at);
                    course.listener.onEvent(at, event);
                } else if (tag == wire::TagFailure) {
                    course.listener.onFailure(course.last, wire::decodeFailure(r));
                } else if (tag == wire::TagResultFailure) {
                    course.failures.push_back(wire::decodeResultFailure(r));
                } else if (tag == wire::TagResult) {
                    course.result = wire::decodeResult(r);
                } else {
                    dead_ = true;
                    fail(dll_ + ": the helper's run stream holds an unknown record");
                }
            }
            // A pad runs to the end of the ring; a record ends where it was counted.
            read += r.done() ? end - at : ringWords - at;
        }
        streamRead_ = read;
        shared_->streamRead.store(read, std::memory_order_release);
        return true;
    }

    // The shared file, in memory where there is a tmpfs for it.
    void openChannel() {
        const char* dir = fs::is_directory("/dev/shm") ? "/dev/shm" : P_tmpdir;
        std::string path = std::string(dir) + "/ats-simhost-XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd < 0) fail(path + ": cannot make the channel file: " + std::strerror(errno));
        channelPath_ = path;
        if (ftruncate(fd, sizeof(SharedChannel)) != 0) {
            close(fd);
            fail(path + ": cannot size the channel file: " + std::strerror(errno));
        }
        void* map = mmap(nullptr, sizeof(SharedChannel), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (map == MAP_FAILED)
            fail(path + ": cannot map the channel file: " + std::strerror(errno));
        shared_ = static_cast<SharedChannel*>(map);
        shared_->requestBatch.store(0);
        shared_->replyBatch.store(~0u);  // the hello answers batch 0
    }

    void start(const std::string& helperPath) {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) fail(std::string("pipe: ") + std::strerror(errno));
        // Wine gets a prefix of its own next to the helper unless one is set.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        if (!std::getenv("WINEPREFIX")) {
            env.push_back("WINEPREFIX=" +
                          (fs::absolute(helperPath).parent_path() / "wineprefix").string());
        }
        if (!std::getenv("WINEDEBUG")) env.emplace_back("WINEDEBUG=-all");
        if (!std::getenv("WINEDLLOVERRIDES")) env.emplace_back("WINEDLLOVERRIDES=mscoree,mshtml=");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string wine = "wine";
        std::string helper = helperPath;
        std::string dll = windowsPath(dll_);
        std::string timeout = std::to_string(options_.timeoutMs);
        std::string channel = windowsPath(channelPath_);
        char* argv[] = {wine.data(),    helper.data(),  dll.data(),
                        timeout.data(), channel.data(), nullptr};

        const pid_t parent = getpid();
        child_ = fork();
        if (child_ < 0) fail(std::string("fork: ") + std::strerror(errno));
        if (child_ == 0) {
            // The helper goes when this process goes, however it ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            const int nul = open("/dev/null", O_RDONLY);
            dup2(nul, STDIN_FILENO);
            dup2(err[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            execvpe("wine", argv, envp.data());
            const char message[] = "cannot start wine: install Debian's wine and wine32\n";
            (void)!write(STDERR_FILENO, message, sizeof message - 1);
            _exit(127);
        }
        close(err[1]);
        helperText_ = err[0];
        fcntl(helperText_, F_SETFL, O_NONBLOCK);
    }

    std::uint32_t send(std::uint32_t op, std::initializer_list<std::int32_t> args = {}) {
        const std::uint32_t head[2] = {op, ++seq_};
        append(head, sizeof head);
        for (std::int32_t a : args) append(&a, 4);
        lastOp_ = op;
        return seq_;
    }

    // A request whose arguments are a record's words, sent in one piece.
    template <class Record>
    std::uint32_t sendRecord(std::uint32_t op, const Record& record) {
        static_assert(sizeof record % 4 == 0 && sizeof record <= 4 * elapseArgWords);
        std::uint32_t words[2 + elapseArgWords] = {op, ++seq_};
        std::memcpy(&words[2], &record, sizeof record);
        append(words, 8 + sizeof record);
        lastOp_ = op;
        return seq_;
    }

    void append(const void* data, std::size_t bytes) {
        const std::size_t words = bytes / 4;
        // A long run of event calls goes over in batches of its own.
        if (pending_ + words > areaWords / 2) {
            hand();
            awaitReplies(batch_, lastOp_);
        }
        std::memcpy(&shared_->requests[pending_], data, bytes);
        pending_ += static_cast<std::uint32_t>(words);
    }

    // Hands the requests written so far to the helper as one batch.
    void hand() {
        shared_->requestWords = pending_;
        shared_->requestBatch.store(++batch_, std::memory_order_release);
        pending_ = 0;
    }

    // Waits until the helper has answered batch, then takes its replies. The
    // wait spins first, as the helper's work for a frame is short; then it
    // sleeps in poll(), passing the plug-in's text on and watching the helper.
    void awaitReplies(std::uint32_t batch, std::uint32_t op) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point deadline{};
        for (unsigned spins = 0;; ++spins) {
            if (shared_->replyBatch.load(std::memory_order_acquire) == batch) break;
            // Records are looked for now and then, not at every turn: each look
            // costs the helper a cache line.
            if (course_ != nullptr && spins % 256 == 0 && take(*course_)) {
                spins = 0;
                deadline = Clock::time_point{};
                continue;
            }
            if (spins < 2000000) {
                __builtin_ia32_pause();
                continue;
            }
            if (spins < 2010000) {
                sched_yield();
                continue;
            }
            const auto now = Clock::now();
            if (deadline == Clock::time_point{}) {
                deadline = now + std::chrono::milliseconds(options_.timeoutMs + 5000);
            } else if (now > deadline) {
                dead_ = true;
                fail(dll_ + ": the helper did not answer " + call(op, frame_) + " within " +
                     std::to_string(options_.timeoutMs + 5000) + " ms");
            }
            drainText(1);
            if (waitpid(child_, &status_, WNOHANG) == child_) {
                // It may have answered just before it ended.
                if (shared_->replyBatch.load(std::memory_order_acquire) == batch) break;
                // What it wrote of a run's course before it ended is still there.
                if (course_ != nullptr) take(*course_);
                ended(op);
            }
        }
        // The reply comes after every record the helper wrote before it.
        if (course_ != nullptr) take(*course_);
        replies_.assign(shared_->replies,
                        shared_->replies + std::min(shared_->replyWords, areaWords));
        replyAt_ = 0;
        if (++handovers_ % 256 == 0) drainText(0);
    }

    // "KeyDown on frame 12": the call a message is about.
    std::string call(std::uint32_t op, std::uint32_t frame) const {
        return std::string(opName(op)) + " on frame " + std::to_string(frame);
    }

    static std::string faultText(const std::vector<std::uint32_t>& payload) {
        if (payload.size() < faultReplyWords) return "the helper gave no reason";
        FaultReply head;
        std::memcpy(&head, payload.data(), sizeof head);
        const std::size_t bytes =
            std::min<std::size_t>(head.length, 4 * (payload.size() - faultReplyWords));
        return std::string(reinterpret_cast<const char*>(&payload[faultReplyWords]), bytes);
    }

    void expectOk(const ReplyHeader& head, const std::vector<std::uint32_t>& payload,
                  std::size_t words) {
        if (payload.size() != words) {
            fail(dll_ + ": the helper's reply to " + call(head.op, frame_) + " has " +
                 std::to_string(payload.size()) + " words, not " + std::to_string(words));
        }
    }

    // The reply to request seq of op; a fault, a timeout, an overrun, a helper
    // that ended or a malformed reply is a PluginFailure naming the call.
    ReplyHeader receive(std::uint32_t op, std::uint32_t seq, std::vector<std::uint32_t>& payload,
                        bool handFirst = true) {
        if (op != OpHello && handFirst) {
            hand();
            awaitReplies(batch_, op);
        }
        ReplyHeader head{};
        readReply(&head, sizeof head, op);
        if (head.magic != replyMagic) {
            dead_ = true;
            fail(dll_ + ": the helper's reply stream is corrupt (no reply frame where " +
                 call(op, frame_) + " was answered)");
        }
        if (head.payloadWords > areaWords) {
            dead_ = true;
            fail(dll_ + ": the helper's reply to " + call(op, frame_) + " is too long");
        }
        payload.resize(head.payloadWords);
        readReply(payload.data(), 4 * payload.size(), op);
        if (head.kind != ReplyOk && head.kind != ReplyLoadFailed && head.kind != ReplyStream) {
            dead_ = true;
            const std::uint32_t frame = payload.size() >= faultReplyWords
                                            ? payload[offsetof(FaultReply, frame) / 4]
                                            : frame_;
            const std::string what = call(head.op, frame);
            const std::string text = faultText(payload);
            switch (head.kind) {
                case ReplyFault:
                    fail(dll_ + ": " + what + " raised " + text);
                case ReplyTimeout:
                    fail(dll_ + ": " + what + " " + text + " (--timeout sets the limit)");
                case ReplyOverrun:
                    fail(dll_ + ": " + what + " " + text);
                default:
                    fail(dll_ + ": the helper sent a reply of unknown kind " +
                         std::to_string(head.kind));
            }
        }
        if (head.seq != seq || head.op != op) {
            dead_ = true;
            fail(dll_ + ": the helper answered " + call(head.op, frame_) + " (request " +
                 std::to_string(head.seq) + ") where " + call(op, frame_) + " (request " +
                 std::to_string(seq) + ") was due");
        }
        return head;
    }

    // The next words of the replies to the last batch.
    void readReply(void* data, std::size_t bytes, std::uint32_t op) {
        const std::size_t words = bytes / 4;
        if (replyAt_ + words > replies_.size()) {
            dead_ = true;
            fail(dll_ + ": the helper's replies end before the answer to " + call(op, frame_));
        }
        std::memcpy(data, &replies_[replyAt_], bytes);
        replyAt_ += words;
    }

    // The helper closed its channel: it died or exited. Says how, and after
    // which call.
    [[noreturn]] void ended(std::uint32_t op) {
        dead_ = true;
        const int status = status_;
        drainText(0);
        std::string how = "the plug-in process ended";
        if (WIFEXITED(status)) how += " with exit status " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) how += ", killed by signal " + std::to_string(WTERMSIG(status));
        child_ = -1;
        if (course_ != nullptr) {
            const std::uint32_t lastOp = shared_->lastOp.load(std::memory_order_relaxed);
            fail(dll_ + ": " + how + " after " +
                 call(lastOp, shared_->lastFrame.load(std::memory_order_relaxed)));
        }
        fail(dll_ + ": " + how + " after " + call(lastOp_, frame_) +
             (lastOp_ == op ? ""
                            : " (the last call it was given; " + call(op, frame_) +
                                  " was awaiting its answer)"));
    }

    void drainText(int waitMs) {
        pollfd fd{helperText_, POLLIN, 0};
        if (poll(&fd, 1, waitMs) > 0) passText();
    }

    // The plug-in's text, to standard error, each line marked with its name.
    void passText() {
        char chunk[4096];
        for (;;) {
            const ssize_t n = read(helperText_, chunk, sizeof chunk);
            if (n <= 0) break;
            text_.append(chunk, static_cast<std::size_t>(n));
        }
        std::size_t start = 0;
        for (std::size_t nl; (nl = text_.find('\n', start)) != std::string::npos; start = nl + 1) {
            // Windows text mode ends lines with CR LF.
            const std::size_t end = nl > start && text_[nl - 1] == '\r' ? nl - 1 : nl;
            std::cerr << "[" << name_ << "] " << text_.substr(start, end - start) << '\n';
        }
        text_.erase(0, start);
        if (text_.size() > 4096) {
            std::cerr << "[" << name_ << "] " << text_ << '\n';
            text_.clear();
        }
    }

    std::string dll_;
    std::string name_;
    DllOptions options_;
    pid_t child_ = -1;
    int status_ = 0;
    int helperText_ = -1;
    std::string channelPath_;
    SharedChannel* shared_ = nullptr;
    std::uint32_t batch_ = 0;
    std::uint32_t pending_ = 0;
    std::vector<std::uint32_t> replies_;
    std::size_t replyAt_ = 0;
    std::uint64_t handovers_ = 0;
    bool dead_ = false;
    Course* course_ = nullptr;  // a whole run's, while it goes on
    std::uint32_t streamRead_ = 0;
    std::uint32_t seq_ = 0;
    std::uint32_t lastOp_ = OpHello;
    std::uint32_t frame_ = 0;
    std::vector<std::uint32_t> elapseReply_;
    std::vector<std::int32_t> mirror_;
    std::string text_;
};

}  // namespace

DllEdition dllEdition(const std::string& path) {
    if (fs::is_directory(path)) fail(path + ": not a DLL file (a directory)");
    if (!fs::exists(path)) fail(path + ": no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path + ": cannot read the file");
    unsigned char dos[64] = {};
    in.read(reinterpret_cast<char*>(dos), sizeof dos);
    auto u16 = [](const unsigned char* p) { return static_cast<unsigned>(p[0] | p[1] << 8); };
    auto u32 = [](const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
               static_cast<std::uint32_t>(p[3]) << 24;
    };
    if (in.gcount() != sizeof dos || dos[0] != 'M' || dos[1] != 'Z') {
        fail(path + ": not a DLL file (no Windows executable header)");
    }
    unsigned char pe[24] = {};
    in.seekg(u32(&dos[60]));
    in.read(reinterpret_cast<char*>(pe), sizeof pe);
    if (in.gcount() != sizeof pe || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) {
        fail(path + ": not a DLL file (no PE header)");
    }
    const unsigned machine = u16(&pe[4]);
    const unsigned characteristics = u16(&pe[22]);
    if (!(characteristics & 0x2000)) fail(path + ": not a DLL file (a program, not a library)");
    if (machine == 0x014c) return DllEdition::Win32;
    if (machine == 0x8664) return DllEdition::Win64;
    fail(path + ": a DLL for another processor (machine " + hex(machine) +
         "), neither 32-bit x86 nor x86-64");
}

std::unique_ptr<PluginPort> makeDllPlugin(const std::string& dllPath, const DllOptions& options) {
    return std::make_unique<DllPlugin>(dllPath, options);
}

}  // namespace simhost
