// The recording port: every call passed on to another port and written to a
// recording as the recorder writes it (recording/writer.h).
//
// A DLL's port may hold the event calls and make them with the next call
// that answers (dll_port.h), so that a fault in KeyDown surfaces only at
// the next Elapse, naming KeyDown. The lines wait here in the same way:
// kept until a call that answers (Elapse, GetPluginVersion, Dispose) has
// returned, then written (and flushed, for a live drive, so that the file
// grows frame by frame as the drive goes). When a call fails, the lines go out up to the call the
// failure names, and that call's line ends with what it raised, or stays
// cut when it did not return.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "recording/writer.h"
#include "simhost/recordings/recording.h"
#include "simhost/transport/dll_port.h"

namespace simhost {

namespace {

// The lines not yet written.
struct HeldSink {
    std::string held;
    void write(std::string_view line) { held.append(line); }
};

class RecordingPort final : public PluginPort {
  public:
    RecordingPort(PluginPort& inner, std::ostream& out, int panelEntries, int soundEntries,
                  int version, Flushing flushing, const std::vector<std::string>& header)
        : inner_(inner),
          out_(out),
          flushEachFrame_(flushing == Flushing::EachFrame),
          writer_(sink_, panelEntries, soundEntries, version) {
        writer_.begin();
        for (const std::string& line : header) writer_.header(line);
    }
    // What is held goes out: the calls after the last that answered.
    ~RecordingPort() override {
        if (!sink_.held.empty()) written();
    }

  private:
    // Each call's line begun, the call made, the line ended with what it
    // answered; Elapse's line holds the arrays before and after.
    template <Call call, class Make, class Args>
    auto answer(Make make, const Args& args) {
        calls_.push_back(Held{call, sink_.held.size()});
        try {
            if constexpr (call == Call::Elapse) {
                const auto& [state, panel, sound] = args;
                writer_.elapseIn(state, panel, sound);
                const HandleOutputs h = make(inner_);
                writer_.elapseOut(h, panel, sound);
                written();
                return h;
            } else if constexpr (call == Call::GetPluginVersion) {
                writer_.call(call);
                const std::int32_t v = make(inner_);
                writer_.returned(v);
                written();
                return v;
            } else {
                std::apply([&](const auto&... a) { writer_.call(call, a...); }, args);
                make(inner_);
                writer_.returned();
                if (call == Call::Dispose) written();
            }
        } catch (const PluginFailure& e) {
            failed(e.call());
            throw;
        } catch (...) {
            failed(std::nullopt);
            throw;
        }
    }

    // The lines held, out to the file.
    void written() {
        out_ << sink_.held;
        if (flushEachFrame_) out_.flush();
        sink_.held.clear();
        calls_.clear();
    }

    // The held lines up to the call that failed: the first held call of the
    // one the failure names, else the call being made; its line ends with
    // what it raised, or stays cut.
    void failed(const std::optional<FailedCall>& call) {
        std::size_t at = calls_.size() - 1;
        if (call) {
            for (std::size_t k = 0; k < calls_.size(); ++k) {
                if (static_cast<std::uint32_t>(calls_[k].call) == call->op) {
                    at = k;
                    break;
                }
            }
        }
        // The failed call's line, without the end it was given when a DLL's
        // port only sent it.
        const std::size_t begin = calls_[at].begin;
        const std::size_t end = at + 1 < calls_.size() ? calls_[at + 1].begin : sink_.held.size();
        std::size_t length = end - begin;
        if (length > 0 && sink_.held[begin + length - 1] == '\n') --length;
        sink_.held.resize(begin + length);
        // The call being made is open in the writer: its end is the failed one's.
        if (call && !call->raised.empty()) writer_.raised(call->code, call->raised);
        written();
    }

  public:
    // Made from the export list: each hands its arguments to answer() above.
    ATS_PORT_OVERRIDES

  private:
    // A call whose line is held, and where its line begins in sink_.held.
    struct Held {
        Call call;
        std::size_t begin;
    };

    PluginPort& inner_;
    std::ostream& out_;
    bool flushEachFrame_;
    HeldSink sink_;
    std::vector<Held> calls_;
    ats::recording::CallWriter<HeldSink> writer_;
};

}  // namespace

std::unique_ptr<PluginPort> makeRecordingPort(PluginPort& inner, std::ostream& out,
                                              int panelEntries, int soundEntries, int version,
                                              Flushing flushing,
                                              const std::vector<std::string>& header) {
    return std::make_unique<RecordingPort>(inner, out, panelEntries, soundEntries, version,
                                           flushing, header);
}

}  // namespace simhost
