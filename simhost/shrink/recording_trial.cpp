// A recording's trial (recording_trial.h).
#include "simhost/shrink/recording_trial.h"

#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "recording/format.h"
#include "simhost/port/builtin_plugin.h"
#include "simhost/recordings/origin.h"
#include "simhost/text/utf8.h"

namespace simhost::shrink {

namespace {

namespace fs = std::filesystem;

// Calls after which runTrial asks nothing more when answerLast is set. After any other last call
// it also makes GetPluginVersion, so that a failure which shows only on the next call is still
// caught and reported at the last call's index.
bool answers(Call call) {
    return call == Call::Elapse || call == Call::GetPluginVersion || call == Call::Dispose;
}

std::string hex(std::uint32_t code) {
    std::ostringstream s;
    s << "0x" << std::hex << code;
    return s.str();
}

// The call blamed is the one being made, unless the failure carries a record of its own whose op
// is in range; the range is checked before the cast to Call. Without a record the code keeps its
// default, which sameFailure then compares like any other.
TrialFailure faultOf(const PluginFailure& e, Call making, std::size_t at) {
    TrialFailure f;
    f.kind = TrialFailure::Kind::Fault;
    f.at = at;
    f.fault = e.kind();
    f.call = making;
    if (e.call() && e.call()->op < static_cast<std::uint32_t>(ats::binding::callCount))
        f.call = static_cast<Call>(e.call()->op);
    if (e.call()) f.code = e.call()->code;
    f.words = std::string(ats::binding::callName(f.call)) +
              (f.fault == PluginFailure::Kind::Raised    ? " raised " + hex(f.code)
               : f.fault == PluginFailure::Kind::Timeout ? " timed out"
               : f.fault == PluginFailure::Kind::Overrun ? " wrote past an array"
               : f.fault == PluginFailure::Kind::Ended   ? " ended the plug-in's process"
                                                         : " failed");
    return f;
}

// Unusable, not loaded, not started, garbled: the plug-in was not driven.
bool notDriven(PluginFailure::Kind kind) {
    // runTrial throws these on instead of returning them as a fault, so a plug-in that did not
    // load is never taken for the failure being shrunk.
    return kind == PluginFailure::Kind::Unusable || kind == PluginFailure::Kind::NotLoaded ||
           kind == PluginFailure::Kind::NotStarted || kind == PluginFailure::Kind::Garbled;
}

}  // namespace

Handles TrialHost::make(const TrialCall& c) {
    switch (c.call) {
        case Call::GetPluginVersion:
            return Handles{port->GetPluginVersion(), 0, 0};
        case Call::SetVehicleSpec:
            port->SetVehicleSpec(c.spec);
            break;
        case Call::SetBeaconData:
            port->SetBeaconData(c.beacon);
            break;
        case Call::Elapse:
            // One index covers both arrays: below recordedPanel it is a panel entry, from there on
            // a sound entry counted from zero, so recordedPanel + 2 is sound 2. Only the entries
            // listed are set; the rest keep what the Elapse before left in them.
            for (const auto& [at, value] : c.in) {
                if (at < recordedPanel)
                    panel[static_cast<std::size_t>(at)] = value;
                else
                    sound[static_cast<std::size_t>(at - recordedPanel)] = value;
            }
            // The plug-in gets the host's own arrays, so what it writes is there for runTrial to
            // compare and for the next Elapse to start from.
            return port->Elapse(c.state, panel.data(), sound.data());
        default:
            makePlainCall(*port, c.call, c.value);
            break;
    }
    return Handles{};
}

// The name must be followed by the separator, so a line that merely begins with the same letters
// is kept. The size test comes first because compare throws when its position lies past the end of
// the line.
bool isShrinkLine(const std::string& line) {
    for (const std::string_view name : {shrunk::shows, shrunk::from, shrunk::rerun}) {
        if (line.size() > name.size() + 1 && line.compare(0, name.size(), name) == 0 &&
            line.compare(name.size(), ats::recording::token::headerNamed.size(),
                         ats::recording::token::headerNamed) == 0)
            return true;
    }
    return false;
}

std::vector<std::string> shrunkHeader(const std::vector<std::string>& original,
                                      const std::string& shows, const std::string& file,
                                      std::size_t then, std::size_t now, const std::string& rerun) {
    const auto named = [](std::string_view name, const std::string& value) {
        return std::string(name) + std::string(ats::recording::token::headerNamed) + value;
    };
    const auto calls = [](std::size_t n) {
        return std::to_string(n) + (n == 1 ? " call" : " calls");
    };
    std::vector<std::string> header;
    // Lines of an earlier shrink are dropped, so shrinking a file already shrunk leaves one set of
    // them, not two.
    for (const std::string& line : original) {
        if (!isShrinkLine(line)) header.push_back(line);
    }
    header.push_back(named(shrunk::shows, shows));
    header.push_back(
        named(shrunk::from, file + ", " + calls(then) + " then, " + calls(now) + " now"));
    header.push_back(named(shrunk::rerun, rerun));
    return header;
}

std::string referenceDll(const std::string& recordingPath, const RecordingSummary& summary,
                         const std::string& given, const std::string& shrunkWith) {
    // A reference given by hand wins and the recording's origin is not looked up. An empty result
    // stands for the built-in plug-in, which is how referencePlugin reads it.
    if (!given.empty()) return given;
    const RecordingOrigin origin = findRecordingOrigin(recordingPath, summary.header);
    if (origin.builtIn) return "";
    const std::string how = "; give the plug-in it was recorded from with --reference DLL";
    if (origin.plugin.found.empty())
        throw std::runtime_error(recordingPath + ": recorded from " + origin.plugin.named +
                                 ", which is not found beside the recording nor from here" + how);
    // A recording that ends with the call that raised in it shows a fault of
    // its own plug-in, whose results before it are the recorded ones.
    std::error_code ec;
    // Compares the files themselves, so two spellings of one path count as the same. With an error
    // code passed, a comparison that cannot be made yields false instead of throwing, and the DLL
    // found is used.
    if (summary.raised.line == 0 &&
        fs::equivalent(filePath(origin.plugin.found), filePath(shrunkWith), ec))
        throw std::runtime_error(recordingPath + ": recorded from " + origin.plugin.named +
                                 ", the plug-in it is to be shrunk with, whose results a smaller "
                                 "recording cannot be given" +
                                 how);
    return origin.plugin.found;
}

std::unique_ptr<PluginPort> referencePlugin(const std::string& dll, const DllOptions& options) {
    if (dll.empty()) return makeBuiltInPlugin();
    return makeDllPlugin(dll, options);
}

// Each trial loads the plug-in anew, so no state passes from one trial to the next, and ends at
// the first failure. A trial that fails in another way earlier therefore does not count as showing
// the wanted failure.
TrialFailure runTrial(const TrialCalls& calls, const TrialSetup& setup, bool compare) {
    std::unique_ptr<DllPort> dll = makeDllPlugin(setup.plugin, setup.dll);
    std::unique_ptr<PluginPort> reference = compare ? setup.reference() : nullptr;
    TrialHost tested(*dll, setup.dll.panelEntries, setup.dll.soundEntries, setup.panelEntries);
    std::optional<TrialHost> expected;
    if (reference)
        expected.emplace(*reference, setup.dll.panelEntries, setup.dll.soundEntries,
                         setup.panelEntries);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const TrialCall& c = *calls[i];
        Handles got{};
        try {
            got = tested.make(c);
            if (setup.answerLast && i + 1 == calls.size() && !answers(c.call))
                dll->GetPluginVersion();
        } catch (const PluginFailure& e) {
            if (notDriven(e.kind())) throw;
            return faultOf(e, c.call, i);
        }
        if (!reference) continue;
        // The reference makes every call, also those with no result to compare, so that its state
        // keeps step with the tested plug-in's. Its own failures are not caught here and leave the
        // trial as exceptions.
        const Handles want = expected->make(c);
        if (c.call != Call::Elapse && c.call != Call::GetPluginVersion) continue;
        TrialFailure f;
        const auto compareOne = [&](const std::string& what, std::int32_t w, std::int32_t g) {
            if (w != g) f.outputs.push_back(what);
        };
        // The result of GetPluginVersion travels in the brake field, where TrialHost::make puts
        // it.
        compareOne(c.call == Call::Elapse ? "brake" : "the result", want.brake, got.brake);
        if (c.call == Call::Elapse) {
            compareOne("power", want.power, got.power);
            compareOne("reverser", want.reverser, got.reverser);
            for (int p = 0; p < setup.panelEntries; ++p) {
                const auto at = static_cast<std::size_t>(p);
                compareOne("panel " + std::to_string(p), expected->panel[at], tested.panel[at]);
            }
            for (int s = 0; s < setup.soundEntries; ++s) {
                const auto at = static_cast<std::size_t>(s);
                compareOne("sound " + std::to_string(s), expected->sound[at], tested.sound[at]);
            }
        }
        // All differing outputs are gathered before this test, since sameFailure compares the
        // whole list.
        if (f.outputs.empty()) continue;
        f.kind = TrialFailure::Kind::Divergence;
        f.call = c.call;
        f.at = i;
        f.words = std::string(ats::binding::callName(c.call)) + " diverging in ";
        for (std::size_t k = 0; k < f.outputs.size(); ++k)
            f.words += (k == 0 ? "" : ", ") + f.outputs[k];
        return f;
    }
    return TrialFailure{};
}

// The index and the words are left out, as removing calls moves the failing one. Divergences match
// by which outputs differ, not by their values: power and panel 3 together are not the same
// failure as power alone.
bool sameFailure(const TrialFailure& found, const TrialFailure& wanted) {
    if (found.kind != wanted.kind || found.call != wanted.call) return false;
    if (found.kind == TrialFailure::Kind::Divergence) return found.outputs == wanted.outputs;
    return found.fault == wanted.fault && found.code == wanted.code;
}

}  // namespace simhost::shrink
