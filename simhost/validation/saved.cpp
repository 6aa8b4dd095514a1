// simhost validate's saved findings (saved.h).
#include "simhost/validation/saved.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "recording/reader.h"
#include "recording/writer.h"
#include "simhost/text/input_error.h"
#include "simhost/text/utf8.h"
#include "simhost/validation/checks.h"
#include "simhost/validation/making.h"

namespace simhost::validation {

namespace {

using ats::recording::RecordedCall;

// Each Making's first word in the header, and what it means.
struct MakingWords {
    Making making;
    const char* word;
    const char* meaning;
};
constexpr MakingWords makings[] = {
    {Making::Once, "once", "in one process"},
    {Making::Twice, "twice",
     "each time after a fresh load, the second with uninitialised memory filled otherwise"},
    {Making::Again, "again",
     "then again after Dispose and Load again, in the same process, on fresh arrays"},
    {Making::Measured, "measured", "Elapse measured from frame"},  // measuredFrom, " on"
};

// A text that the recording's writer writes: its lines kept.
struct TextSink {
    std::string text;
    void write(std::string_view line) { text.append(line); }
};

// The calls with their last one whole: a line that ends with what its call
// raised, or that is cut short (a call that never returned, a process that
// ended), read as the call alone, an Elapse's results left empty, so that
// the reader gives it as every other.
std::string withLastCallWhole(const std::string& text) {
    const bool cut = !text.empty() && text.back() != '\n';
    const std::size_t end = cut ? text.size() : text.size() - (text.empty() ? 0 : 1);
    const std::size_t newline = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    std::string last = text.substr(begin, end - begin);
    if (begin == 0 || last.empty() || last[0] == ats::recording::token::header) return text;
    const std::size_t raised = last.find(ats::recording::token::raised);
    if (!cut && raised == std::string::npos) return text;
    if (raised != std::string::npos) last.resize(raised);
    const std::string_view elapse = ats::binding::callName(Call::Elapse);
    if (last.compare(0, elapse.size(), elapse) == 0 &&
        last.find(ats::recording::token::results) == std::string::npos) {
        last += ' ';
        last += ats::recording::token::results;
    }
    return text.substr(0, begin) + last + '\n';
}

// The header's named value, and its line in the file (its lines follow the first).
struct HeaderValue {
    std::string value;
    int line = 0;
};
std::optional<HeaderValue> headerLine(const std::vector<std::string>& header,
                                      std::string_view name) {
    const std::string start = std::string(name) + std::string(ats::recording::token::headerNamed);
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i].compare(0, start.size(), start) == 0)
            return HeaderValue{header[i].substr(start.size()), static_cast<int>(i) + 2};
    }
    return std::nullopt;
}

// The calls of a saved file, with its header, read and checked.
struct SavedCalls {
    std::vector<std::string> header;
    std::vector<RecordedCall> calls;
    int panelEntries = 0;  // from its first Elapse; 0 when it has none
    int soundEntries = 0;
};
SavedCalls readSaved(const std::string& file) {
    std::ifstream in(filePath(file), std::ios::binary);
    if (!in) failInput(file, 0, "cannot read the saved finding");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream whole(withLastCallWhole(text));
    SavedCalls s;
    try {
        ats::recording::Reader reader(whole);
        s.header = reader.header();
        while (std::optional<RecordedCall> c = reader.next()) {
            if (c->call == Call::Elapse && s.panelEntries == 0 && s.soundEntries == 0) {
                s.panelEntries = static_cast<int>(c->panel.size());
                s.soundEntries = static_cast<int>(c->sound.size());
            }
            // The drive's own arrays are the plug-in's answers: only the calls are made again.
            c->panel = {};
            c->sound = {};
            c->in = {};
            c->text = {};
            s.calls.push_back(std::move(*c));
        }
    } catch (const ats::recording::FormatError& e) {
        failInput(file, e.line(), e.what());
    }
    return s;
}

// The recorded calls made on a driver, in order. A last one that waits for
// the next call that answers (dll_port.h) goes to the helper with the
// drive's first check after them, its failure named as the drive's was.
void makeCalls(Driver& d, const std::vector<RecordedCall>& calls, bool measured) {
    PluginPort& p = d.plugin();
    int frames = 0;
    for (const RecordedCall& c : calls) {
        switch (c.call) {
            case Call::GetPluginVersion:
                p.GetPluginVersion();
                break;
            case Call::SetVehicleSpec:
                d.recordedSpec(c.spec);
                break;
            case Call::Elapse:
                if (measured && frames == measuredFrom) d.measured().startMeasuring();
                ++frames;
                d.elapse(c.state);
                break;
            case Call::SetBeaconData:
                p.SetBeaconData(c.beacon);
                break;
            default:
                makePlainCall(p, c.call, c.value);
                break;
        }
    }
}

// The call a finding names: the first word of the part before " on frame "
// that follows its last ": " ("in \"...\": ats.dll: KeyDown 5 on frame 9
// raised ..." names KeyDown); empty when that is no call's name.
std::string callNamed(const std::string& finding) {
    const std::size_t on = finding.find(" on frame ");
    if (on == std::string::npos) return "";
    const std::size_t colon = finding.rfind(": ", on);
    const std::size_t begin = colon == std::string::npos ? 0 : colon + 2;
    const std::string words = finding.substr(begin, on - begin);
    const std::string first = words.substr(0, words.find(' '));
    for (const std::string_view name : ats::binding::callNames) {
        if (first == name) return first;
    }
    return "";
}

}  // namespace

Making makingOf(const Made& m, int strictness) {
    if (m.measured) return Making::Measured;
    if (m.reload) return Making::Again;
    if (m.twice && strictness >= checks[SameTwice].strictness) return Making::Twice;
    return Making::Once;
}

std::string makingText(Making making) {
    for (const MakingWords& w : makings) {
        if (w.making != making) continue;
        const std::string text = std::string(w.word) + ", " + w.meaning;
        return making == Making::Measured ? text + " " + std::to_string(measuredFrom) + " on"
                                          : text;
    }
    return "";
}

std::string checkSlug(const std::string& name) {
    constexpr std::size_t most = 40;
    std::vector<std::string> words(1);
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isalnum(u))
            words.back() += static_cast<char>(std::tolower(u));
        else if (c != '\'' && !words.back().empty())
            words.emplace_back();
    }
    std::string slug;
    for (const std::string& w : words) {
        if (w.empty()) continue;
        if (slug.empty())
            slug = w.substr(0, most);
        else if (slug.size() + 1 + w.size() <= most)
            slug += "-" + w;
        else
            break;
    }
    return slug.empty() ? "finding" : slug;
}

std::vector<std::string> savedNames(const std::vector<SourcedFinding>& sourced) {
    std::map<std::size_t, int> withCalls;  // by check
    for (const SourcedFinding& s : sourced) withCalls[s.check] += s.calls.empty() ? 0 : 1;
    std::map<std::size_t, int> numbered;
    std::vector<std::string> names;
    for (const SourcedFinding& s : sourced) {
        if (s.calls.empty()) {
            names.emplace_back();
            continue;
        }
        const std::string slug = checkSlug(s.name);
        names.push_back(withCalls[s.check] == 1
                            ? slug + ".rec"
                            : slug + "-" + std::to_string(++numbered[s.check]) + ".rec");
    }
    return names;
}

std::string rerunCommand(const Options& options, const std::string& file) {
    std::string command = "simhost validate " + options.dll;
    if (options.dllOptions.timeoutMs != DllOptions{}.timeoutMs)
        command += " --timeout " + std::to_string(options.dllOptions.timeoutMs);
    if (!options.cabFile.empty()) command += " --cab " + options.cabFile;
    return command + " --rerun " + file;
}

std::string savedText(const SourcedFinding& s, const Options& options, const std::string& file) {
    const std::size_t firstEnd = s.calls.find('\n');
    TextSink sink;
    ats::recording::CallWriter<TextSink> writer(sink, 0, 0);
    writer.header(savedTitle);
    writer.header(saved::check, s.name);
    writer.header(saved::finding, s.finding);
    writer.header(saved::dll, options.dll);
    writer.header(saved::strictness, std::to_string(options.strictness));
    writer.header(saved::drive, s.drive);
    writer.header(saved::made, makingText(s.making));
    if (s.afterVersion)
        writer.header(saved::before, "GetPluginVersion, as a validation's first load asks it");
    writer.header(saved::rerun, rerunCommand(options, file));
    if (firstEnd == std::string::npos) return s.calls + "\n" + sink.text;
    return s.calls.substr(0, firstEnd + 1) + sink.text + s.calls.substr(firstEnd + 1);
}

bool isSavedFinding(const std::vector<std::string>& header) {
    return headerLine(header, saved::check).has_value();
}

const RerunFinding* Rerun::standing() const {
    for (const RerunFinding& f : findings) {
        if (f.check == check) return &f;
    }
    return nullptr;
}

Rerun rerunFindings(const std::string& file, const Options& given) {
    const SavedCalls saved = readSaved(file);
    Rerun r;
    const auto needed = [&](std::string_view name) {
        const std::optional<HeaderValue> v = headerLine(saved.header, name);
        if (!v) {
            failInput(file, 1,
                      "not a finding saved by simhost validate: its header has no \"" +
                          std::string(name) + "\" line");
        }
        return *v;
    };
    const HeaderValue check = needed(saved::check);
    r.check = check.value;
    bool known = false;
    for (const CheckInfo& c : checks) known = known || nameOf(c) == r.check;
    if (!known) failInput(file, check.line, "no check of simhost validate is \"" + r.check + "\"");
    r.finding = needed(saved::finding).value;
    r.drive = needed(saved::drive).value;
    const HeaderValue strictness = needed(saved::strictness);
    try {
        std::size_t used = 0;
        r.strictness = std::stoi(strictness.value, &used);
        if (used != strictness.value.size() || r.strictness < 1 || r.strictness > 10)
            throw std::invalid_argument("");
    } catch (const std::logic_error&) {
        failInput(file, strictness.line,
                  "the strictness is \"" + strictness.value + "\", not 1 to 10");
    }
    const HeaderValue made = needed(saved::made);
    bool making = false;
    for (const MakingWords& w : makings) {
        const std::string word = w.word;
        if (made.value.compare(0, word.size(), word) == 0 &&
            (made.value.size() == word.size() || made.value[word.size()] == ',')) {
            r.making = w.making;
            making = true;
        }
    }
    if (!making) failInput(file, made.line, "how the calls are made is \"" + made.value + "\"");
    if (saved.calls.empty()) failInput(file, 1, "it holds no call");

    // The drive's host, as a validation's: the file's arrays, an empty
    // folder of its own, the helper made ready first.
    Options o = given;
    o.strictness = r.strictness;
    if (saved.panelEntries > 0) o.dllOptions.panelEntries = saved.panelEntries;
    if (saved.soundEntries > 0) o.dllOptions.soundEntries = saved.soundEntries;
    helperFor(o.dll, o.dllOptions);
    const EmptyFolder folder;
    o.dllOptions.workingDirectory = folder.path();
    prepareHelper(o.dll, o.dllOptions);
    Context x{o};
    // The drive's calls, and the first load's checks only where they came
    // before them in the drive's process.
    x.loadingSeen = !headerLine(saved.header, saved::before).has_value();
    for (std::size_t i = 0; i < std::size(checks); ++i) x.results[i].name = nameOf(checks[i]);
    const bool measured = r.making == Making::Measured;
    const std::vector<RecordedCall>& calls = saved.calls;
    Made m{"the calls of " + utf8Path(filePath(file).filename()),
           [&calls, measured](Driver& d, int) { makeCalls(d, calls, measured); },
           r.making == Making::Twice,
           measured,
           0,
           r.making == Making::Again};
    std::vector<std::string> leftOut;
    makeMade(x, m, 0, leftOut);
    for (std::size_t i = 0; i < std::size(checks); ++i) {
        for (const std::string& f : x.results[i].found)
            r.findings.push_back({x.results[i].name, f, callNamed(f)});
    }
    return r;
}

FileVerdict rerunVerdict(const std::string& file, const Options& options) {
    const Rerun r = rerunFindings(file, options);
    FileVerdict v;
    v.plugin = options.dll;
    const RerunFinding* f = r.standing();
    if (f == nullptr) return v;
    v.status = FileVerdict::Status::Failed;
    v.message = f->check + ": " + f->finding;
    return v;
}

}  // namespace simhost::validation
