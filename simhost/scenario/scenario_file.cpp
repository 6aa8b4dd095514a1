// The scenario schema: which tables and keys a scenario file has, and what
// each may hold. The checked reading itself is toml_reader's.
#include "simhost/scenario/scenario_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "loading/host_arrays.h"
#include "simhost/cab/cab_file.h"
#include "simhost/scenario/action_kinds.h"
#include "simhost/text/format.h"
#include "simhost/text/toml_reader.h"
#include "simhost/text/utf8.h"

namespace simhost {

namespace {

constexpr std::int64_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr double positionLimit = 1e9;  // m

// "H:MM:SS" or "HH:MM:SS", with an optional fraction of a second of one to
// three digits (".9", ".95", ".950"): digits only, minutes and seconds below
// 60. Nothing else is a clock time.
std::optional<std::int32_t> parseClockText(const std::string& text) {
    std::size_t at = 0;
    auto digits = [&](std::size_t count) -> std::optional<int> {
        if (at + count > text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const char c = text[at + k];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        at += count;
        return value;
    };
    auto literal = [&](char c) {
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    };
    const std::size_t hourDigits = text.find(':');
    if (hourDigits != 1 && hourDigits != 2) return std::nullopt;
    const auto h = digits(hourDigits);
    if (!h || !literal(':')) return std::nullopt;
    const auto m = digits(2);
    if (!m || *m > 59 || !literal(':')) return std::nullopt;
    const auto sec = digits(2);
    if (!sec || *sec > 59) return std::nullopt;
    int ms = 0;
    if (literal('.')) {
        // Tenths, hundredths or thousandths: each digit a tenth of the one before.
        int scale = 100;
        for (; scale > 0 && at < text.size(); scale /= 10) {
            const auto digit = digits(1);
            if (!digit) return std::nullopt;
            ms += *digit * scale;
        }
        if (scale == 100) return std::nullopt;  // a point and no digit
    }
    if (at != text.size()) return std::nullopt;
    return ((*h * 60 + *m) * 60 + *sec) * 1000 + ms;
}

// A clock: "H:MM:SS[.fff]" text, or an integer of milliseconds from the
// host's 32-bit minimum to max.
std::optional<std::int64_t> readTime(TomlSection& s, const char* key, std::int64_t max) {
    const auto value = s.value(key);
    if (!value) return std::nullopt;
    if (value->isText()) {
        const std::string text = value->text();
        const auto clock = parseClockText(text);
        if (!clock) {
            value->fail(
                value->what() + " \"" + text +
                "\" is not a clock time H:MM:SS or HH:MM:SS, with optional .f, .ff or .fff");
        }
        return clock;
    }
    if (!value->isInteger()) {
        value->fail(value->what() + " must be a clock time \"HH:MM:SS\" or milliseconds");
    }
    return value->integer(int32Min, max);
}

// The start clock, in the host's 32-bit range.
std::optional<std::int32_t> readClock(TomlSection& s, const char* key) {
    const auto time = readTime(s, key, int32Max);
    if (!time) return std::nullopt;
    return static_cast<std::int32_t>(*time);
}

// A time on the run's timeline: after the host's clock wraps, at the latest
// when the run limit stops the run.
std::optional<std::int64_t> readRunTime(TomlSection& s, const char* key, const Start& start) {
    return readTime(s, key, start.clock + runLimitMs);
}

std::optional<std::int32_t> readInt32(TomlSection& s, const char* key, std::int64_t min,
                                      std::int64_t max) {
    const auto v = s.integer(key, min, max);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// The keys that say when an action or an expectation is due, one row each
// (the name after names is looked up once the whole table is read).
struct Trigger {
    const char* key;
    bool inActions;  // an action may be due so, as an expectation may
    When (*read)(TomlSection& s, const Start& start);
};

const Trigger triggers[] = {
    {"time", true,
     [](TomlSection& s, const Start& start) { return When::at(*readRunTime(s, "time", start)); }},
    {"position", true,
     [](TomlSection& s, const Start&) {
         return When::atPosition(*s.number("position", -positionLimit, positionLimit));
     }},
    {"after", false,
     [](TomlSection& s, const Start&) { return When::afterEvent(*s.text("after")); }},
    {"speed_reaches", true,
     [](TomlSection& s, const Start&) {
         return When::speedReaches(*s.number("speed_reaches", -1000.0, 1000.0));
     }},
};

// The triggers a table of actions, or of expectations, may give, in words:
// "'time', 'position' or 'speed_reaches'".
std::string triggerList(bool actions) {
    std::vector<std::string> keys;
    for (const Trigger& t : triggers) {
        if (actions && !t.inActions) continue;
        keys.push_back(std::string(1, '\'').append(t.key).append("'"));
    }
    std::string list;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == keys.size() ? " or " : ", ") + keys[i];
    }
    return list;
}

// How many of the triggers the table gives.
int triggersGiven(TomlSection& s, bool actions) {
    int given = 0;
    for (const Trigger& t : triggers) {
        if (!actions || t.inActions) given += s.has(t.key);
    }
    return given;
}

// Exactly one trigger, of those the table allows; `otherwise` names what may
// stand in for one.
When readWhen(TomlSection& s, const Start& start, bool actions, const std::string& otherwise = {}) {
    if (triggersGiven(s, actions) != 1) {
        s.failHere(s.name() + " needs exactly one of " + triggerList(actions) + otherwise);
    }
    for (const Trigger& t : triggers) {
        if ((!actions || t.inActions) && s.has(t.key)) return t.read(s, start);
    }
    return When{};
}

Vehicle readVehicle(std::optional<TomlSection>& table, const std::string& file) {
    if (!table) failInput(file, 0, "missing [vehicle]");
    TomlSection& s = *table;
    Vehicle v;
    v.serviceNotches = readInt32(s, "service_notches", 1, 64).value_or(v.serviceNotches);
    v.atsNotch = readInt32(s, "ats_notch", 1, v.emergencyNotch()).value_or(v.atsNotch);
    v.acceleration = s.numbers("acceleration", 0.0, 100.0);
    if (v.acceleration.empty()) {
        s.failHere("[vehicle] needs 'acceleration', km/h/s for each power notch");
    }
    v.deceleration = s.numbers("deceleration", 0.0, 100.0);
    if (static_cast<std::int32_t>(v.deceleration.size()) != v.serviceNotches) {
        s.failHere("[vehicle] 'deceleration' must give km/h/s for each of the " +
                   std::to_string(v.serviceNotches) + " service notches");
    }
    v.emergencyDeceleration =
        s.number("emergency_deceleration", 0.0, 100.0).value_or(v.emergencyDeceleration);
    v.gradient = s.number("gradient", -100.0, 100.0).value_or(0.0);
    s.finish();
    return v;
}

Start readStart(std::optional<TomlSection>& table, const Vehicle& vehicle) {
    Start start;
    if (!table) return start;
    TomlSection& s = *table;
    start.clock = readClock(s, "time").value_or(0);
    start.position = s.number("position", -positionLimit, positionLimit).value_or(0.0);
    start.speed = s.number("speed", -1000.0, 1000.0).value_or(0.0);
    start.power = readInt32(s, "power", 0, static_cast<std::int64_t>(vehicle.acceleration.size()))
                      .value_or(0);
    start.brake = readInt32(s, "brake", 0, vehicle.emergencyNotch()).value_or(0);
    start.reverser = readInt32(s, "reverser", -1, 1).value_or(1);
    if (const auto doors = s.word("doors", {"open", "closed"})) start.doorsClosed = *doors == 1;
    s.finish();
    return start;
}

std::vector<Beacon> readBeacons(std::vector<TomlSection>& tables) {
    std::vector<Beacon> beacons;
    for (TomlSection& s : tables) {
        Beacon b;
        b.line = s.line();
        const auto position = s.number("position", -positionLimit, positionLimit);
        if (!position) s.failHere("[[beacon]] needs a 'position' in metres");
        b.position = *position;
        const auto type = readInt32(s, "type", int32Min, int32Max);
        if (!type) s.failHere("[[beacon]] needs a 'type'");
        b.type = *type;
        b.signal = readInt32(s, "signal", int32Min, int32Max).value_or(0);
        b.optional = readInt32(s, "optional", int32Min, int32Max).value_or(0);
        b.name = s.text("name").value_or("");
        s.finish();
        if (!beacons.empty() && b.position < beacons.back().position) {
            s.failHere("beacon at " + formatMetres(b.position) +
                       " comes before the one above it; list beacons by position");
        }
        beacons.push_back(b);
    }
    return beacons;
}

std::vector<Action> readActions(std::vector<TomlSection>& tables, const Scenario& sc) {
    std::vector<Action> actions;
    std::optional<std::int64_t> lastTime;
    std::optional<double> lastPosition;
    for (TomlSection& s : tables) {
        Action a;
        a.line = s.line();
        a.when = readWhen(s, sc.start, true);
        if (a.when.kind == When::Kind::Time) {
            if (a.when.time < sc.start.clock) s.fail("time", "action before the start time");
            if (lastTime && a.when.time < *lastTime) {
                s.fail("time", "action earlier than the timed action above it; list them in order");
            }
            lastTime = a.when.time;
        } else if (a.when.kind == When::Kind::Position) {
            if (lastPosition && a.when.position < *lastPosition) {
                s.fail("position", "action before the placed action above it; list them in order");
            }
            lastPosition = a.when.position;
        }
        a.name = s.text("name").value_or("");
        std::string keys;
        for (const ActionKind& kind : actionKinds()) {
            keys += (keys.empty() ? "" : ", ") + std::string(kind.key);
            std::optional<std::int32_t> value;
            if (!kind.words.empty()) {
                value = s.word(kind.key, kind.words);
            } else {
                value = readInt32(s, kind.key, kind.min(sc.vehicle), kind.max(sc.vehicle));
            }
            if (value) a.steps.push_back(ActionStep{&kind, *value});
        }
        s.finish();
        if (a.steps.empty()) s.failHere("[[action]] does nothing: give " + keys);
        actions.push_back(a);
    }
    return actions;
}

void readSlots(TomlSection& s, const char* key, Output output, int slots,
               std::vector<Check>& checks) {
    for (const auto& [slotKey, value] : s.entries(key)) {
        // Plain decimal: digits only, no sign, space or leading zero.
        const bool plain = !slotKey.empty() && slotKey.size() <= 4 &&
                           slotKey.find_first_not_of("0123456789") == std::string::npos &&
                           (slotKey.size() == 1 || slotKey[0] != '0');
        const int slot = plain ? std::stoi(slotKey) : -1;
        if (slot < 0 || slot >= slots) {
            value.fail("'" + slotKey + "' in '" + key + "' in " + s.name() +
                       " is not an entry from 0 to " + std::to_string(slots - 1));
        }
        std::optional<std::int32_t> v;
        if (output == Output::Sound) {
            if (value.isInteger()) {
                v = static_cast<std::int32_t>(value.integer(int32Min, int32Max));
            } else if (value.isText()) {
                v = soundByName(value.text());
            }
            if (!v) {
                value.fail("sound slot " + slotKey + " must be an integer or one of " +
                           soundNameList());
            }
        } else {
            if (!value.isInteger()) value.fail("panel slot " + slotKey + " must be an int32 value");
            v = static_cast<std::int32_t>(value.integer(int32Min, int32Max));
        }
        checks.push_back(Check{output, slot, *v});
    }
}

// Names of beacons and actions, each given once: 'after' must know which it means.
std::set<std::string> eventNames(const Scenario& sc) {
    std::map<std::string, int> lines;
    auto add = [&](const std::string& name, int line) {
        if (name.empty()) return;
        const auto [it, fresh] = lines.emplace(name, line);
        if (!fresh) {
            failInput(sc.file, line,
                      "the name \"" + name + "\" is given twice, first on line " +
                          std::to_string(it->second) + "; each beacon and action needs its own");
        }
    };
    // In file order, so the second of two is the one reported.
    std::vector<std::pair<int, const std::string*>> all;
    for (const Beacon& b : sc.beacons) all.emplace_back(b.line, &b.name);
    for (const Action& a : sc.actions) all.emplace_back(a.line, &a.name);
    std::sort(all.begin(), all.end());
    for (const auto& [line, name] : all) add(*name, line);
    std::set<std::string> names;
    for (const auto& [name, line] : lines) names.insert(name);
    return names;
}

// What an expectation may give in place of a trigger.
constexpr const char* windowInstead = ", or 'from' and 'until'";

// A window of the run's time, from and until, which must hold a frame (they
// come every frame_ms from the start); or none, when the table gives a
// trigger instead.
std::optional<Window> readWindow(TomlSection& s, const Scenario& sc) {
    const bool from = s.has("from"), until = s.has("until");
    if (!from && !until) {
        if (s.has("holds")) s.fail("holds", "'holds' in [[expect]] needs 'from' and 'until'");
        return std::nullopt;
    }
    if (triggersGiven(s, false) != 0) {
        s.failHere(s.name() + " needs exactly one of " + triggerList(false) + windowInstead);
    }
    if (!from || !until) {
        s.fail(from ? "from" : "until", std::string("[[expect]] with '") +
                                            (from ? "from" : "until") + "' needs '" +
                                            (from ? "until" : "from") + "' too");
    }
    Window w;
    w.from = *readRunTime(s, "from", sc.start);
    w.until = *readRunTime(s, "until", sc.start);
    if (w.until <= w.from) s.fail("until", "'until' in [[expect]] must come after 'from'");
    if (const auto holds = s.word("holds", {"throughout", "sometime"})) {
        w.holds = static_cast<Window::Holds>(*holds);  // in the order of Window::Holds
    }
    // The first frame at or after from, the frames at start + k * frame_ms.
    const std::int64_t start = sc.start.clock, step = sc.frameMs;
    const std::int64_t first =
        w.from <= start ? start : start + (w.from - start + step - 1) / step * step;
    if (first > w.until) {
        s.fail("until", "the window from " + formatClock(w.from) + " until " +
                            formatClock(w.until) + " holds no frame: they come every " +
                            std::to_string(step) + " ms from " + formatClock(start));
    }
    return w;
}

std::vector<Expectation> readExpectations(std::vector<TomlSection>& tables, const Scenario& sc) {
    const std::set<std::string> names = eventNames(sc);
    std::vector<Expectation> out;
    for (TomlSection& s : tables) {
        Expectation e;
        e.line = s.line();
        e.window = readWindow(s, sc);
        if (!e.window) e.when = readWhen(s, sc.start, false, windowInstead);
        const auto handle = [&](const char* key, Output output) {
            if (const auto v = readInt32(s, key, int32Min, int32Max)) {
                e.checks.push_back(Check{output, 0, *v});
            }
        };
        handle("brake", Output::Brake);
        handle("power", Output::Power);
        handle("reverser", Output::Reverser);
        // The speed, within a tolerance (by default half the log's last digit).
        const auto speed = s.number("speed", -1000.0, 1000.0);
        const auto tolerance = s.number("speed_tolerance", 0.0, 1000.0);
        if (speed) {
            e.checks.push_back(Check{Output::Speed, 0, 0, *speed, tolerance.value_or(0.05)});
        } else if (tolerance) {
            s.fail("speed_tolerance", "'speed_tolerance' in [[expect]] needs a 'speed' to check");
        }
        // Inside the host's arrays, which the cab may yet set (useCab).
        readSlots(s, "panel", Output::Panel, ats::loading::maxHostEntries, e.checks);
        readSlots(s, "sound", Output::Sound, ats::loading::maxHostEntries, e.checks);
        s.finish();
        // The table is whole: now what it refers to.
        if (e.when.kind == When::Kind::After && !names.count(e.when.after)) {
            s.fail("after", "'after' names \"" + e.when.after + "\", which is no action or beacon");
        }
        if (e.checks.empty()) {
            s.failHere(
                "[[expect]] checks nothing: give brake, power, reverser, speed, panel or sound");
        }
        out.push_back(e);
    }
    return out;
}

// The host's arrays, as large as this project's tools carry; unless the
// file says, the cab description gives them.
void readHost(std::optional<TomlSection>& table, Scenario& sc) {
    if (!table) return;
    TomlSection& s = *table;
    const auto entries = [&](const char* key) -> std::optional<int> {
        const auto v = s.integer(key, 1, ats::loading::maxHostEntries);
        if (!v) return std::nullopt;
        return static_cast<int>(*v);
    };
    sc.givenPanelEntries = entries("panel_entries");
    sc.givenSoundEntries = entries("sound_entries");
    s.finish();
}

// The plug-in's cab: inline as [cab], or a file that `cab` names, relative
// to the scenario's folder.
std::optional<CabDescription> readOwnCab(TomlSection& root, const std::string& path) {
    if (!root.has("cab")) return std::nullopt;
    const auto value = root.value("cab");
    if (value->isText()) {
        const std::string name = value->text();
        if (name.empty()) value->fail("'cab' must name a cab description file");
        const std::filesystem::path file = filePath(name);
        const std::filesystem::path full =
            file.is_absolute() ? file : filePath(path).parent_path() / file;
        return loadCab(utf8Path(full));
    }
    auto table = root.table("cab");
    return readCab(*table, path + " [cab]", utf8Path(filePath(path).parent_path()));
}

// The words of a record that [spec] or [state] sets: by byte offset, an
// integer as an int32 word, a float as a float32 word, and in [state] the
// name of a source of the run.
std::vector<RecordWord> readRecordWords(std::optional<TomlSection>& table, const char* record,
                                        std::size_t bytes, bool sources) {
    if (!table) return {};
    TomlSection& s = *table;
    std::string offsets;
    for (std::size_t at = 0; at < bytes; at += 4) {
        offsets += (at == 0 ? "" : at + 4 == bytes ? " or " : ", ") + std::to_string(at);
    }
    std::vector<RecordWord> words;
    for (const auto& [key, value] : s.entries("words")) {
        // Plain decimal: digits only, no sign, space or leading zero.
        const bool plain = !key.empty() && key.size() <= 4 &&
                           key.find_first_not_of("0123456789") == std::string::npos &&
                           (key.size() == 1 || key[0] != '0');
        const int offset = plain ? std::stoi(key) : -1;
        if (offset < 0 || offset % 4 != 0 || static_cast<std::size_t>(offset) >= bytes) {
            value.fail("'" + key + "' in 'words' in " + s.name() +
                       " is not the offset of a word of " + record + ": " + offsets);
        }
        RecordWord w;
        w.offset = offset;
        w.line = value.line();
        if (value.isInteger()) {
            w.bits = static_cast<std::uint32_t>(
                static_cast<std::int32_t>(value.integer(int32Min, int32Max)));
        } else if (value.isFloat()) {
            constexpr double top = std::numeric_limits<float>::max();
            w.bits = floatBits(value.number(-top, top));
        } else if (value.isText() && sources) {
            const std::string name = value.text();
            w.source = wordSource(name);
            if (!w.source) {
                value.fail(value.what() + " \"" + name + "\" is no source of the run: one of " +
                           wordSourceList());
            }
        } else {
            value.fail(value.what() + " must be " +
                       (sources
                            ? "an integer (an int32 word), a float (a float32 word) or one of " +
                                  wordSourceList()
                            : std::string("an integer (an int32 word) or a float (a float32 "
                                          "word), handed over once before the run")));
        }
        words.push_back(w);
    }
    s.finish();
    std::sort(words.begin(), words.end(),
              [](const RecordWord& a, const RecordWord& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < words.size(); ++i) {
        const RecordWord& before = words[i - 1];
        if (words[i].offset < before.offset + before.width()) {
            failInput(s.file(), words[i].line,
                      "word " + std::to_string(words[i].offset) + " in " + s.name() +
                          " is the second half of the position's double at " +
                          std::to_string(before.offset) +
                          "; give the position there alone, or as a float at another offset");
        }
    }
    return words;
}

End readEnd(std::optional<TomlSection>& table, const Scenario& sc) {
    if (!table) {
        failInput(sc.file, 0, "missing [end]: give a 'time', a 'position' or 'stopped = true'");
    }
    TomlSection& s = *table;
    End end;
    if (const auto time = readRunTime(s, "time", sc.start)) {
        if (*time < sc.start.clock) s.fail("time", "the run would end before it starts");
        end.whens.push_back(When::at(*time));
    }
    if (const auto position = s.number("position", -positionLimit, positionLimit)) {
        end.whens.push_back(When::atPosition(*position));
    }
    end.stopped = s.boolean("stopped").value_or(false);
    s.finish();
    if (end.whens.empty() && !end.stopped) {
        s.failHere("[end] needs a 'time', a 'position' or 'stopped = true'");
    }
    return end;
}

// plugin = "my_ats.dll": a path from the scenario file's folder, or a whole one.
std::string readPlugin(TomlSection& root, const std::string& file) {
    const auto value = root.value("plugin");
    if (!value) return "";
    if (!value->isText() || value->text().empty()) {
        value->fail(value->what() +
                    " must be the plug-in DLL's path as text, as in "
                    "plugin = \"my_ats.dll\"");
    }
    return utf8Path(filePath(file).parent_path() / filePath(value->text()));
}

}  // namespace

Scenario parseScenario(const std::string& text, const std::string& path, AskedKeys* asked) {
    const TomlDocument document(text, path);
    TomlSection root = document.root("the file", asked);
    Scenario sc;
    sc.file = path;
    sc.title = root.text("title").value_or(path);
    sc.frameMs = readInt32(root, "frame_ms", 1, 1000).value_or(sc.frameMs);
    sc.plugin = readPlugin(root, path);
    // The file's structure first: a table or key it does not know is told
    // before anything that may depend on it.
    sc.ownCab = readOwnCab(root, path);
    auto host = root.table("host");
    auto vehicle = root.table("vehicle");
    auto start = root.table("start");
    auto beacons = root.tables("beacon");
    auto actions = root.tables("action");
    auto expectations = root.tables("expect");
    auto end = root.table("end");
    auto spec = root.table("spec");
    auto state = root.table("state");
    root.finish();
    readHost(host, sc);
    sc.vehicle = readVehicle(vehicle, path);
    sc.start = readStart(start, sc.vehicle);
    sc.beacons = readBeacons(beacons);
    sc.actions = readActions(actions, sc);
    sc.expectations = readExpectations(expectations, sc);
    sc.end = readEnd(end, sc);
    sc.specWords = readRecordWords(spec, "VehicleSpec", sizeof(VehicleSpec), false);
    sc.stateWords = readRecordWords(state, "VehicleState", sizeof(VehicleState), true);
    // The cab the file carries; else the command's choice (useCab), and
    // until then our ATS's.
    if (sc.ownCab) {
        useCab(sc, *sc.ownCab);
    } else {
        sc.hostPanelEntries = sc.givenPanelEntries.value_or(sc.hostPanelEntries);
        sc.hostSoundEntries = sc.givenSoundEntries.value_or(sc.hostSoundEntries);
        checkEntries(sc, true);
    }
    return sc;
}

Scenario loadScenario(const std::string& path) {
    return parseScenario(readInputFile(path, maxScenarioBytes, "scenario file", "a scenario"),
                         path);
}

}  // namespace simhost
