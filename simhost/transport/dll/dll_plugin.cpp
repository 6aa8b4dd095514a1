// A real plug-in DLL, driven through the Windows helper under Wine: call by
// call over the channel (channel_client.h), or a whole run next to the DLL
// that this process runs too, on the plug-in's answers streamed back
// (answer_port.h). Both ways share the client's batches, waits and checked
// replies. The helper is the one of the DLL's edition (helperFor), which the
// client is handed.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <vector>

#include "simhost/run/run.h"
#include "simhost/text/utf8.h"
#include "simhost/transport/channel/channel_client.h"
#include "simhost/transport/dll/answer_port.h"
#include "simhost/transport/dll/pe_header.h"
#include "simhost/transport/dll/wire.h"
#include "simhost/transport/dll_port.h"

namespace simhost {

namespace fs = std::filesystem;

namespace {

using namespace channel;

class DllPlugin final : public DllPort {
  public:
    DllPlugin(const std::string& dllPath, const DllOptions& options)
        : client_(dllPath, options, helperFor(dllPath, options),
                  dllEdition(dllPath) == DllEdition::Win64),
          options_(options) {
        // Before the first call, in its batch.
        if (options.uninitialisedFill >= 0) {
            client_.send(OpFillUninitialised, {options.uninitialisedFill & 0xff});
        }
        if (options.pastResultNoted) client_.send(OpNotePastResult);
    }

    // The helper runs the scenario next to the DLL and streams what the
    // plug-in answered; this process runs the same loop on those answers, for
    // the listener, up to a fault if one comes.
    RunResult runWhole(const Scenario& scenario, RunListener& listener) override {
        std::vector<std::uint32_t> words;
        wire::Writer w(words);
        wire::encode(w, scenario);
        for (std::size_t at = 0; at < words.size(); at += 16384) {
            const std::size_t n = std::min<std::size_t>(16384, words.size() - at);
            client_.send(OpScenario, {static_cast<std::int32_t>(n)});
            client_.append(&words[at], 4 * n);
        }
        AnswerPort answers(client_, scenario, client_.send(OpRun));
        client_.handOver();
        client_.setWholeRun(true);
        try {
            RunResult result = runScenario(scenario, answers, listener);
            answers.finish();
            client_.setWholeRun(false);
            return result;
        } catch (...) {
            client_.setWholeRun(false);
            throw;
        }
    }

    void startMeasuring() override { client_.send(OpMeasure); }
    std::vector<std::uint32_t> stackBytes() override {
        const std::uint32_t seq =
            client_.send(OpStackBytes, {options_.panelEntries, options_.soundEntries});
        std::vector<std::uint32_t> payload;
        const ReplyHeader head = client_.receive(OpStackBytes, seq, payload);
        if (!payload.empty()) client_.expectLength(head, payload, ats::binding::callCount);
        return payload;
    }
    std::string unload() override {
        const std::uint32_t seq = client_.send(OpUnload);
        std::vector<std::uint32_t> payload;
        const ReplyHeader head = client_.receive(OpUnload, seq, payload);
        if (payload.size() < unloadReplyWords)
            client_.expectLength(head, payload, unloadReplyWords);
        UnloadReply r;
        std::memcpy(&r, payload.data(), sizeof r);
        const std::size_t bytes =
            std::min<std::size_t>(r.length, 4 * (payload.size() - unloadReplyWords));
        return std::string(reinterpret_cast<const char*>(&payload[unloadReplyWords]), bytes);
    }
    LoadingReport loading() const override {
        const std::vector<std::uint32_t>& words = client_.hello();
        LoadingReport r;
        if (words.size() < loadingReplyWords) return r;
        LoadingReply head;
        std::memcpy(&head, words.data(), sizeof head);
        r.threadsStarted = head.threadsStarted;
        r.pluginsLoaded = head.pluginsLoaded;
        const std::size_t bytes =
            std::min<std::size_t>(head.namesLength, 4 * (words.size() - loadingReplyWords));
        r.plugins.assign(reinterpret_cast<const char*>(&words[loadingReplyWords]), bytes);
        return r;
    }
    std::vector<HelperNote> notes() override {
        const std::uint32_t seq = client_.send(OpNotes);
        std::vector<std::uint32_t> payload;
        const ReplyHeader head = client_.receive(OpNotes, seq, payload);
        if (payload.empty()) client_.expectLength(head, payload, 1);
        std::vector<HelperNote> notes;
        std::size_t at = 1;
        for (std::uint32_t n = 0; n < payload[0]; ++n) {
            NoteHeader note;
            if (payload.size() - at < noteHeaderWords) client_.broken("a note cut short");
            std::memcpy(&note, &payload[at], sizeof note);
            at += noteHeaderWords;
            const std::size_t words = (std::size_t{note.length} + 3) / 4;
            if (note.kind >= noteKinds || payload.size() - at < words) {
                client_.broken("a note of kind " + std::to_string(note.kind) + " and " +
                               std::to_string(note.length) + " bytes in " +
                               std::to_string(payload.size() - at) + " words");
            }
            HelperNote h;
            static_assert(static_cast<std::uint32_t>(HelperNote::Kind::Thread) + 1 == noteKinds);
            h.kind = static_cast<HelperNote::Kind>(note.kind);
            h.text.assign(reinterpret_cast<const char*>(&payload[at]), note.length);
            notes.push_back(std::move(h));
            at += words;
        }
        return notes;
    }
    MannersReport manners() override {
        const std::uint32_t seq = client_.send(OpManners);
        std::vector<std::uint32_t> payload;
        const ReplyHeader head = client_.receive(OpManners, seq, payload);
        if (payload.size() < mannersWords) client_.expectLength(head, payload, mannersWords);
        Manners m;
        std::memcpy(&m, payload.data(), sizeof m);
        MannersReport r;
        r.frames = m.frames;
        r.allocations = m.allocations;
        r.io = m.io;
        r.waits = m.waits;
        r.firstFrame = m.firstFrame;
        const std::size_t bytes =
            std::min<std::size_t>(m.nameLength, 4 * (payload.size() - mannersWords));
        r.firstCall.assign(reinterpret_cast<const char*>(&payload[mannersWords]), bytes);
        r.medianUs = m.medianNs / 1000.0;
        r.p999Us = m.p999Ns / 1000.0;
        r.maxUs = m.maxNs / 1000.0;
        r.exceptionAllocations = m.exceptionAllocations;
        r.exceptionFrame = m.exceptionFrame;
        r.maxFrame = m.maxFrame;
        r.overBudget = m.overBudget;
        r.overFrames.assign(m.overFrames,
                            m.overFrames + std::min<std::size_t>(m.overBudget, overFramesKept));
        return r;
    }

  private:
    // Every call is a request. An event call's argument, a record or an
    // integer, crosses whole as the DLL takes it; GetPluginVersion and
    // Dispose await their answers, and Elapse its handles and the entries the
    // plug-in changed.
    template <Call call, class Make, class Args>
    auto answer(Make, const Args& args) {
        constexpr auto op = static_cast<std::uint32_t>(call);
        if constexpr (call == Call::Elapse) {
            return std::apply([&](auto&... a) { return elapse(a...); }, args);
        } else if constexpr (call == Call::GetPluginVersion) {
            const std::uint32_t seq = client_.send(op);
            std::vector<std::uint32_t> payload;
            const ReplyHeader head = client_.receive(op, seq, payload);
            client_.expectLength(head, payload, 1);
            return static_cast<std::int32_t>(payload[0]);
        } else if constexpr (call == Call::Dispose) {
            // Awaited, as nothing follows it: a fault in Dispose is seen.
            const std::uint32_t seq = client_.send(op);
            std::vector<std::uint32_t> payload;
            const ReplyHeader head = client_.receive(op, seq, payload);
            client_.expectLength(head, payload, 0);
        } else if constexpr (std::tuple_size_v<Args> == 0) {
            client_.send(op);
        } else {
            static_assert(std::tuple_size_v<Args> == 1);
            client_.sendRecord(op, std::get<0>(args));
        }
    }

  public:
    // Made from the export list: each hands its arguments to answer() above.
    ATS_PORT_OVERRIDES

  private:
    // The helper keeps the arrays between frames (mirror_ is what it holds);
    // they cross only when the host changed them, and come back as the entries
    // the plug-in changed.
    HandleOutputs elapse(const VehicleState& state, std::int32_t* panel, std::int32_t* sound) {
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
        const std::uint32_t seq = client_.sendRecord(OpElapse, args);
        if (send) {
            client_.append(panel, 4 * p);
            client_.append(sound, 4 * s);
            mirror_.assign(panel, panel + p);
            mirror_.insert(mirror_.end(), sound, sound + s);
        }
        client_.receive(OpElapse, seq, reply_);
        ElapseReply head{};
        if (reply_.size() >= elapseReplyWords) std::memcpy(&head, reply_.data(), sizeof head);
        const std::size_t changed = head.changed;
        const std::uint32_t frame = client_.frame();
        if (reply_.size() < elapseReplyWords || changed > p + s ||
            reply_.size() != elapseReplyWords + entryChangeWords * changed) {
            client_.broken("the helper's reply to " + client_.call(OpElapse, frame) +
                           " is malformed");
        }
        for (std::size_t k = 0; k < changed; ++k) {
            const EntryChange entry = changeAt(&reply_[elapseReplyWords], k);
            if (entry.index >= p + s) {
                client_.broken("the helper's reply to " + client_.call(OpElapse, frame) +
                               " names entry " + std::to_string(entry.index) +
                               ", beyond the arrays");
            }
            mirror_[entry.index] = entry.value;
        }
        std::copy_n(mirror_.begin(), p, panel);
        std::copy_n(mirror_.begin() + static_cast<std::ptrdiff_t>(p), s, sound);
        client_.setFrame(frame + 1);
        return HandleOutputs{head.brake, head.power, head.reverser};
    }

    ChannelClient client_;
    DllOptions options_;
    std::vector<std::uint32_t> reply_;
    std::vector<std::int32_t> mirror_;
};

}  // namespace

std::string helperFor(const std::string& dllPath, const DllOptions& options) {
    const DllEdition edition = dllEdition(dllPath);
    const std::string& helper = edition == DllEdition::Win32 ? options.helper32 : options.helper64;
    const char* bits = edition == DllEdition::Win32 ? "32" : "64";
#ifdef _WIN32
    // This program drives the DLLs of its own edition, as its own helper.
    if (helper.empty()) {
        throw PluginFailure(dllPath + ": a " + bits + "-bit DLL, which " +
                            (edition == DllEdition::Win32 ? "simhost.exe" : "simhost64.exe") +
                            " drives (this program drives " +
                            (edition == DllEdition::Win32 ? "64" : "32") + "-bit DLLs)");
    }
#else
    if (!fs::is_regular_file(filePath(helper))) {
        throw PluginFailure(helper + ": the Wine helper " + helperFile(edition) + " for this " +
                            bits + "-bit DLL is missing (build the " +
                            (edition == DllEdition::Win32 ? "win32" : "win64") +
                            " preset, or give --helper)");
    }
#endif
    return helper;
}

void prepareHelper(const std::string& dllPath, const DllOptions& options) {
    DllOptions patient = options;
    patient.timeoutMs = preparingMs;
    try {
        const ChannelClient ready(dllPath, patient, helperFor(dllPath, patient),
                                  dllEdition(dllPath) == DllEdition::Win64, false);
    } catch (const PluginFailure& e) {
        if (e.kind() == PluginFailure::Kind::Unusable) throw;
        throw PluginFailure(helperFor(dllPath, options) +
                            ": the helper did not start with no plug-in loaded: " + e.what());
    }
}

std::unique_ptr<DllPort> makeDllPlugin(const std::string& dllPath, const DllOptions& options) {
    // A helper's first start in a new Wine prefix sets the prefix up, which
    // is no time of the plug-in's: it is done first, with no plug-in loaded.
    if (helperStartsNew(helperFor(dllPath, options))) prepareHelper(dllPath, options);
    return std::make_unique<DllPlugin>(dllPath, options);
}

}  // namespace simhost
