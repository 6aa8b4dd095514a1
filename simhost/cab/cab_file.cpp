// The schema of a cab description file, and its writing.
#include "simhost/cab/cab_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "loading/host_arrays.h"
#include "simhost/text/format.h"
#include "simhost/text/toml_writer.h"
#include "simhost/text/utf8.h"

namespace simhost {

namespace {

// The bounds are held as 64-bit numbers, so that a value can be compared with them before it is
// narrowed to 32 bits.
constexpr std::int64_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t maxName = 200;  // characters of a name, a column, a word

// "1" or "-1200": plain decimal, no sign but a leading '-', no leading zero.
std::optional<std::int32_t> plainInteger(const std::string& text) {
    // The comparison is 1 for a leading '-' and 0 otherwise, so digits counts what follows the
    // sign: 4 for "-1200", and 0 for both "" and "-", which the next line turns away.
    const std::size_t digits = text.size() - (text.rfind('-', 0) == 0);
    // Ten digits are enough for 2147483647 and -2147483648. The limit also keeps std::stoll below
    // from throwing out_of_range, since ten digits fit a long long.
    if (digits == 0 || digits > 10) return std::nullopt;
    const std::string body = text.substr(text.size() - digits);
    // A second sign fails here: "--5" has the body "-5", whose '-' is no digit. Spaces and a
    // leading '+', which std::stoll alone would accept, fail in the same way.
    if (body.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    if (body.size() > 1 && body[0] == '0') return std::nullopt;
    const long long value = std::stoll(text);
    // A ten-digit text can still be too large: "3000000000" passes every test above and is turned
    // away only here, before the cast.
    if (value < int32Min || value > int32Max) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Reads a text key that may be left out. An absent optional key gives an empty string, while a key
// that is present but empty is a mistake, so callers can take an empty result to mean "not given"
// and put their default in its place.
std::string checkedText(TomlSection& s, const char* key, bool required) {
    const auto v = s.value(key);
    if (!v) {
        if (required) s.failHere(s.name() + " needs a '" + key + "'");
        return {};
    }
    std::string text = v->text();
    if (text.empty() || text.size() > maxName) {
        v->fail(v->what() + " must be from 1 to " + std::to_string(maxName) + " characters");
    }
    return text;
}

// A CSV column: letters, digits and '_' only, so that every CSV reader
// takes the header as it is. The name's ASCII letters, lower-cased, and
// digits, each run of anything else one '_' between them and none at either
// end; empty for a name with no ASCII letter or digit.
std::string columnFrom(const std::string& name) {
    // Worked through: "ATS-P: Brake (1)" gives "ats_p_brake_1". The '-' gives one '_', the ':' and
    // the space after it share another, and the '_' that the closing bracket leaves is taken off
    // at the end. The letters are tested by range and not with isalnum, so neither the locale nor
    // the bytes of a non-ASCII character play a part.
    std::string column;
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool upper = c >= 'A' && c <= 'Z';
        if (alnum || upper) {
            column += upper ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (!column.empty() && column.back() != '_') {
            column += '_';
        }
    }
    while (!column.empty() && column.back() == '_') column.pop_back();
    // A result put through this function again comes out unchanged. readSlots() relies on that to
    // test a column that the file gives.
    return column;
}

// Each word a check of its own.
void readWords(TomlSection& s, CabSlot& slot, Mistakes& m) {
    for (const auto& [key, value] : s.entries("words"))
        m.check([&] {
            // The key is the value that the words stand for. A number works for each kind of slot;
            // a name such as those in soundNameList() is tried only for a sound, and only after
            // the text has failed as a number.
            std::optional<std::int32_t> command = plainInteger(key);
            if (!command && slot.kind == SlotKind::Sound) command = soundByName(key);
            if (!command) {
                value.fail(value.what() + ": '" + key + "' is not " +
                           (slot.kind == SlotKind::Sound ? "an integer or one of " + soundNameList()
                                                         : std::string("an integer value")));
            }
            const std::string words = value.text();
            if (words.empty() || words.size() > maxName) {
                value.fail(value.what() + " must be from 1 to " + std::to_string(maxName) +
                           " characters");
            }
            // Stored under the number and not under the key's text, so a sound command written by
            // name and one written by number end up in the same map, and writeSlots() writes both
            // as numbers.
            slot.words[*command] = words;
        });
}

// The panel's kinds, by the names kindName() gives them, in the order of
// SlotKind, whose one sound kind comes last; and the same in a sentence.
const std::vector<std::string>& panelKindNames() {
    // Built on the first call and kept. The position of a name in this list is the value of its
    // SlotKind, and readSlots() casts the position straight back to the enum. The loop therefore
    // needs the panel's kinds to run from 0 without a gap, with Sound after them.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (int k = 0; k < static_cast<int>(SlotKind::Sound); ++k)
            all.emplace_back(kindName(static_cast<SlotKind>(k)));
        return all;
    }();
    return names;
}
std::string panelKindList() {
    const std::vector<std::string>& names = panelKindNames();
    std::string text;
    // The separator is chosen by position: none before the first name, " or " before the last, ",
    // " before the others. Three names a, b and c read "a, b or c".
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

// Each entry a check of its own; one with a mistake is left out. With
// `entries` 0 (the array's size had a mistake), the indices are not held to
// a size.
std::vector<CabSlot> readSlots(TomlSection& root, const char* key, bool panel, int entries,
                               Mistakes& m) {
    std::vector<CabSlot> slots;
    std::vector<std::pair<std::string, TomlSection>> sections;
    // The sections are moved out to a variable of their own, so that when the table itself is a
    // mistake the loop below simply has nothing to go through.
    m.check([&] { sections = root.sections(key); });
    for (auto& [indexKey, s] : sections) {
        // Collected apart from m, so that the end of the loop can tell whether this one entry had
        // a mistake, whatever the entries before it had.
        Mistakes e;  // this entry's
        CabSlot slot;
        e.check([&] {
            const std::optional<std::int32_t> index = plainInteger(indexKey);
            if (!index || *index < 0 || (entries > 0 && *index >= entries)) {
                s.failHere(s.name() + ": '" + indexKey + "' is not an entry of the " + key +
                           " array, from 0 to " + std::to_string(entries - 1) + " (" + key +
                           "_entries = " + std::to_string(entries) + ")");
            }
            slot.index = *index;
        });
        e.check([&] { slot.name = checkedText(s, "name", true); });
        // Which keys the entry may have follow from its kind: without one,
        // the rest is not read.
        const bool kindKnown = e.check([&] {
            if (panel) {
                // word() gives the position of the file's word in the list it was handed. The line
                // after it has to leave by exception when there is none, because the cast below
                // dereferences kind without a test of its own.
                const auto kind = s.word("kind", panelKindNames());
                if (!kind) s.failHere(s.name() + " needs a 'kind': " + panelKindList());
                slot.kind = static_cast<SlotKind>(*kind);  // in the order of SlotKind
            } else {
                // A sound entry may leave its kind out. If it gives one, the sound kind's name is
                // the only word offered, so the result itself is not needed.
                s.word("kind", {kindName(SlotKind::Sound)});
                slot.kind = SlotKind::Sound;
            }
        });
        if (kindKnown) {
            e.check([&] {
                slot.column = checkedText(s, "column", false);
                // This uses the name read above, so the name has to be read first. "Stop lamp"
                // without a column of its own gets "stop_lamp".
                if (slot.column.empty()) slot.column = columnFrom(slot.name);
                // A column is well formed exactly when columnFrom() has nothing to change in it.
                // "stop_lamp" passes; "Stop", "stop lamp" and "_stop" would each come out
                // different and are mistakes. An empty column, from a name without ASCII letters
                // or digits, equals itself and passes.
                if (slot.column != columnFrom(slot.column)) {
                    s.fail("column",
                           "'column' in " + s.name() +
                               " must be lower-case letters, digits and '_' between them");
                }
            });
            e.check([&] {
                slot.group = checkedText(s, "group", false);
                if (slot.group.empty()) {
                    // The default heading follows from the kind, so slot.kind must be set by now;
                    // kindKnown makes sure of it.
                    slot.group = slot.kind == SlotKind::Lamp    ? "Lamps"
                                 : slot.kind == SlotKind::Sound ? "Sounds"
                                                                : "Indicators";
                }
            });
            const bool measured = slot.kind == SlotKind::Number || slot.kind == SlotKind::Dial ||
                                  slot.kind == SlotKind::Digit;
            if (measured) e.check([&] { slot.unit = checkedText(s, "unit", false); });
            if (slot.kind == SlotKind::Dial) {
                e.check([&] {
                    const auto min = s.number("min", -1e9, 1e9);
                    const auto max = s.number("max", -1e9, 1e9);
                    // Written as !(min < max) and not as min >= max, so that a value that compares
                    // with nothing, NaN, is turned away too. Equal ends are a mistake as well: a
                    // dial from 0 to 0 has no span.
                    if (!min || !max || !(*min < *max)) {
                        s.failHere(s.name() + ": a dial needs 'min' and 'max', with min below max");
                    }
                    slot.min = *min;
                    slot.max = *max;
                });
            }
            if (slot.kind == SlotKind::Lamp) {
                e.check([&] {
                    slot.colour = checkedText(s, "colour", false);
                    // Seven characters, a '#' first and hexadecimal digits from position 1 on. The
                    // size is tested first, so slot.colour[0] is not read from an empty text.
                    const bool hex = slot.colour.size() == 7 && slot.colour[0] == '#' &&
                                     slot.colour.find_first_not_of("0123456789abcdefABCDEF", 1) ==
                                         std::string::npos;
                    if (!slot.colour.empty() && !hex) {
                        s.fail("colour", "'colour' in " + s.name() +
                                             " must be \"#rrggbb\", such as \"#3ecf6e\"");
                    }
                });
            }
            if (slot.kind == SlotKind::Lamp || slot.kind == SlotKind::Switch) {
                e.check([&] {
                    // The key stays optional: without it slot.on holds no value, which differs
                    // from on = 0. The range given to integer() makes the cast to 32 bits
                    // lossless.
                    if (const auto on = s.integer("on", int32Min, int32Max)) {
                        slot.on = static_cast<std::int32_t>(*on);
                    }
                });
            }
            // readWords() adds its mistakes to this entry's e, one for each bad word, so a single
            // bad word is enough to leave the whole slot out.
            e.check([&] { readWords(s, slot, e); });
            e.check([&] { slot.quiet = s.boolean("quiet").value_or(false); });
            if (!panel) e.check([&] { slot.file = checkedText(s, "file", false); });
            // Comes last, once each key that this kind of entry may have has been asked for. A key
            // read after this line would come too late to count as known.
            e.check([&] { s.finish(); });
        }
        // throwAny() hands the mistakes gathered in e on to m, and the result of check() says
        // whether there were none. Only then is the slot kept.
        if (m.check([&] { e.throwAny(); })) slots.push_back(slot);
    }
    // Numeric order by index, whatever order the sections came in. As text, "100" would stand
    // before "20".
    std::sort(slots.begin(), slots.end(),
              [](const CabSlot& a, const CabSlot& b) { return a.index < b.index; });
    return slots;
}

// Writes a table for each slot, leaving out what readSlots() would fill in by itself or does not
// need. With the key "cab.panel" and index 20 the heading is [cab.panel.20].
void writeSlots(std::ostream& out, const std::string& key, const std::vector<CabSlot>& slots) {
    for (const CabSlot& slot : slots) {
        out << "\n[" << key << '.' << slot.index << "]\n";
        out << "name = " << tomlText(slot.name) << '\n';
        // In a sound table the kind follows from the table, so it is not written.
        if (slot.kind != SlotKind::Sound) out << "kind = \"" << kindName(slot.kind) << "\"\n";
        // A name with no ASCII letter or digit makes no column, and reads so again.
        if (!slot.column.empty()) out << "column = " << tomlText(slot.column) << '\n';
        out << "group = " << tomlText(slot.group) << '\n';
        if (!slot.unit.empty()) out << "unit = " << tomlText(slot.unit) << '\n';
        if (!slot.colour.empty()) out << "colour = " << tomlText(slot.colour) << '\n';
        if (slot.kind == SlotKind::Dial) {
            out << "min = " << tomlNumber(slot.min) << "\nmax = " << tomlNumber(slot.max) << '\n';
        }
        // Tests whether there is a value, not what it is, so on = 0 is written too.
        if (slot.on) out << "on = " << *slot.on << '\n';
        if (!slot.words.empty()) {
            out << "words = {";
            const char* sep = " ";
            for (const auto& [value, words] : slot.words) {
                // The number is quoted because it stands as a key of an inline table, and a bare
                // -1 or 1 would read the same but hide that it is a key. With two words the line
                // is words = { "0" = "off", "1" = "on" }.
                out << sep << '"' << value << "\" = " << tomlText(words);
                sep = ", ";
            }
            out << " }\n";
        }
        if (slot.quiet) out << "quiet = true\n";
        if (!slot.file.empty()) out << "file = " << tomlText(slot.file) << '\n';
    }
}

// [keys]: a plug-in key's keyboard key by its KeyboardEvent.code name
// ("Space", "KeyA", "Numpad1"), letters and digits only; each keyboard key
// for one plug-in key at most, and none of the page's own. A key's value is
// the keyboard key's name, or a table of it and what the key does, either
// or both: { key = "Space", does = "reset" }.
void readKeys(TomlSection& root, CabDescription& cab, Mistakes& m) {
    std::map<int, std::string>& keys = cab.keys;
    for (const auto& [key, entry] : root.entries("keys"))
        m.check([&] {
            const std::optional<std::int32_t> index = plainInteger(key);
            if (!index || *index < 0 || *index >= ats::binding::pluginKeyCount) {
                entry.fail(entry.what() + " is not a plug-in key, from 0 to " +
                           std::to_string(ats::binding::pluginKeyCount - 1));
            }
            std::optional<TomlSection> both = entry.section();
            std::optional<TomlValue> inTable;
            if (both) {
                // The name is only picked up here. It is checked further down together with the
                // plain form, so both forms follow the same rules.
                if (std::optional<TomlValue> v = both->value("key")) inTable.emplace(*v);
                const std::string does = checkedText(*both, "does", false);
                // What the key does is stored apart from its keyboard key. A table with 'does'
                // alone therefore gives a meaning and leaves the default keyboard key in force.
                if (!does.empty()) cab.keyMeanings[*index] = does;
                both->finish();
                if (!inTable) {
                    if (does.empty()) entry.fail(entry.what() + " gives neither 'key' nor 'does'");
                    return;
                }
            }
            const TomlValue& value = both ? *inTable : entry;
            const std::string code = value.text();
            const bool named = !code.empty() && code.size() <= 32 &&
                               code.find_first_not_of(
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
            if (!named) {
                value.fail(value.what() +
                           " must name a keyboard key as browsers do, letters and digits such as "
                           "\"Space\", \"KeyA\" or \"Numpad1\"");
            }
            // The keys in driverKeys already drive the page, so one of them cannot press a plug-in
            // key as well. The message says what the page uses it for.
            for (const DriverKey& d : driverKeys) {
                if (code == d.code)
                    value.fail(value.what() + ": " + code + " is the page's key for " + d.does);
            }
            keys[*index] = code;
        });
    // Each keyboard key presses one plug-in key, the defaults of the others
    // included.
    for (int k = 0; k < ats::binding::pluginKeyCount; ++k) {
        // count() is asked before operator[], which would otherwise insert an empty entry. keys
        // must go on holding only what the file gave, because writeCab() writes whatever is in it.
        const std::string code = keys.count(k) ? keys[k] : defaultKeyCodes[k];
        // Starting at k + 1 compares each pair once. Taking over another key's default is a clash
        // unless that other key is given a new one in the same table, so two keys may swap their
        // defaults.
        for (int j = k + 1; j < ats::binding::pluginKeyCount; ++j) {
            const std::string other = keys.count(j) ? keys[j] : defaultKeyCodes[j];
            if (code == other) {
                m.check([&] {
                    root.fail("keys", "[keys]: " + code + " would press plug-in keys " +
                                          std::to_string(k) + " and " + std::to_string(j));
                });
            }
        }
    }
}

// Writes one array of texts on a line, or nothing at all for an empty list, which is how readCab()
// finds a list that was not given.
void writeNames(std::ostream& out, const char* key, const std::vector<std::string>& names) {
    if (names.empty()) return;
    out << key << " = [";
    for (std::size_t i = 0; i < names.size(); ++i) out << (i ? ", " : "") << tomlText(names[i]);
    out << "]\n";
}

}  // namespace

// The whole description is checked in one pass: each key, entry and table
// is a check of its own, and all their mistakes are thrown together.
CabDescription readCab(TomlSection& root, const std::string& source, const std::string& folder) {
    Mistakes m;
    CabDescription cab;
    cab.source = source;
    cab.folder = folder;
    m.check([&] { cab.name = checkedText(root, "name", false); });
    // The array's size, or 0 when it had a mistake.
    const auto entries = [&](const char* key, int& size) {
        // Gives two results: size gets a usable number in each case, the simulator's when the key
        // is missing or wrong, while the return value is 0 after a mistake. readSlots() takes that
        // 0 as "do not check the indices", so one wrong size does not make every entry below it a
        // mistake too.
        size = ats::binding::simulatorEntries;
        int known = 0;
        m.check([&] {
            size = static_cast<int>(root.integer(key, 1, ats::loading::maxHostEntries)
                                        .value_or(ats::binding::simulatorEntries));
            known = size;
        });
        return known;
    };
    const int panelKnown = entries("panel_entries", cab.panelEntries);
    const int soundKnown = entries("sound_entries", cab.soundEntries);
    cab.panel = readSlots(root, "panel", true, panelKnown, m);
    cab.sound = readSlots(root, "sound", false, soundKnown, m);
    std::optional<TomlSection> notches;
    // The table is kept outside the check, so that brake, power and the table's end can each be
    // checked by themselves afterwards.
    m.check([&] {
        if (auto t = root.table("notches")) notches.emplace(std::move(*t));
    });
    if (notches) {
        m.check([&] { cab.brakeNotches = notches->texts("brake"); });
        m.check([&] { cab.powerNotches = notches->texts("power"); });
        m.check([&] { notches->finish(); });
    }
    m.check([&] { readKeys(root, cab, m); });
    // Only after the name, the sizes, the slots, the notches and the keys have all been asked for,
    // as these are what the root may hold.
    m.check([&] { root.finish(); });
    // A description with a mistake never reaches the caller. Until this line cab may lack the
    // entries that failed.
    m.throwAny();
    return cab;
}

// The path is used twice: as the source that mistakes are reported under, and for the folder from
// which the description's own file names are read. For "cabs/a.toml" that folder is "cabs".
CabDescription parseCab(const std::string& text, const std::string& path) {
    const TomlDocument document(text, path);
    TomlSection root = document.root("the cab description");
    return readCab(root, path, utf8Path(filePath(path).parent_path()));
}

CabDescription loadCab(const std::string& path) {
    return parseCab(readInputFile(path, maxCabBytes, "cab description", "a cab description"), path);
}

// The order matters in TOML, where a key belongs to the last heading above it. The name and the
// two sizes therefore come before the first sub-table, or they would be read as keys of a panel
// entry.
std::string writeCab(const CabDescription& cab, const std::string& table) {
    std::ostringstream out;
    // The prefix of each sub-table's heading: "" for a file of its own, "cab." inside a scenario.
    const std::string under = table.empty() ? "" : table + ".";
    if (table.empty()) {
        out << "# A cab description for simhost: what the host's panel and sound arrays mean.\n";
    } else {
        out << '[' << table << "]\n";
    }
    if (!cab.name.empty()) out << "name = " << tomlText(cab.name) << '\n';
    out << "panel_entries = " << cab.panelEntries << '\n';
    out << "sound_entries = " << cab.soundEntries << '\n';
    writeSlots(out, under + "panel", cab.panel);
    writeSlots(out, under + "sound", cab.sound);
    if (!cab.brakeNotches.empty() || !cab.powerNotches.empty()) {
        out << "\n[" << under << "notches]\n";
        writeNames(out, "brake", cab.brakeNotches);
        writeNames(out, "power", cab.powerNotches);
    }
    if (!cab.keys.empty() || !cab.keyMeanings.empty()) {
        out << "\n[" << under << "keys]\n";
        // Goes by index and not through the two maps, since a plug-in key may be in either or
        // both. Both give 3 = { key = "KeyA", does = "reset" }, a meaning alone gives 3 = { does =
        // "reset" }, and a keyboard key alone the short form 3 = "KeyA".
        for (int k = 0; k < ats::binding::pluginKeyCount; ++k) {
            const auto code = cab.keys.find(k);
            const auto does = cab.keyMeanings.find(k);
            if (does != cab.keyMeanings.end()) {
                out << k << " = { ";
                if (code != cab.keys.end()) out << "key = " << tomlText(code->second) << ", ";
                out << "does = " << tomlText(does->second) << " }\n";
            } else if (code != cab.keys.end()) {
                out << k << " = " << tomlText(code->second) << '\n';
            }
        }
    }
    return out.str();
}

}  // namespace simhost
