// The checked TOML reader (toml_reader.h).
#include "simhost/text/toml_reader.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string_view>
#include <vector>

namespace simhost {

namespace {

// Wraps a parsed TOML tree so that each read checks type and range and every failure names the
// file and line. TomlDocument parses the text and hands out the root section; sections hand out
// values and further sections, all pointing into the document's tree and at the caller's file
// name, so both must outlive them. Each section remembers which keys were asked for and which were
// taken. finish() relies on that record, so it has to come after all the reads of its section, and
// it covers that one table, not the tables below it.
int lineOf(const toml::node& node) {
    return static_cast<int>(node.source().begin.line);
}

// 'key', built by appending: prepending to a temporary string trips a false
// -Wrestrict in GCC 12's optimiser.
std::string quoted(const std::string& key) {
    std::string out(1, '\'');
    out += key;
    out += '\'';
    return out;
}

std::string range(double min, double max) {
    std::ostringstream out;
    out << min << " to " << max;
    return out.str();
}

}  // namespace

int TomlValue::line() const {
    return lineOf(node_);
}

bool TomlValue::isText() const {
    return node_.is_string();
}

bool TomlValue::isInteger() const {
    return node_.is_integer();
}

bool TomlValue::isFloat() const {
    return node_.is_floating_point();
}

// The type is checked before anything is converted: TOML's own conversions
// of a float to an integer, or of a large integer to a double, are not used.
std::int64_t TomlValue::integer(std::int64_t min, std::int64_t max) const {
    // as_integer() is null for every other type, so 3.0 is refused here even though its value is
    // whole.
    const toml::value<std::int64_t>* integer = node_.as_integer();
    if (!integer) fail(what_ + " must be an integer");
    const std::int64_t value = integer->get();
    if (value < min || value > max) {
        fail(what_ + " is " + std::to_string(value) + ", must be from " + std::to_string(min) +
             " to " + std::to_string(max));
    }
    return value;
}

double TomlValue::number(double min, double max) const {
    double value = 0.0;
    if (const toml::value<double>* real = node_.as_floating_point()) {
        value = real->get();
    } else if (const toml::value<std::int64_t>* integer = node_.as_integer()) {
        const std::int64_t whole = integer->get();
        // A double holds whole numbers exactly only up to 2^53: 9007199254740993 becomes
        // 9007199254740992, the round trip differs and the value is refused. The largest int64
        // rounds up to 2^63, and casting that back would be undefined, so the size is tested
        // before the cast.
        value = static_cast<double>(whole);
        // 2^63 and above cannot come back; below, the round trip tells.
        if (value >= 9223372036854775808.0 || static_cast<std::int64_t>(value) != whole) {
            fail(what_ + " is " + std::to_string(whole) +
                 ", which a number here cannot hold exactly; write it as a float");
        }
    } else {
        fail(what_ + " must be a number");
    }
    // TOML has nan and inf as floats. A nan compares false with both bounds and would pass the
    // range test, hence the separate test for finite values.
    if (!std::isfinite(value) || value < min || value > max) {
        std::ostringstream out;
        out << what_ << " is " << value << ", must be from " << range(min, max);
        fail(out.str());
    }
    return value;
}

std::string TomlValue::text() const {
    if (!node_.is_string()) fail(what_ + " must be a string");
    return *node_.value<std::string>();
}

bool TomlValue::boolean() const {
    if (!node_.is_boolean()) fail(what_ + " must be true or false");
    return *node_.value<bool>();
}

TomlSection::TomlSection(const toml::table& table, std::string name, const std::string& file,
                         AskedKeys* asked)
    : table_(&table), name_(std::move(name)), file_(file), log_(asked) {}

int TomlSection::line() const {
    return lineOf(*table_);
}

// Records the key as asked for but not as taken: a key that is only tested with has() is still
// refused by finish(), though it appears among the known keys.
bool TomlSection::has(const char* key) {
    ask(key);
    return table_->contains(key);
}

void TomlSection::ask(const char* key) {
    // A key asked for twice is recorded once per section, in the list for messages and in the
    // shared log alike.
    if (std::find(asked_.begin(), asked_.end(), key) != asked_.end()) return;
    asked_.emplace_back(key);
    if (log_) log_->emplace_back(name_, key);
}

void TomlSection::fail(const char* key, const std::string& why) const {
    const toml::node* node = table_->get(key);
    // A missing key has no line of its own, so the message points at the table that should hold
    // it.
    failInput(file_, node ? lineOf(*node) : line(), why);
}

std::string TomlSection::where(const char* key) const {
    return quoted(key) + " in " + name_;
}

// Every read of a key's content goes through here, which is what keeps finish() from refusing it.
// Marking a key that is absent does no harm, since finish() walks the keys the table really has.
const toml::node* TomlSection::take(const char* key) {
    ask(key);
    used_.insert(key);
    return table_->get(key);
}

std::optional<TomlValue> TomlSection::value(const char* key) {
    const toml::node* node = take(key);
    if (!node) return std::nullopt;
    return TomlValue(*node, where(key), file_);
}

// A missing key gives nullopt and leaves the default to the caller, while a key that is present
// but wrong throws. The number, text and boolean reads keep the same rule.
std::optional<std::int64_t> TomlSection::integer(const char* key, std::int64_t min,
                                                 std::int64_t max) {
    const auto v = value(key);
    if (!v) return std::nullopt;
    return v->integer(min, max);
}

std::optional<double> TomlSection::number(const char* key, double min, double max) {
    const auto v = value(key);
    if (!v) return std::nullopt;
    return v->number(min, max);
}

std::optional<std::string> TomlSection::text(const char* key) {
    const auto v = value(key);
    if (!v) return std::nullopt;
    return v->text();
}

std::optional<bool> TomlSection::boolean(const char* key) {
    const auto v = value(key);
    if (!v) return std::nullopt;
    return v->boolean();
}

// The result is the index into words, so callers depend on the order of that list. Matching is
// exact, including case.
std::optional<int> TomlSection::word(const char* key, const std::vector<std::string>& words) {
    const auto t = text(key);
    if (!t) return std::nullopt;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (*t == words[i]) return static_cast<int>(i);
    }
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Three words a, b and c are listed as "a", "b" or "c".
        list += (i == 0                  ? ""
                 : i + 1 == words.size() ? " or "
                                         : ", ") +
                std::string(1, '"').append(words[i]).append("\"");
    }
    fail(key, quoted(key) + " must be " + list);
}

// A missing key and an empty array both give an empty vector; callers cannot tell them apart.
std::vector<double> TomlSection::numbers(const char* key, double min, double max) {
    const toml::node* node = take(key);
    if (!node) return {};
    const toml::array* array = node->as_array();
    if (!array) fail(key, where(key) + " must be an array of numbers");
    std::vector<double> values;
    std::size_t i = 0;
    for (const toml::node& item : *array) {
        // A wrong type is reported at the line of the array, but a number out of range at the line
        // of its own entry, counted from 1.
        if (!item.is_number()) fail(key, where(key) + " must hold numbers only");
        values.push_back(
            TomlValue(item, "entry " + std::to_string(++i) + " of " + where(key), file_)
                .number(min, max));
    }
    return values;
}

std::optional<TomlSection> TomlValue::section() const {
    const toml::table* table = node_.as_table();
    if (!table) return std::nullopt;
    // No log is passed on, so keys asked of an inline table are not added to the document's
    // AskedKeys. The caller must call finish() on this section for its unknown keys to be refused.
    return TomlSection(*table, what_, file_);
}

std::vector<std::pair<std::string, TomlValue>> TomlSection::entries(const char* key) {
    const toml::node* node = take(key);
    if (!node) return {};
    const toml::table* table = node->as_table();
    if (!table) fail(key, where(key) + " must be a table such as { 3 = 1 }");
    std::vector<std::pair<std::string, TomlValue>> out;
    for (const auto& [entryKey, entry] : *table) {
        const std::string k(entryKey.str());
        // The entry keys are data, not schema words: taking the outer key accepts them all, and
        // the caller judges each one.
        out.emplace_back(k, TomlValue(entry, quoted(k) + " in " + where(key), file_));
    }
    return out;
}

std::optional<TomlSection> TomlSection::table(const char* key) {
    const toml::node* node = take(key);
    if (!node) return std::nullopt;
    const toml::table* table = node->as_table();
    if (!table) {
        failInput(file_, lineOf(*node), quoted(key) + " must be a table, written as [" + key + "]");
    }
    // The log goes along, so keys asked for in the subtable are recorded under its bracketed name.
    return TomlSection(*table, std::string(1, '[').append(key).append("]"), file_, log_);
}

std::vector<TomlSection> TomlSection::tables(const char* key) {
    std::vector<TomlSection> out;
    const toml::node* node = take(key);
    if (!node) return out;
    const toml::array* array = node->as_array();
    if (!array || !array->is_array_of_tables()) {
        failInput(file_, lineOf(*node), quoted(key) + " must be written as [[" + key + "]]");
    }
    for (const toml::node& item : *array) {
        // as_table() cannot be null here, because the test above proved that every element is a
        // table. All elements share one name, so messages tell them apart by line.
        out.emplace_back(*item.as_table(), std::string("[[").append(key).append("]]"), file_, log_);
    }
    return out;
}

std::vector<std::pair<std::string, TomlSection>> TomlSection::sections(const char* key) {
    std::vector<std::pair<std::string, TomlSection>> out;
    const toml::node* node = take(key);
    if (!node) return out;
    const toml::table* table = node->as_table();
    if (!table) {
        failInput(file_, lineOf(*node),
                  quoted(key) + " must be tables, written as [" + key + ".NAME]");
    }
    // Inside "[cab]" the brackets are cut off to give "cab.", so key panel with entry 20 is named
    // "[cab.panel.20]". The root's plain name and a "[[...]]" name give no prefix.
    const std::string prefix = name_.size() > 2 && name_.front() == '[' && name_[1] != '['
                                   ? name_.substr(1, name_.size() - 2) + "."
                                   : "";
    for (const auto& [entryKey, entry] : *table) {
        const std::string k(entryKey.str());
        const std::string name = "[" + prefix + key + "." + k + "]";
        const toml::table* section = entry.as_table();
        if (!section)
            failInput(file_, lineOf(entry), name + " must be a table, written as " + name);
        out.emplace_back(k, TomlSection(*section, name, file_, log_));
    }
    return out;
}

std::vector<std::string> TomlSection::texts(const char* key) {
    const toml::node* node = take(key);
    if (!node) return {};
    const toml::array* array = node->as_array();
    if (!array) fail(key, where(key) + " must be an array of text, such as [\"a\", \"b\"]");
    std::vector<std::string> values;
    std::size_t i = 0;
    for (const toml::node& item : *array) {
        // Text is checked entry by entry, so a number among the strings is reported at its own
        // line and position.
        values.push_back(
            TomlValue(item, "entry " + std::to_string(++i) + " of " + where(key), file_).text());
    }
    return values;
}

namespace {

// The edits (insertions, deletions, changes) that make a into b.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row stands for the whole table: after round i, row[j] is the distance from the first i
    // characters of a to the first j of b. It starts as j insertions from an empty a.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // The cheapest of deleting, inserting, or changing (free when the characters match).
            // diagonal holds the previous round's row[j - 1], which has been overwritten by now.
            // "ab" to "b" comes to 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

void TomlSection::finish() const {
    Mistakes unknown;
    for (const auto& [key, node] : *table_) {
        if (used_.count(std::string(key.str()))) continue;
        // The key it is most likely meant to be, when one is near.
        std::string message = "unknown key '" + std::string(key.str()) + "' in " + name_;
        const std::string* nearest = nullptr;
        std::size_t best = 0;
        for (const std::string& known : asked_) {
            const std::size_t d = editDistance(key.str(), known);
            // The strict comparison lets the key asked for first win a tie.
            if (nearest == nullptr || d < best) nearest = &known, best = d;
        }
        // Names of up to 8 characters allow 2 edits, longer ones a third of their length. "brkae"
        // is 2 edits from "brake", so it is still suggested.
        if (nearest != nullptr && best <= std::max<std::size_t>(2, nearest->size() / 3)) {
            message += " (did you mean '" + *nearest + "'?)";
        }
        if (!asked_.empty()) {
            message += "; the keys there are ";
            for (std::size_t i = 0; i < asked_.size(); ++i) {
                message += (i == 0 ? "" : i + 1 == asked_.size() ? " and " : ", ") + asked_[i];
            }
        }
        // failInput throws, and check() catches it, so the loop goes on and every unknown key is
        // told, not just the first.
        unknown.check([&] { failInput(file_, lineOf(node), message); });
    }
    // Puts the mistakes in line order, whatever order the table gave its keys in; does nothing
    // when every key was taken.
    unknown.throwAny();
}

TomlDocument::TomlDocument(const std::string& text, const std::string& file) : file_(file) {
    try {
        root_ = toml::parse(text, file);
    } catch (const toml::parse_error& e) {
        // Turned into an InputError so that callers handle syntax errors and schema errors alike.
        failInput(file, static_cast<int>(e.source().begin.line), std::string(e.description()));
    }
}

}  // namespace simhost
