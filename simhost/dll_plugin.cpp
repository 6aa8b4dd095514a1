// A real ats.dll, driven through the Windows helper under Wine over two pipes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "host/cab_layout.h"
#include "simhost/plugin_port.h"
#include "wine_helper/pipe_protocol.h"

// POSIX leaves this declaration to the program; start() copies the list to build the helper's
// environment.
extern char** environ;

namespace simhost {

namespace {

namespace fs = std::filesystem;
using namespace pipe;

// The host's arrays cross the pipe whole.
static_assert(ats::cab::hostPanelEntries == panelWords && ats::cab::hostSoundEntries == soundWords);

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Z: is the whole Unix file system in every Wine prefix.
std::string windowsPath(const fs::path& path) {
    // The path is made absolute and its dots folded as text, without following links:
    // /opt/a/../ats.dll becomes Z:\opt\ats.dll.
    std::string out = fs::absolute(path).lexically_normal().string();
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return std::string("Z:").append(out);
}

// Calls without a result are only queued in buffer_, so a frame's many small calls cost few
// writes. GetPluginVersion() and Elapse() need an answer: receive() flushes the queue, which keeps
// the order of the calls, and blocks until the reply is whole. A helper that dies is therefore
// noticed at the next answer, not at the call that ended it.
class DllPlugin final : public PluginPort {
  public:
    // Blocks until the helper sends its first word: helperReady, or another status followed by the
    // length of a message and its text. End of input before that word means that the helper never
    // got so far.
    DllPlugin(const std::string& dllPath, const std::string& helperPath) : dll_(dllPath) {
        if (!fs::is_regular_file(dllPath)) fail(dllPath + ": no such file");
        if (!fs::is_regular_file(helperPath)) {
            fail(helperPath +
                 ": the Wine helper ats_pipe_host.exe is missing (build the win32 "
                 "preset, or give --helper)");
        }
        start(helperPath);
        std::uint32_t status = 0;
        if (!readWords(&status, 1)) {
            fail(dllPath + ": the Wine helper exited at once; is Wine (wine, wine32) installed?");
        }
        if (status != helperReady) {
            std::uint32_t length = 0;
            std::string message = "the helper did not say why";
            // The length comes from the other process, so it is bounded before it sizes the
            // string. A short read leaves the message partly zeros, hence the default text again.
            if (readWords(&length, 1) && length < 4096) {
                message.assign(length, '\0');
                if (!readBytes(message.data(), length)) message = "the helper did not say why";
            }
            fail(dllPath + ": " + message);
        }
    }

    // OpQuit goes behind whatever is still queued, so the plug-in gets its last calls first. The
    // pipes are closed before the wait: a helper still reading sees end of input, where otherwise
    // both sides could wait for each other. waitpid() then reaps the child.
    ~DllPlugin() override {
        send(OpQuit);
        flush();
        if (toHelper_ >= 0) close(toHelper_);
        if (fromHelper_ >= 0) close(fromHelper_);
        if (child_ > 0) {
            int status = 0;
            waitpid(child_, &status, 0);
        }
    }

    void Load() override { send(OpLoad); }
    void Dispose() override { send(OpDispose); }
    std::int32_t GetPluginVersion() override {
        send(OpGetPluginVersion);
        std::uint32_t version = 0;
        receive(&version, 1);
        return static_cast<std::int32_t>(version);
    }
    void SetVehicleSpec(std::int32_t serviceNotches, std::int32_t atsNotch) override {
        send(OpSetVehicleSpec, {serviceNotches, atsNotch});
    }
    void Initialize(std::int32_t mode) override { send(OpInitialize, {mode}); }
    HandleOutputs Elapse(float speed, std::int32_t clock, std::int32_t* panel,
                         std::int32_t* sound) override {
        std::int32_t args[maxArgWords];
        // The speed travels as its bit pattern in an integer word, not converted: 1.0f is sent as
        // 0x3F800000. The clock follows, then the panel and the sound entries.
        std::memcpy(&args[0], &speed, 4);
        args[1] = clock;
        std::memcpy(&args[2], panel, 4 * panelWords);
        std::memcpy(&args[2 + panelWords], sound, 4 * soundWords);
        send(OpElapse, args, maxArgWords);
        std::uint32_t reply[elapseReplyWords];
        receive(reply, elapseReplyWords);
        // The arrays go both ways: the caller's values went out with the call and are overwritten
        // here. The reply has the three handle words first, so the panel starts at word 3 and the
        // sounds right after it.
        std::memcpy(panel, &reply[3], 4 * panelWords);
        std::memcpy(sound, &reply[3 + panelWords], 4 * soundWords);
        return HandleOutputs{static_cast<std::int32_t>(reply[0]),
                             static_cast<std::int32_t>(reply[1]),
                             static_cast<std::int32_t>(reply[2])};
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
    void SetBeaconData(std::int32_t type, std::int32_t signal, std::int32_t optional) override {
        send(OpSetBeaconData, {type, signal, optional});
    }

  private:
    void start(const std::string& helperPath) {
        int in[2];
        int out[2];
        // Both pipes are named from the helper's side: it reads in[0] and writes out[1], while the
        // host keeps in[1] and out[0].
        if (::pipe(in) != 0 || ::pipe(out) != 0) fail(std::string("pipe: ") + std::strerror(errno));
        // Wine gets a prefix of its own next to the helper unless one is set.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        if (!std::getenv("WINEPREFIX")) {
            env.push_back("WINEPREFIX=" +
                          (fs::absolute(helperPath).parent_path() / "wineprefix").string());
        }
        if (!std::getenv("WINEDEBUG")) env.emplace_back("WINEDEBUG=-all");
        // An empty load order disables these two DLLs, which keeps Wine from offering to install
        // Mono and Gecko when it makes a new prefix.
        if (!std::getenv("WINEDLLOVERRIDES")) env.emplace_back("WINEDLLOVERRIDES=mscoree,mshtml=");
        // The pointers are taken only once env is complete: a later push_back could move the
        // strings and leave them dangling.
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::string wine = "wine";
        std::string helper = helperPath;
        // Wine itself takes the helper's Unix path, but the DLL's path is read by a Windows
        // program and needs the Windows form.
        std::string dll = windowsPath(dll_);
        char* argv[] = {wine.data(), helper.data(), dll.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child must not keep the host's ends. With in[1] open it would hold a writer to its
        // own input and never see it end.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int rc = posix_spawnp(&child_, "wine", &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The host drops the child's ends for the same reason: with out[1] still open here, a read
        // after the helper's death would block instead of reporting end of file.
        close(in[0]);
        close(out[1]);
        toHelper_ = in[1];
        fromHelper_ = out[0];
        // posix_spawnp() returns the error number itself, so strerror() is given rc and not errno.
        if (rc != 0) {
            child_ = -1;
            fail("cannot start wine: " + std::string(std::strerror(rc)) +
                 " (install Debian's wine and wine32)");
        }
        // A write to a helper that has gone then fails with EPIPE, which flush() handles, instead
        // of killing the host. The setting holds for the whole process.
        signal(SIGPIPE, SIG_IGN);
    }

    void send(std::uint32_t op, std::initializer_list<std::int32_t> args = {}) {
        std::int32_t words[maxArgWords];
        int n = 0;
        for (std::int32_t a : args) words[n++] = a;
        send(op, words, n);
    }

    // A message is the op word and its arguments, with no count, so both ends must agree on how
    // many words each op has.
    void send(std::uint32_t op, const std::int32_t* args, int n) {
        append(&op, 4);
        append(args, 4 * static_cast<std::size_t>(n));
    }

    void append(const void* data, std::size_t bytes) {
        const auto* p = static_cast<const char*>(data);
        buffer_.insert(buffer_.end(), p, p + bytes);
        // The shift binds tighter than the comparison: the queue is written out once it holds more
        // than 65536 bytes.
        if (buffer_.size() > 1 << 16) flush();
    }

    // A pipe may take only part of the data, so the loop goes on from where it stopped. On an
    // error the rest is dropped without a word; the next receive() then finds the helper gone and
    // throws.
    void flush() {
        std::size_t done = 0;
        while (done < buffer_.size() && toHelper_ >= 0) {
            const ssize_t n = write(toHelper_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
    }

    // The flush must come first: the helper cannot answer a call that is still in buffer_, and
    // both sides would wait.
    void receive(std::uint32_t* words, int count) {
        flush();
        if (!readWords(words, count)) fail(dll_ + ": the plug-in process stopped answering");
    }

    bool readWords(std::uint32_t* words, int count) {
        return readBytes(words, 4 * static_cast<std::size_t>(count));
    }

    // One read may return less than asked, so it repeats until the count is reached. False means
    // end of file or an error, and the data may then be partly filled.
    bool readBytes(void* data, std::size_t bytes) {
        auto* p = static_cast<char*>(data);
        while (bytes > 0) {
            const ssize_t n = read(fromHelper_, p, bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            bytes -= static_cast<std::size_t>(n);
        }
        return true;
    }

    std::string dll_;
    pid_t child_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
    std::vector<char> buffer_;
};

}  // namespace

std::unique_ptr<PluginPort> makeDllPlugin(const std::string& dllPath,
                                          const std::string& helperPath) {
    return std::make_unique<DllPlugin>(dllPath, helperPath);
}

}  // namespace simhost
