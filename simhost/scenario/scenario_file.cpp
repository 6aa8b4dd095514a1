// The scenario schema: which tables and keys a scenario file has, and what
// each may hold; the reading checks them (through toml_reader), the writing
// gives each back in the form the reading takes.
#include "simhost/scenario/scenario_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "loading/host_arrays.h"
#include "simhost/cab/cab_file.h"
#include "simhost/scenario/action_kinds.h"
#include "simhost/text/format.h"
#include "simhost/text/toml_reader.h"
#include "simhost/text/toml_writer.h"
#include "simhost/text/utf8.h"

namespace simhost {

namespace {

constexpr std::int64_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr double positionLimit = 1e9;  // m

// The schema's names, each spelled here once: the reader asks for them and
// the writer writes them (a message may say them in its own words). The
// driver's steps are the action table's (action_kinds.h), the sources of
// [state] the record words' (record_words.h).
namespace field {
// The file's own.
constexpr const char* title = "title";
constexpr const char* frameMs = "frame_ms";
constexpr const char* plugin = "plugin";
constexpr const char* cab = "cab";
// Its tables.
constexpr const char* host = "host";
constexpr const char* vehicle = "vehicle";
constexpr const char* start = "start";
constexpr const char* beacon = "beacon";
constexpr const char* action = "action";
constexpr const char* expect = "expect";
constexpr const char* end = "end";
constexpr const char* spec = "spec";
constexpr const char* state = "state";
// [host]
constexpr const char* panelEntries = "panel_entries";
constexpr const char* soundEntries = "sound_entries";
// [vehicle]
constexpr const char* serviceNotches = "service_notches";
constexpr const char* atsNotch = "ats_notch";
constexpr const char* acceleration = "acceleration";
constexpr const char* deceleration = "deceleration";
constexpr const char* emergencyDeceleration = "emergency_deceleration";
constexpr const char* gradient = "gradient";
// [start], [end], and when an action or an expectation is due.
constexpr const char* time = "time";
constexpr const char* position = "position";
constexpr const char* speed = "speed";
constexpr const char* power = "power";
constexpr const char* brake = "brake";
constexpr const char* reverser = "reverser";
constexpr const char* doors = "doors";
constexpr const char* after = "after";
constexpr const char* speedReaches = "speed_reaches";
constexpr const char* stopped = "stopped";
// [[beacon]] and [[action]]
constexpr const char* type = "type";
constexpr const char* signal = "signal";
constexpr const char* optional = "optional";
constexpr const char* name = "name";
// [[expect]]
constexpr const char* from = "from";
constexpr const char* until = "until";
constexpr const char* holds = "holds";
constexpr const char* speedTolerance = "speed_tolerance";
constexpr const char* panel = "panel";
constexpr const char* sound = "sound";
// [spec] and [state]
constexpr const char* words = "words";
}  // namespace field

// The words of [start]'s doors, by Start::doorsClosed; of a window's holds,
// in the order of Window::Holds.
const std::vector<std::string> doorsWords = {"open", "closed"};
const std::vector<std::string> holdsWords = {"throughout", "sometime"};

// "H:MM:SS" or "HH:MM:SS", with an optional fraction of a second of one to
// three digits (".9", ".95", ".950"): digits only, minutes and seconds below
// 60. Nothing else is a clock time: none before 0, none from 100 hours on.
constexpr std::int64_t clockTextLimit = 100LL * 3600 * 1000;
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
// host's 32-bit minimum to max (clockValue writes one).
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

// A time as readTime reads it back: "HH:MM:SS", with ".mmm" when there are
// milliseconds, where clock text can hold it, else milliseconds.
std::string clockValue(std::int64_t ms) {
    if (ms < 0 || ms >= clockTextLimit) return std::to_string(ms);
    char text[24];
    const long long s = ms / 1000, fraction = ms % 1000;
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    std::string out = text;
    if (fraction != 0) {
        std::snprintf(text, sizeof text, ".%03lld", fraction);
        out += text;
    }
    return tomlText(out);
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
    When::Kind kind;
    bool inActions;  // an action may be due so, as an expectation may
    When (*read)(TomlSection& s, const Start& start);
    std::string (*write)(const When& when);  // the value, as read reads it back
};

const Trigger triggers[] = {
    {field::time, When::Kind::Time, true,
     [](TomlSection& s, const Start& start) {
         return When::at(*readRunTime(s, field::time, start));
     },
     [](const When& w) { return clockValue(w.time); }},
    {field::position, When::Kind::Position, true,
     [](TomlSection& s, const Start&) {
         return When::atPosition(*s.number(field::position, -positionLimit, positionLimit));
     },
     [](const When& w) { return tomlNumber(w.position); }},
    {field::after, When::Kind::After, false,
     [](TomlSection& s, const Start&) { return When::afterEvent(*s.text(field::after)); },
     [](const When& w) { return tomlText(w.after); }},
    {field::speedReaches, When::Kind::SpeedReaches, true,
     [](TomlSection& s, const Start&) {
         return When::speedReaches(*s.number(field::speedReaches, -1000.0, 1000.0));
     },
     [](const When& w) { return tomlNumber(w.speed); }},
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

// Each key is a check of its own: a mistake leaves its default, and what
// depends on it is not checked against that default.
Vehicle readVehicle(std::optional<TomlSection>& table, const std::string& file, Mistakes& m) {
    if (!table) failInput(file, 0, "missing [vehicle]");
    TomlSection& s = *table;
    Vehicle v;
    const bool notches = m.check([&] {
        v.serviceNotches = readInt32(s, field::serviceNotches, 1, 64).value_or(v.serviceNotches);
    });
    m.check([&] {
        if (!notches)
            s.value(field::atsNotch);  // checked once the notches are right
        else
            v.atsNotch = readInt32(s, field::atsNotch, 1, v.emergencyNotch()).value_or(v.atsNotch);
    });
    m.check([&] {
        v.acceleration = s.numbers(field::acceleration, 0.0, 100.0);
        if (v.acceleration.empty()) {
            s.failHere("[vehicle] needs 'acceleration', km/h/s for each power notch");
        }
    });
    m.check([&] {
        v.deceleration = s.numbers(field::deceleration, 0.0, 100.0);
        if (notches && static_cast<std::int32_t>(v.deceleration.size()) != v.serviceNotches) {
            s.failHere("[vehicle] 'deceleration' must give km/h/s for each of the " +
                       std::to_string(v.serviceNotches) + " service notches");
        }
    });
    m.check([&] {
        v.emergencyDeceleration =
            s.number(field::emergencyDeceleration, 0.0, 100.0).value_or(v.emergencyDeceleration);
    });
    m.check([&] { v.gradient = s.number(field::gradient, -100.0, 100.0).value_or(0.0); });
    m.check([&] { s.finish(); });
    return v;
}

// Each key a check of its own; without a right vehicle (vehicleKnown
// false), the handles are read and not held to its notches. Returns false
// when the clock, on which the run's times depend, had a mistake.
bool readStart(std::optional<TomlSection>& table, const Vehicle& vehicle, bool vehicleKnown,
               Start& start, Mistakes& m) {
    if (!table) return true;
    TomlSection& s = *table;
    const bool clock = m.check([&] { start.clock = readClock(s, field::time).value_or(0); });
    m.check([&] {
        start.position = s.number(field::position, -positionLimit, positionLimit).value_or(0.0);
    });
    m.check([&] { start.speed = s.number(field::speed, -1000.0, 1000.0).value_or(0.0); });
    const std::int64_t powerMax =
        vehicleKnown ? static_cast<std::int64_t>(vehicle.acceleration.size()) : int32Max;
    const std::int64_t brakeMax = vehicleKnown ? vehicle.emergencyNotch() : int32Max;
    m.check([&] { start.power = readInt32(s, field::power, 0, powerMax).value_or(0); });
    m.check([&] { start.brake = readInt32(s, field::brake, 0, brakeMax).value_or(0); });
    m.check([&] { start.reverser = readInt32(s, field::reverser, -1, 1).value_or(1); });
    m.check([&] {
        if (const auto doors = s.word(field::doors, doorsWords)) start.doorsClosed = *doors == 1;
    });
    m.check([&] { s.finish(); });
    return clock;
}

// Each beacon a check of its own; one with a mistake is left out. Returns
// false when one had a mistake.
bool readBeacons(std::vector<TomlSection>& tables, std::vector<Beacon>& beacons, Mistakes& m) {
    bool whole = true;
    for (TomlSection& s : tables)
        whole &= m.check([&] {
            Beacon b;
            b.line = s.line();
            const auto position = s.number(field::position, -positionLimit, positionLimit);
            if (!position) s.failHere("[[beacon]] needs a 'position' in metres");
            b.position = *position;
            const auto type = readInt32(s, field::type, int32Min, int32Max);
            if (!type) s.failHere("[[beacon]] needs a 'type'");
            b.type = *type;
            b.signal = readInt32(s, field::signal, int32Min, int32Max).value_or(0);
            b.optional = readInt32(s, field::optional, int32Min, int32Max).value_or(0);
            b.name = s.text(field::name).value_or("");
            s.finish();
            if (!beacons.empty() && b.position < beacons.back().position) {
                s.failHere("beacon at " + formatMetres(b.position) +
                           " comes before the one above it; list beacons by position");
            }
            beacons.push_back(b);
        });
    return whole;
}

// What the checks of the actions and the expectations may lean on: whether
// the vehicle, the start's clock and the list of beacons and actions were
// read without a mistake. What leans on a part with a mistake is not
// checked, so that one mistake is told once.
struct Known {
    bool vehicle = true;
    bool clock = true;
    bool events = true;
};

// Each action a check of its own; one with a mistake is left out. Returns
// false when one had a mistake.
bool readActions(std::vector<TomlSection>& tables, const Scenario& sc, const Known& known,
                 std::vector<Action>& actions, Mistakes& m) {
    std::optional<std::int64_t> lastTime;
    std::optional<double> lastPosition;
    bool whole = true;
    for (TomlSection& s : tables)
        whole &= m.check([&] {
            Action a;
            a.line = s.line();
            a.when = readWhen(s, sc.start, true);
            if (a.when.kind == When::Kind::Time) {
                if (known.clock && a.when.time < sc.start.clock) {
                    s.fail(field::time, "action before the start time");
                }
                if (lastTime && a.when.time < *lastTime) {
                    s.fail(field::time,
                           "action earlier than the timed action above it; list them in order");
                }
                lastTime = a.when.time;
            } else if (a.when.kind == When::Kind::Position) {
                if (lastPosition && a.when.position < *lastPosition) {
                    s.fail(field::position,
                           "action before the placed action above it; list them in order");
                }
                lastPosition = a.when.position;
            }
            a.name = s.text(field::name).value_or("");
            std::string keys;
            for (const ActionKind& kind : actionKinds()) {
                keys += (keys.empty() ? "" : ", ") + std::string(kind.key);
                std::optional<std::int32_t> value;
                if (!kind.words.empty()) {
                    value = s.word(kind.key, kind.words);
                } else if (known.vehicle) {
                    value = readInt32(s, kind.key, kind.min(sc.vehicle), kind.max(sc.vehicle));
                } else {
                    value = readInt32(s, kind.key, int32Min, int32Max);
                }
                if (value) a.steps.push_back(ActionStep{&kind, *value});
            }
            s.finish();
            if (a.steps.empty()) s.failHere("[[action]] does nothing: give " + keys);
            actions.push_back(a);
        });
    return whole;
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
std::set<std::string> eventNames(const Scenario& sc, Mistakes& m) {
    std::map<std::string, int> lines;
    auto add = [&](const std::string& name, int line) {
        if (name.empty()) return;
        const auto [it, fresh] = lines.emplace(name, line);
        if (!fresh) {
            m.check([&] {
                failInput(sc.file, line,
                          "the name \"" + name + "\" is given twice, first on line " +
                              std::to_string(it->second) +
                              "; each beacon and action needs its own");
            });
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
    const bool from = s.has(field::from), until = s.has(field::until);
    if (!from && !until) {
        if (s.has(field::holds)) {
            s.fail(field::holds, "'holds' in [[expect]] needs 'from' and 'until'");
        }
        return std::nullopt;
    }
    if (triggersGiven(s, false) != 0) {
        s.failHere(s.name() + " needs exactly one of " + triggerList(false) + windowInstead);
    }
    if (!from || !until) {
        s.fail(from ? field::from : field::until, std::string("[[expect]] with '") +
                                                      (from ? "from" : "until") + "' needs '" +
                                                      (from ? "until" : "from") + "' too");
    }
    Window w;
    w.from = *readRunTime(s, field::from, sc.start);
    w.until = *readRunTime(s, field::until, sc.start);
    if (w.until <= w.from) s.fail(field::until, "'until' in [[expect]] must come after 'from'");
    if (const auto holds = s.word(field::holds, holdsWords)) {
        w.holds = static_cast<Window::Holds>(*holds);  // in the order of Window::Holds
    }
    // The first frame at or after from, the frames at start + k * frame_ms.
    const std::int64_t start = sc.start.clock, step = sc.frameMs;
    const std::int64_t first =
        w.from <= start ? start : start + (w.from - start + step - 1) / step * step;
    if (first > w.until) {
        s.fail(field::until, "the window from " + formatClock(w.from) + " until " +
                                 formatClock(w.until) + " holds no frame: they come every " +
                                 std::to_string(step) + " ms from " + formatClock(start));
    }
    return w;
}

// Each expectation a check of its own; one with a mistake is left out.
std::vector<Expectation> readExpectations(std::vector<TomlSection>& tables, const Scenario& sc,
                                          const Known& known, Mistakes& m) {
    const std::set<std::string> names = eventNames(sc, m);
    std::vector<Expectation> out;
    for (TomlSection& s : tables)
        m.check([&] {
            Expectation e;
            e.line = s.line();
            e.window = readWindow(s, sc);
            if (!e.window) e.when = readWhen(s, sc.start, false, windowInstead);
            const auto handle = [&](const char* key, Output output) {
                if (const auto v = readInt32(s, key, int32Min, int32Max)) {
                    e.checks.push_back(Check{output, 0, *v});
                }
            };
            handle(field::brake, Output::Brake);
            handle(field::power, Output::Power);
            handle(field::reverser, Output::Reverser);
            // The speed, within a tolerance (by default half the log's last digit).
            const auto speed = s.number(field::speed, -1000.0, 1000.0);
            const auto tolerance = s.number(field::speedTolerance, 0.0, 1000.0);
            if (speed) {
                e.checks.push_back(Check{Output::Speed, 0, 0, *speed, tolerance.value_or(0.05)});
            } else if (tolerance) {
                s.fail(field::speedTolerance,
                       "'speed_tolerance' in [[expect]] needs a 'speed' to check");
            }
            // Inside the host's arrays, which the cab may yet set (useCab).
            readSlots(s, field::panel, Output::Panel, ats::loading::maxHostEntries, e.checks);
            readSlots(s, field::sound, Output::Sound, ats::loading::maxHostEntries, e.checks);
            s.finish();
            // The table is whole: now what it refers to.
            if (known.events && e.when.kind == When::Kind::After && !names.count(e.when.after)) {
                s.fail(field::after,
                       "'after' names \"" + e.when.after + "\", which is no action or beacon");
            }
            if (e.checks.empty()) {
                s.failHere(
                    "[[expect]] checks nothing: give brake, power, reverser, speed, panel or "
                    "sound");
            }
            out.push_back(e);
        });
    return out;
}

// The host's arrays, as large as this project's tools carry; unless the
// file says, the cab description gives them.
// Returns false when it had a mistake.
bool readHost(std::optional<TomlSection>& table, Scenario& sc, Mistakes& m) {
    if (!table) return true;
    TomlSection& s = *table;
    const auto entries = [&](const char* key, std::optional<int>& given) {
        return m.check([&] {
            if (const auto v = s.integer(key, 1, ats::loading::maxHostEntries)) {
                given = static_cast<int>(*v);
            }
        });
    };
    bool whole = entries(field::panelEntries, sc.givenPanelEntries);
    whole &= entries(field::soundEntries, sc.givenSoundEntries);
    return m.check([&] { s.finish(); }) && whole;
}

// The plug-in's cab: inline as [cab], or a file that `cab` names, relative
// to the scenario's folder.
std::optional<CabDescription> readOwnCab(TomlSection& root, const std::string& path) {
    if (!root.has(field::cab)) return std::nullopt;
    const auto value = root.value(field::cab);
    if (value->isText()) {
        const std::string name = value->text();
        if (name.empty()) value->fail("'cab' must name a cab description file");
        const std::filesystem::path file = filePath(name);
        const std::filesystem::path full =
            file.is_absolute() ? file : filePath(path).parent_path() / file;
        return loadCab(utf8Path(full));
    }
    auto table = root.table(field::cab);
    return readCab(*table, path + " [cab]", utf8Path(filePath(path).parent_path()));
}

// The words of a record that [spec] or [state] sets: by byte offset, an
// integer as an int32 word, a float as a float32 word, and in [state] the
// name of a source of the run.
std::vector<RecordWord> readRecordWords(std::optional<TomlSection>& table, const char* record,
                                        std::size_t bytes, bool sources, Mistakes& m) {
    if (!table) return {};
    TomlSection& s = *table;
    std::string offsets;
    for (std::size_t at = 0; at < bytes; at += 4) {
        offsets += (at == 0 ? "" : at + 4 == bytes ? " or " : ", ") + std::to_string(at);
    }
    std::vector<RecordWord> words;
    std::vector<std::pair<std::string, TomlValue>> entries;
    m.check([&] { entries = s.entries(field::words); });
    for (const auto& [key, value] : entries)
        m.check([&] {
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
                value.fail(
                    value.what() + " must be " +
                    (sources ? "an integer (an int32 word), a float (a float32 word) or one of " +
                                   wordSourceList()
                             : std::string("an integer (an int32 word) or a float (a float32 "
                                           "word), handed over once before the run")));
            }
            words.push_back(w);
        });
    m.check([&] { s.finish(); });
    std::sort(words.begin(), words.end(),
              [](const RecordWord& a, const RecordWord& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < words.size(); ++i) {
        const RecordWord& before = words[i - 1];
        if (words[i].offset < before.offset + before.width()) {
            m.check([&] {
                failInput(s.file(), words[i].line,
                          "word " + std::to_string(words[i].offset) + " in " + s.name() +
                              " is the second half of the position's double at " +
                              std::to_string(before.offset) +
                              "; give the position there alone, or as a float at another offset");
            });
        }
    }
    return words;
}

End readEnd(std::optional<TomlSection>& table, const Scenario& sc, const Known& known) {
    if (!table) {
        failInput(sc.file, 0, "missing [end]: give a 'time', a 'position' or 'stopped = true'");
    }
    TomlSection& s = *table;
    End end;
    if (const auto time = readRunTime(s, field::time, sc.start)) {
        if (known.clock && *time < sc.start.clock) {
            s.fail(field::time, "the run would end before it starts");
        }
        end.whens.push_back(When::at(*time));
    }
    if (const auto position = s.number(field::position, -positionLimit, positionLimit)) {
        end.whens.push_back(When::atPosition(*position));
    }
    end.stopped = s.boolean(field::stopped).value_or(false);
    s.finish();
    if (end.whens.empty() && !end.stopped) {
        s.failHere("[end] needs a 'time', a 'position' or 'stopped = true'");
    }
    return end;
}

// plugin = "my_ats.dll": a path from the scenario file's folder, or a whole one.
std::string readPlugin(TomlSection& root, const std::string& file) {
    const auto value = root.value(field::plugin);
    if (!value) return "";
    if (!value->isText() || value->text().empty()) {
        value->fail(value->what() +
                    " must be the plug-in DLL's path as text, as in "
                    "plugin = \"my_ats.dll\"");
    }
    return utf8Path(filePath(file).parent_path() / filePath(value->text()));
}

// The writing: each table as its reading above takes it back.

// What the schema has no form for.
[[noreturn]] void noForm(const std::string& what) {
    throw std::invalid_argument(what + ", which a scenario file has no form for");
}

// "[[action]] 3 ("reset")": a table of an array, for messages.
std::string nth(const char* table, std::size_t index, const std::string& name) {
    std::string out = "[[";
    out.append(table).append("]] ").append(std::to_string(index + 1));
    if (!name.empty()) out.append(" (").append(tomlText(name)).append(")");
    return out;
}

const Trigger& triggerFor(When::Kind kind) {
    for (const Trigger& t : triggers) {
        if (t.kind == kind) return t;
    }
    noForm("a when of kind " + std::to_string(static_cast<int>(kind)));
}

// A file's text, a key or a table at a time.
class FileText {
  public:
    void put(const char* key, const std::string& value) {
        text_.append(key).append(" = ").append(value).append("\n");
    }
    void put(const char* key, std::int64_t value) { put(key, std::to_string(value)); }
    void putFlag(const char* key, bool value) { put(key, value ? "true" : "false"); }
    // [name], or [[name]] for a table of an array of them.
    void table(const char* name, bool ofArray = false) {
        if (!text_.empty()) text_ += '\n';
        text_.append(ofArray ? "[[" : "[").append(name).append(ofArray ? "]]\n" : "]\n");
    }
    void append(const std::string& text) { text_ += text; }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// { 0 = 1, 3 = 0 }: entries by their keys, as given.
using Entries = std::vector<std::pair<std::string, std::string>>;
std::string inlineTable(const Entries& entries) {
    std::string out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out.append(i == 0 ? " " : ", ").append(entries[i].first).append(" = ");
        out.append(entries[i].second);
    }
    return out + " }";
}

std::string numberArray(const std::vector<double>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out.append(i == 0 ? "" : ", ").append(tomlNumber(values[i]));
    }
    return out + "]";
}

// A record word's value: the shorter of its int32 and its float32 reading,
// the integer on a tie and for an infinity or a NaN, which no float in the
// file gives. The float is its shortest text, which readRecordWords takes
// back through a double to the same bits wherever it is the shorter: of all
// 2^32 words, only the floats +-7.038531e-26 (0x15ae43fd, 0x95ae43fd) read
// back otherwise, and their integers are the shorter.
std::string wordValue(std::uint32_t bits) {
    const std::string integer = std::to_string(static_cast<std::int32_t>(bits));
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) return integer;
    char buf[32];
    const auto written = std::to_chars(buf, buf + sizeof buf, f);
    std::string real(buf, written.ptr);
    if (real.find_first_of(".e") == std::string::npos) real += ".0";
    return real.size() < integer.size() ? real : integer;
}

// A path as a scenario file says it on any system: '/' as its separator
// (which Windows reads too), not Windows' own '\\'.
std::string slashed(const std::filesystem::path& path) {
    std::string text = utf8Path(path);
    if (std::filesystem::path::preferred_separator == '\\')
        std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The plug-in for a file at `file`, which readPlugin takes from the file's
// folder, so that the file and the DLL travel together: inside that folder
// from it (the reader's join undone, its very text), else its way from that
// folder ("../dlls/my.dll"), whole only where there is none (another drive
// on Windows); with '/' as the separator.
std::string pluginValue(const std::string& plugin, const std::string& file) {
    namespace fs = std::filesystem;
    const fs::path folder = filePath(file).parent_path();
    std::string prefix = utf8Path(folder);
    // The separator that folder / text puts between them.
    if (folder.has_filename()) prefix += static_cast<char>(fs::path::preferred_separator);
    if (!folder.empty() && plugin.size() > prefix.size() &&
        plugin.compare(0, prefix.size(), prefix) == 0) {
        return slashed(filePath(plugin.substr(prefix.size())));
    }
    const fs::path whole = fs::absolute(filePath(plugin)).lexically_normal();
    const fs::path relative = whole.lexically_relative(
        (folder.empty() ? fs::current_path() : fs::absolute(folder)).lexically_normal());
    return slashed(relative.empty() ? whole : relative);
}

void writeVehicle(FileText& t, const Vehicle& v) {
    t.table(field::vehicle);
    t.put(field::serviceNotches, v.serviceNotches);
    t.put(field::atsNotch, v.atsNotch);
    t.put(field::acceleration, numberArray(v.acceleration));
    t.put(field::deceleration, numberArray(v.deceleration));
    t.put(field::emergencyDeceleration, tomlNumber(v.emergencyDeceleration));
    t.put(field::gradient, tomlNumber(v.gradient));
}

void writeStart(FileText& t, const Start& s) {
    t.table(field::start);
    t.put(field::time, clockValue(s.clock));
    t.put(field::position, tomlNumber(s.position));
    t.put(field::speed, tomlNumber(s.speed));
    t.put(field::power, s.power);
    t.put(field::brake, s.brake);
    t.put(field::reverser, s.reverser);
    t.put(field::doors, tomlText(doorsWords[s.doorsClosed ? 1 : 0]));
}

void writeHost(FileText& t, const Scenario& sc) {
    if (!sc.givenPanelEntries && !sc.givenSoundEntries) return;
    t.table(field::host);
    if (sc.givenPanelEntries) t.put(field::panelEntries, *sc.givenPanelEntries);
    if (sc.givenSoundEntries) t.put(field::soundEntries, *sc.givenSoundEntries);
}

void writeWords(FileText& t, const char* table, const std::vector<RecordWord>& words) {
    if (words.empty()) return;
    Entries entries;
    for (const RecordWord& w : words) {
        entries.emplace_back(std::to_string(w.offset),
                             w.source ? tomlText(w.source->name) : wordValue(w.bits));
    }
    t.table(table);
    t.put(field::words, inlineTable(entries));
}

void writeBeacons(FileText& t, const std::vector<Beacon>& beacons) {
    for (const Beacon& b : beacons) {
        t.table(field::beacon, true);
        t.put(field::position, tomlNumber(b.position));
        t.put(field::type, b.type);
        t.put(field::signal, b.signal);
        t.put(field::optional, b.optional);
        if (!b.name.empty()) t.put(field::name, tomlText(b.name));
    }
}

void writeActions(FileText& t, const std::vector<Action>& actions) {
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const Action& a = actions[i];
        const std::string which = nth(field::action, i, a.name);
        const Trigger& due = triggerFor(a.when.kind);
        if (!due.inActions) noForm(which + " is due by '" + due.key + "'");
        t.table(field::action, true);
        t.put(due.key, due.write(a.when));
        if (!a.name.empty()) t.put(field::name, tomlText(a.name));
        std::set<const ActionKind*> given;
        for (const ActionStep& step : a.steps) {
            if (!step.kind) noForm(which + " has a step of no kind");
            const ActionKind& kind = *step.kind;
            if (!given.insert(&kind).second) noForm(which + " has two '" + kind.key + "' steps");
            if (kind.words.empty()) {
                t.put(kind.key, step.value);
                continue;
            }
            if (step.value < 0 || static_cast<std::size_t>(step.value) >= kind.words.size()) {
                noForm(which + " has '" + kind.key + "' " + std::to_string(step.value) +
                       ", no word of it");
            }
            t.put(kind.key, tomlText(kind.words[static_cast<std::size_t>(step.value)]));
        }
    }
}

void writeEnd(FileText& t, const End& end) {
    t.table(field::end);
    // At a time, then at a position, as readEnd reads them, once each.
    for (const When::Kind kind : {When::Kind::Time, When::Kind::Position}) {
        const Trigger& due = triggerFor(kind);
        const auto count = std::count_if(end.whens.begin(), end.whens.end(),
                                         [&](const When& w) { return w.kind == kind; });
        if (count > 1) noForm("[end] due at two of '" + std::string(due.key) + "'");
        for (const When& w : end.whens) {
            if (w.kind == kind) t.put(due.key, due.write(w));
        }
    }
    for (const When& w : end.whens) {
        if (w.kind != When::Kind::Time && w.kind != When::Kind::Position) {
            noForm("[end] due by '" + std::string(triggerFor(w.kind).key) + "'");
        }
    }
    t.putFlag(field::stopped, end.stopped);
}

void writeExpectations(FileText& t, const std::vector<Expectation>& expectations) {
    // The checks of one output each, in the order readExpectations gives them.
    const struct {
        Output output;
        const char* key;
    } handles[] = {{Output::Brake, field::brake},
                   {Output::Power, field::power},
                   {Output::Reverser, field::reverser}};
    for (std::size_t i = 0; i < expectations.size(); ++i) {
        const Expectation& e = expectations[i];
        const std::string which = nth(field::expect, i, "");
        t.table(field::expect, true);
        if (e.window) {
            const auto holds = static_cast<std::size_t>(e.window->holds);
            if (holds >= holdsWords.size()) noForm(which + " holds in no known way");
            t.put(field::from, clockValue(e.window->from));
            t.put(field::until, clockValue(e.window->until));
            t.put(field::holds, tomlText(holdsWords[holds]));
        } else {
            const Trigger& due = triggerFor(e.when.kind);
            t.put(due.key, due.write(e.when));
        }
        const auto once = [&](Output output, const char* key) {
            const auto count = std::count_if(e.checks.begin(), e.checks.end(),
                                             [&](const Check& c) { return c.output == output; });
            if (count > 1) noForm(which + " checks '" + std::string(key) + "' twice");
        };
        for (const auto& h : handles) {
            once(h.output, h.key);
            for (const Check& c : e.checks) {
                if (c.output == h.output) t.put(h.key, c.value);
            }
        }
        once(Output::Speed, field::speed);
        for (const Check& c : e.checks) {
            if (c.output != Output::Speed) continue;
            t.put(field::speed, tomlNumber(c.speed));
            t.put(field::speedTolerance, tomlNumber(c.tolerance));
        }
        for (const Output array : {Output::Panel, Output::Sound}) {
            const bool panel = array == Output::Panel;
            const char* key = panel ? field::panel : field::sound;
            Entries entries;
            std::set<int> given;
            for (const Check& c : e.checks) {
                if (c.output != array) continue;
                if (!given.insert(c.index).second) {
                    noForm(which + " checks '" + key + "' entry " + std::to_string(c.index) +
                           " twice");
                }
                const std::string name = soundName(c.value);
                const bool named = !panel && soundByName(name).has_value();
                entries.emplace_back(std::to_string(c.index),
                                     named ? tomlText(name) : std::to_string(c.value));
            }
            if (!entries.empty()) t.put(key, inlineTable(entries));
        }
    }
}
}  // namespace

// The whole file is checked in one pass: each key, table and entry is a
// check of its own (Mistakes), and all their mistakes are thrown together.
// Only a syntax error stops the reading at once, since the TOML after it
// cannot be read.
Scenario parseScenario(const std::string& text, const std::string& path, AskedKeys* asked) {
    const TomlDocument document(text, path);
    TomlSection root = document.root("the file", asked);
    Mistakes m(path);
    Scenario sc;
    sc.file = path;
    sc.title = path;
    m.check([&] { sc.title = root.text(field::title).value_or(path); });
    m.check([&] { sc.frameMs = readInt32(root, field::frameMs, 1, 1000).value_or(sc.frameMs); });
    m.check([&] { sc.plugin = readPlugin(root, path); });
    // The file's structure first: a table or key it does not know is told
    // before anything that may depend on it.
    const bool cab = m.check([&] { sc.ownCab = readOwnCab(root, path); });
    // A table into `into`; false when the key is no table.
    const auto tableInto = [&](const char* key, std::optional<TomlSection>& into) {
        return m.check([&] {
            if (auto t = root.table(key)) into.emplace(std::move(*t));
        });
    };
    const auto table = [&](const char* key) {
        std::optional<TomlSection> t;
        tableInto(key, t);
        return t;
    };
    const auto tables = [&](const char* key) {
        std::vector<TomlSection> t;
        m.check([&] { t = root.tables(key); });
        return t;
    };
    auto host = table(field::host);
    Known known;
    // A [vehicle] or [end] of the wrong type is told once, not again as missing.
    std::optional<TomlSection> vehicle, end;
    known.vehicle = tableInto(field::vehicle, vehicle);
    auto start = table(field::start);
    auto beacons = tables(field::beacon);
    auto actions = tables(field::action);
    auto expectations = tables(field::expect);
    const bool endRead = tableInto(field::end, end);
    auto spec = table(field::spec);
    auto state = table(field::state);
    m.check([&] { root.finish(); });
    const bool hostKnown = readHost(host, sc, m);
    Mistakes vehicleMistakes;
    if (known.vehicle) {
        vehicleMistakes.check([&] { sc.vehicle = readVehicle(vehicle, path, vehicleMistakes); });
    }
    known.vehicle = known.vehicle && !vehicleMistakes.any();
    m.check([&] { vehicleMistakes.throwAny(); });
    known.clock = readStart(start, sc.vehicle, known.vehicle, sc.start, m);
    known.events = readBeacons(beacons, sc.beacons, m);
    known.events &= readActions(actions, sc, known, sc.actions, m);
    sc.expectations = readExpectations(expectations, sc, known, m);
    if (endRead) m.check([&] { sc.end = readEnd(end, sc, known); });
    sc.specWords = readRecordWords(spec, "VehicleSpec", sizeof(VehicleSpec), false, m);
    sc.stateWords = readRecordWords(state, "VehicleState", sizeof(VehicleState), true, m);
    // The cab the file carries; else the command's choice (useCab), and
    // until then our ATS's. The entries are held to arrays read right.
    if (sc.ownCab) {
        if (hostKnown) m.check([&] { useCab(sc, *sc.ownCab); });
    } else {
        sc.hostPanelEntries = sc.givenPanelEntries.value_or(sc.hostPanelEntries);
        sc.hostSoundEntries = sc.givenSoundEntries.value_or(sc.hostSoundEntries);
        if (cab && hostKnown) m.check([&] { checkEntries(sc, true); });
    }
    m.throwAny();
    return sc;
}

Scenario loadScenario(const std::string& path) {
    return parseScenario(readInputFile(path, maxScenarioBytes, "scenario file", "a scenario"),
                         path);
}

std::string writeScenario(const Scenario& sc) {
    FileText t;
    t.put(field::title, tomlText(sc.title));
    t.put(field::frameMs, sc.frameMs);
    if (!sc.plugin.empty()) t.put(field::plugin, tomlText(pluginValue(sc.plugin, sc.file)));
    writeHost(t, sc);
    writeVehicle(t, sc.vehicle);
    writeStart(t, sc.start);
    writeWords(t, field::spec, sc.specWords);
    writeWords(t, field::state, sc.stateWords);
    writeBeacons(t, sc.beacons);
    writeActions(t, sc.actions);
    writeEnd(t, sc.end);
    writeExpectations(t, sc.expectations);
    // Last: its entries' tables are under it. Its sound files are found
    // from the scenario's folder now: those from another folder are written
    // whole.
    if (sc.ownCab) {
        CabDescription cab = *sc.ownCab;
        const std::string folder = utf8Path(filePath(sc.file).parent_path());
        if (cab.folder != folder) {
            for (CabSlot& slot : cab.sound) {
                if (!slot.file.empty())
                    slot.file =
                        utf8Path(std::filesystem::absolute(filePath(soundFilePath(cab, slot))));
            }
            cab.folder = folder;
        }
        t.append("\n");
        t.append(writeCab(cab, field::cab));
    }
    return t.text();
}

}  // namespace simhost
