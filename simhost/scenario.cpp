/*
 * Turns the TOML text of a scenario into a Scenario, or throws a ScenarioError that names the file
 * and, where one is known, the line. Each table is wrapped in a Section, which checks types and
 * ranges as keys are read and remembers their names, so that a closing finish() can reject the
 * rest. The sections are read in a fixed order because later ones lean on earlier ones: the
 * vehicle's notch counts bound the handles, the start clock bounds actions and end, and
 * expectations refer to actions and beacons by name.
 */
#include "simhost/scenario.h"

#include <toml++/toml.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

namespace simhost {

namespace {

// Held as 64-bit values so that a TOML integer is compared before it is narrowed; the casts to
// int32 further down rely on that check having passed.
constexpr std::int64_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();

int lineOf(const toml::node& node) {
    return static_cast<int>(node.source().begin.line);
}

// Never returns, so code after a failed check may use the value without testing it again. A line
// of 0 means that no place in the file is known and leaves the number out of the message.
[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
    std::string where = file;
    if (line > 0) where += ":" + std::to_string(line);
    throw ScenarioError(where + ": " + what);
}

// One table of the file: typed reads with range checks, and afterwards an
// error for any key that nothing read.
class Section {
  public:
    // Keeps references to the table and the file name, so both must outlive the Section; the
    // section's name is its own copy.
    Section(const toml::table& table, std::string name, const std::string& file)
        : table_(table), name_(std::move(name)), file_(file) {}

    int line() const { return lineOf(table_); }
    const std::string& file() const { return file_; }
    bool has(const char* key) const { return table_.contains(key); }

    // Points at the key's own line when the key is present, otherwise at the table's line. The
    // call is qualified because this member hides the free function of the same name.
    [[noreturn]] void fail(const char* key, const std::string& what) const {
        const toml::node* node = table_.get(key);
        simhost::fail(file_, node ? lineOf(*node) : line(), what);
    }

    // A missing key gives nullopt and leaves the default to the caller; a key that is present
    // gives a value within min and max, both included, or throws.
    std::optional<std::int64_t> integer(const char* key, std::int64_t min, std::int64_t max) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        const auto value = node->value<std::int64_t>();
        // value() may convert, for instance a whole float such as 3.0, so the node's own type is
        // tested as well.
        if (!node->is_integer() || !value) fail(key, where(key) + " must be an integer");
        if (*value < min || *value > max) {
            fail(key, where(key) + " is " + std::to_string(*value) + ", must be from " +
                          std::to_string(min) + " to " + std::to_string(max));
        }
        return value;
    }

    std::optional<double> number(const char* key, double min, double max) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        // Integers pass too, so a speed may be written as 5 or 5.0.
        if (!node->is_number()) fail(key, where(key) + " must be a number");
        const double value = *node->value<double>();
        // TOML can spell inf and nan. A nan would slip through both comparisons, hence the
        // separate test for a finite value.
        if (!std::isfinite(value) || value < min || value > max) {
            std::ostringstream out;
            out << where(key) << " is " << value << ", must be from " << min << " to " << max;
            fail(key, out.str());
        }
        return value;
    }

    std::optional<std::string> text(const char* key) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        if (!node->is_string()) fail(key, where(key) + " must be a string");
        return *node->value<std::string>();
    }

    std::optional<bool> boolean(const char* key) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        if (!node->is_boolean()) fail(key, where(key) + " must be true or false");
        return *node->value<bool>();
    }

    // A clock: integer milliseconds, or "HH:MM:SS" with optional ".mmm".
    std::optional<std::int32_t> clock(const char* key) {
        // Looks without marking the key as used; the string branch marks it through take(), the
        // integer path through integer().
        const toml::node* node = table_.get(key);
        if (node && node->is_string()) {
            take(key);
            const std::string s = *node->value<std::string>();
            unsigned h = 0, m = 0, sec = 0, ms = 0;
            char tail = 0;
            // The trailing %c catches text left over after the milliseconds: it would make n 5,
            // which neither accepted form allows.
            int n = std::sscanf(s.c_str(), "%2u:%2u:%2u.%3u%c", &h, &m, &sec, &ms, &tail);
            // The length is checked along with the count because %3u also takes fewer digits:
            // "08:30:15.5" would otherwise read as 5 ms instead of half a second.
            const bool withMs = n == 4 && s.size() == 12;
            const bool plain = n == 3 && s.size() == 8;
            if ((!withMs && !plain) || m > 59 || sec > 59) {
                fail(key, where(key) + " \"" + s + "\" is not a clock time HH:MM:SS[.mmm]");
            }
            // "08:30:15.250" gives ((8 * 60 + 30) * 60 + 15) * 1000 + 250 = 30615250. Hours are
            // not held to 23; even "99:59:59.999", 359999999 ms, fits in 32 bits.
            return static_cast<std::int32_t>(((h * 60 + m) * 60 + sec) * 1000 + ms);
        }
        if (node && !node->is_integer()) {
            fail(key, where(key) + " must be a clock time \"HH:MM:SS\" or milliseconds");
        }
        const auto value = integer(key, int32Min, int32Max);
        if (!value) return std::nullopt;
        return static_cast<std::int32_t>(*value);
    }

    // A missing key and an empty array both give an empty vector, so a caller that needs entries
    // must check the size itself.
    std::vector<double> numbers(const char* key, double min, double max) {
        const toml::node* node = take(key);
        if (!node) return {};
        const toml::array* array = node->as_array();
        if (!array) fail(key, where(key) + " must be an array of numbers");
        std::vector<double> values;
        for (const toml::node& item : *array) {
            if (!item.is_number()) fail(key, where(key) + " must hold numbers only");
            const double value = *item.value<double>();
            if (!std::isfinite(value) || value < min || value > max) {
                std::ostringstream out;
                out << where(key) << " holds " << value << ", each must be from " << min << " to "
                    << max;
                fail(key, out.str());
            }
            values.push_back(value);
        }
        return values;
    }

    // The pointer leads into the parsed tree and lives as long as it does. Using the key here
    // covers the subtable as a whole; finish() does not look at the keys inside it, so the reader
    // of the subtable must check those.
    const toml::table* subtable(const char* key) {
        const toml::node* node = take(key);
        if (!node) return nullptr;
        if (!node->is_table()) fail(key, where(key) + " must be a table such as { 3 = 1 }");
        return node->as_table();
    }

    // Call it after the last read of the section: a key not yet asked for by then counts as
    // unknown. This is what turns a misspelt optional key into an error instead of a silent
    // default.
    void finish() const {
        for (const auto& [key, node] : table_) {
            if (!used_.count(std::string(key.str()))) {
                simhost::fail(file_, lineOf(node),
                              "unknown key '" + std::string(key.str()) + "' in " + name_);
            }
        }
    }

    // For keys that are read by other means than this Section, so that finish() accepts them.
    void allow(const char* key) { used_.insert(key); }

    std::string where(const char* key) const { return "'" + std::string(key) + "' in " + name_; }

  private:
    // The typed reads go through here, so asking for a key is enough to make it known, whether or
    // not the table has it.
    const toml::node* take(const char* key) {
        used_.insert(key);
        return table_.get(key);
    }

    const toml::table& table_;
    std::string name_;
    const std::string& file_;
    std::set<std::string> used_;
};

// Takes an int32 or one of the words below, which stand for fixed numbers: "loop" gives the same
// check as 0. Returns nullopt for anything else and leaves the message to the caller, which knows
// the slot.
std::optional<std::int32_t> soundValue(const toml::node& node) {
    if (node.is_integer()) {
        const std::int64_t v = *node.value<std::int64_t>();
        if (v < int32Min || v > int32Max) return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    static const std::map<std::string, std::int32_t> names = {
        {"stop", -10000}, {"loop", 0}, {"quiet", -1200}, {"once", 1}, {"continue", 2}};
    if (node.is_string()) {
        const auto it = names.find(*node.value<std::string>());
        if (it != names.end()) return it->second;
    }
    return std::nullopt;
}

// Appends one check for each entry of a table such as { 3 = 1 }, which expects the value 1 in slot
// 3. A missing table adds nothing.
void readSlots(Section& section, const char* key, Output output, int slots,
               std::vector<Check>& checks) {
    const toml::table* table = section.subtable(key);
    if (!table) return;
    for (const auto& [slotKey, node] : *table) {
        const std::string k(slotKey.str());
        char* end = nullptr;
        const long slot = std::strtol(k.c_str(), &end, 10);
        // TOML keys are text, so the slot number is parsed here. With "3x" the parse stops at the
        // x and the key is refused; a number too large for long comes back as the largest long and
        // fails the upper bound.
        if (k.empty() || *end != '\0' || slot < 0 || slot >= slots) {
            fail(section.file(), lineOf(node),
                 "'" + k + "' in " + section.where(key) + " is not a slot from 0 to " +
                     std::to_string(slots - 1));
        }
        std::optional<std::int32_t> value;
        if (output == Output::Sound) {
            value = soundValue(node);
            if (!value) {
                fail(section.file(), lineOf(node),
                     "sound slot " + k +
                         " must be an integer or one of stop, loop, quiet, once, continue");
            }
        } else {
            const auto v = node.value<std::int64_t>();
            // The type test must come first: for a node that holds no integer, v may be empty and
            // must not be dereferenced.
            if (!node.is_integer() || *v < int32Min || *v > int32Max) {
                fail(section.file(), lineOf(node), "panel slot " + k + " must be an int32 value");
            }
            value = static_cast<std::int32_t>(*v);
        }
        checks.push_back(Check{output, static_cast<int>(slot), *value});
    }
}

// Arrays of tables, such as [[beacon]]; a missing key gives none.
std::vector<const toml::table*> tables(const toml::table& root, const char* key,
                                       const std::string& file) {
    // The pointers collected here lead into root, which must stay alive while they are used.
    std::vector<const toml::table*> out;
    const toml::node* node = root.get(key);
    if (!node) return out;
    const toml::array* array = node->as_array();
    if (!array || !array->is_array_of_tables()) {
        fail(file, lineOf(*node), "'" + std::string(key) + "' must be written as [[" + key + "]]");
    }
    for (const toml::node& item : *array) out.push_back(item.as_table());
    return out;
}

// The number of service notches is read first because it bounds 'ats_notch' and fixes the length
// of 'deceleration'. The notch after the last service notch is the emergency brake: with 8 service
// notches, 'ats_notch' may be 1 to 9, and 9 is emergency.
Vehicle readVehicle(const toml::table& root, const std::string& file) {
    const toml::table* table = root["vehicle"].as_table();
    if (!table) fail(file, 0, "missing [vehicle]");
    Section s(*table, "[vehicle]", file);
    Vehicle v;
    v.serviceNotches =
        static_cast<std::int32_t>(s.integer("service_notches", 1, 64).value_or(v.serviceNotches));
    v.atsNotch = static_cast<std::int32_t>(
        s.integer("ats_notch", 1, v.serviceNotches + 1).value_or(v.atsNotch));
    v.acceleration = s.numbers("acceleration", 0.0, 100.0);
    // The length of this list is the number of power notches, which bounds 'power' in the start
    // and the actions. Train::drive() indexes it with the last notch at most, so an empty list
    // would leave it no valid index.
    if (v.acceleration.empty()) {
        fail(file, s.line(), "[vehicle] needs 'acceleration', km/h/s for each power notch");
    }
    v.deceleration = s.numbers("deceleration", 0.0, 100.0);
    // Train::braking() takes entry brake - 1 for a service notch, so a shorter list would be read
    // past its end. A missing key gives size 0 and is refused here too.
    if (static_cast<std::int32_t>(v.deceleration.size()) != v.serviceNotches) {
        fail(file, s.line(),
             "[vehicle] 'deceleration' must give km/h/s for each of the " +
                 std::to_string(v.serviceNotches) + " service notches");
    }
    v.emergencyDeceleration =
        s.number("emergency_deceleration", 0.0, 100.0).value_or(v.emergencyDeceleration);
    v.gradient = s.number("gradient", -100.0, 100.0).value_or(0.0);
    s.finish();
    return v;
}

// The table may be left out, which gives a default Start. The vehicle must have been read already,
// as its notches bound the handles.
Start readStart(const toml::table& root, const Vehicle& vehicle, const std::string& file) {
    Start start;
    const toml::table* table = root["start"].as_table();
    if (!table) return start;
    Section s(*table, "[start]", file);
    start.clock = s.clock("time").value_or(0);
    start.position = s.number("position", -1e9, 1e9).value_or(0.0);
    start.speed = s.number("speed", -1000.0, 1000.0).value_or(0.0);
    start.power = static_cast<std::int32_t>(
        s.integer("power", 0, static_cast<std::int64_t>(vehicle.acceleration.size())).value_or(0));
    start.brake =
        static_cast<std::int32_t>(s.integer("brake", 0, vehicle.serviceNotches + 1).value_or(0));
    start.reverser = static_cast<std::int32_t>(s.integer("reverser", -1, 1).value_or(1));
    if (const auto doors = s.text("doors")) {
        if (*doors != "open" && *doors != "closed")
            s.fail("doors", "'doors' must be \"open\" or \"closed\"");
        // The start describes a state, "closed", while an action gives a command, "close"; the two
        // words are not interchangeable.
        start.doorsClosed = *doors == "closed";
    }
    s.finish();
    return start;
}

std::vector<Beacon> readBeacons(const toml::table& root, const std::string& file) {
    std::vector<Beacon> beacons;
    for (const toml::table* table : tables(root, "beacon", file)) {
        Section s(*table, "[[beacon]]", file);
        Beacon b;
        b.line = s.line();
        const auto position = s.number("position", -1e9, 1e9);
        if (!position) fail(file, b.line, "[[beacon]] needs a 'position' in metres");
        b.position = *position;
        const auto type = s.integer("type", int32Min, int32Max);
        if (!type) fail(file, b.line, "[[beacon]] needs a 'type'");
        b.type = static_cast<std::int32_t>(*type);
        b.signal = static_cast<std::int32_t>(s.integer("signal", int32Min, int32Max).value_or(0));
        b.optional =
            static_cast<std::int32_t>(s.integer("optional", int32Min, int32Max).value_or(0));
        b.name = s.text("name").value_or("");
        s.finish();
        // Equal positions are allowed and keep the order of the file: 150 after 150 passes, 120
        // after 150 is refused.
        if (!beacons.empty() && b.position < beacons.back().position) {
            fail(file, b.line,
                 "beacon at " + std::to_string(b.position) +
                     " m comes before the one above it; list beacons by position");
        }
        beacons.push_back(b);
    }
    return beacons;
}

// Needs the vehicle and the start of sc filled in: they bound the handles and the earliest time.
std::vector<Action> readActions(const toml::table& root, const Scenario& sc,
                                const std::string& file) {
    std::vector<Action> actions;
    // Timed and placed actions are ordered separately, since it is not known beforehand when the
    // train reaches a position. The two kinds may be mixed freely in the file.
    std::optional<std::int32_t> lastTime;
    std::optional<double> lastPosition;
    const std::int64_t emergency = sc.vehicle.serviceNotches + 1;
    for (const toml::table* table : tables(root, "action", file)) {
        Section s(*table, "[[action]]", file);
        Action a;
        a.line = s.line();
        const bool byTime = s.has("time");
        const bool byPosition = s.has("position");
        // Equal flags mean that both keys are given or neither is; both cases are refused.
        if (byTime == byPosition) {
            fail(file, a.line, "[[action]] needs exactly one of 'time' or 'position'");
        }
        if (byTime) {
            a.trigger = Trigger::Time;
            // has() has shown that the key is there, so clock() either returns a value or throws,
            // and the dereference holds.
            a.time = *s.clock("time");
            if (a.time < sc.start.clock) s.fail("time", "action before the start time");
            if (lastTime && a.time < *lastTime) {
                s.fail("time", "action earlier than the timed action above it; list them in order");
            }
            lastTime = a.time;
        } else {
            a.trigger = Trigger::Position;
            a.position = *s.number("position", -1e9, 1e9);
            if (lastPosition && a.position < *lastPosition) {
                s.fail("position", "action before the placed action above it; list them in order");
            }
            lastPosition = a.position;
        }
        a.name = s.text("name").value_or("");
        // Keeps a missing key apart from a given 0, so that "leave the handle alone" and "move it
        // to 0" remain different actions. The bounds passed in lie within int32, so the cast loses
        // nothing.
        auto int32 = [&](const char* key, std::int64_t min, std::int64_t max) {
            const auto v = s.integer(key, min, max);
            return v ? std::optional<std::int32_t>(static_cast<std::int32_t>(*v)) : std::nullopt;
        };
        a.power = int32("power", 0, static_cast<std::int64_t>(sc.vehicle.acceleration.size()));
        a.brake = int32("brake", 0, emergency);
        a.reverser = int32("reverser", -1, 1);
        a.keyDown = int32("key_down", 0, 15);
        a.keyUp = int32("key_up", 0, 15);
        a.key = int32("key", 0, 15);
        a.horn = int32("horn", 0, 2);
        if (const auto doors = s.text("doors")) {
            if (*doors != "open" && *doors != "close")
                s.fail("doors", "'doors' must be \"open\" or \"close\"");
            a.doorsOpen = *doors == "open";
        }
        s.finish();
        // Tests whether the keys were given, not their values: power = 0 is an action, a name
        // alone is not. It runs after finish(), so a misspelt key is reported as unknown rather
        // than as an action that does nothing.
        if (!a.power && !a.brake && !a.reverser && !a.keyDown && !a.keyUp && !a.key &&
            !a.doorsOpen && !a.horn) {
            fail(file, a.line,
                 "[[action]] does nothing: give power, brake, reverser, key, key_down, key_up, "
                 "doors or horn");
        }
        actions.push_back(a);
    }
    return actions;
}

// Needs the actions and beacons of sc, because 'after' must name one of them. Both kinds share one
// set, where a name given twice appears once, so this checks that the name exists, not that it is
// unique.
std::vector<Expectation> readExpectations(const toml::table& root, const Scenario& sc,
                                          const std::string& file) {
    std::set<std::string> names;
    for (const Action& a : sc.actions) names.insert(a.name);
    for (const Beacon& b : sc.beacons) names.insert(b.name);
    names.erase("");
    std::vector<Expectation> out;
    for (const toml::table* table : tables(root, "expect", file)) {
        Section s(*table, "[[expect]]", file);
        Expectation e;
        e.line = s.line();
        // Each flag adds 0 or 1, so the sum is 1 exactly when one trigger is given.
        const int whens = s.has("time") + s.has("position") + s.has("after");
        if (whens != 1)
            fail(file, e.line, "[[expect]] needs exactly one of 'time', 'position' or 'after'");
        if (s.has("time")) {
            e.when = Expectation::When::Time;
            e.time = *s.clock("time");
        } else if (s.has("position")) {
            e.when = Expectation::When::Position;
            e.position = *s.number("position", -1e9, 1e9);
        } else {
            e.when = Expectation::When::After;
            e.after = *s.text("after");
            if (!names.count(e.after)) {
                s.fail("after", "'after' names \"" + e.after + "\", which is no action or beacon");
            }
        }
        // The handles have no slots, so their checks carry slot 0. Any int32 is accepted, without
        // regard to the vehicle's notches, unlike the handles of an action.
        const auto handle = [&](const char* key, Output output) {
            if (const auto v = s.integer(key, int32Min, int32Max)) {
                e.checks.push_back(Check{output, 0, static_cast<std::int32_t>(*v)});
            }
        };
        handle("brake", Output::Brake);
        handle("power", Output::Power);
        handle("reverser", Output::Reverser);
        readSlots(s, "panel", Output::Panel, panelSlots, e.checks);
        readSlots(s, "sound", Output::Sound, soundSlots, e.checks);
        s.finish();
        if (e.checks.empty()) {
            fail(file, e.line,
                 "[[expect]] checks nothing: give brake, power, reverser, panel or sound");
        }
        out.push_back(e);
    }
    return out;
}

// The conditions may be combined, but at least one is needed; stopped = false by itself does not
// count. An end time equal to the start clock is accepted.
End readEnd(const toml::table& root, const Scenario& sc, const std::string& file) {
    const toml::table* table = root["end"].as_table();
    if (!table) fail(file, 0, "missing [end]: give a 'time', a 'position' or 'stopped = true'");
    Section s(*table, "[end]", file);
    End end;
    end.time = s.clock("time");
    end.position = s.number("position", -1e9, 1e9);
    end.stopped = s.boolean("stopped").value_or(false);
    if (end.time && *end.time < sc.start.clock)
        s.fail("time", "the run would end before it starts");
    s.finish();
    if (!end.time && !end.position && !end.stopped) {
        fail(file, s.line(), "[end] needs a 'time', a 'position' or 'stopped = true'");
    }
    return end;
}

}  // namespace

// Throws ScenarioError for syntax errors as well as for wrong content, so callers have one type to
// catch. The parsed tree is local; the Scenario keeps copies of what was read from it.
Scenario parseScenario(const std::string& text, const std::string& path) {
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        fail(path, static_cast<int>(e.source().begin.line), std::string(e.description()));
    }
    Scenario sc;
    sc.file = path;
    Section top(root, "the file", path);
    sc.title = top.text("title").value_or(path);
    sc.frameMs = static_cast<std::int32_t>(top.integer("frame_ms", 1, 1000).value_or(16));
    // These are read straight from root by the functions below, so the top section would otherwise
    // report them as unknown.
    for (const char* key : {"vehicle", "start", "beacon", "action", "expect", "end"})
        top.allow(key);
    // Keep this order: each reader after the vehicle that takes sc or the vehicle uses the parts
    // filled in above it.
    sc.vehicle = readVehicle(root, path);
    sc.start = readStart(root, sc.vehicle, path);
    sc.beacons = readBeacons(root, path);
    sc.actions = readActions(root, sc, path);
    sc.expectations = readExpectations(root, sc, path);
    sc.end = readEnd(root, sc, path);
    top.finish();
    return sc;
}

Scenario loadScenario(const std::string& path) {
    // Binary mode hands the parser the bytes as they stand, without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, 0, "cannot open the scenario file");
    std::ostringstream text;
    text << in.rdbuf();
    return parseScenario(text.str(), path);
}

// Writes a clock as [-]HH:MM:SS.mmm: 30615250 gives "08:30:15.250" and -1500 gives
// "-00:00:01.500". Hours are not wrapped at 24 and may take three digits, a form that
// Section::clock() does not read back.
std::string formatClock(std::int32_t ms) {
    const bool negative = ms < 0;
    // Widened before the sign is turned, because the lowest int32 has no positive counterpart in
    // 32 bits. That value gives the longest text, "-596:31:23.648", which fits the buffer.
    std::int64_t v = ms;
    if (negative) v = -v;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%02lld:%02lld:%02lld.%03lld", negative ? "-" : "",
                  static_cast<long long>(v / 3600000), static_cast<long long>(v / 60000 % 60),
                  static_cast<long long>(v / 1000 % 60), static_cast<long long>(v % 1000));
    return buf;
}

}  // namespace simhost
