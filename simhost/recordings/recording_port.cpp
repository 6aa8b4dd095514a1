// The recording port: every call passed on to another port and written to a
// recording as the recorder writes it (recording/writer.h).
#include <string_view>
#include <tuple>

#include "recording/writer.h"
#include "simhost/recordings/recording.h"

namespace simhost {

namespace {

struct StreamSink {
    std::ostream& out;
    void write(std::string_view line) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
};

class RecordingPort final : public PluginPort {
  public:
    RecordingPort(PluginPort& inner, std::ostream& out, int panelEntries, int soundEntries,
                  int version)
        : inner_(inner), sink_{out}, writer_(sink_, panelEntries, soundEntries, version) {
        writer_.begin();
    }

  private:
    // Each call's line begun, the call made, the line ended with what it
    // answered; Elapse's line holds the arrays before and after.
    template <Call call, class Make, class Args>
    auto answer(Make make, const Args& args) {
        if constexpr (call == Call::Elapse) {
            const auto& [state, panel, sound] = args;
            writer_.elapseIn(state, panel, sound);
            const HandleOutputs h = make(inner_);
            writer_.elapseOut(h, panel, sound);
            return h;
        } else if constexpr (call == Call::GetPluginVersion) {
            writer_.call(call);
            const std::int32_t v = make(inner_);
            writer_.returned(v);
            return v;
        } else {
            std::apply([&](const auto&... a) { writer_.call(call, a...); }, args);
            make(inner_);
            writer_.returned();
        }
    }

  public:
    // Made from the export list: each hands its arguments to answer() above.
    ATS_PORT_OVERRIDES

    std::optional<ats::BrakeCause> brakeCause() const override { return inner_.brakeCause(); }

  private:
    PluginPort& inner_;
    StreamSink sink_;
    ats::recording::CallWriter<StreamSink> writer_;
};

}  // namespace

std::unique_ptr<PluginPort> makeRecordingPort(PluginPort& inner, std::ostream& out,
                                              int panelEntries, int soundEntries, int version) {
    return std::make_unique<RecordingPort>(inner, out, panelEntries, soundEntries, version);
}

}  // namespace simhost
