// A checked reader for TOML input files, independent of what the file means.
//
// Each read names the key and says what it must be; a wrong type, a value out
// of range or a key that nothing read is an InputError naming the file, the
// line and the cause. The scenario schema (scenario_file.cpp) is written on top.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "simhost/text/input_error.h"

namespace simhost {

// One value of the file, described for messages ("'brake' in [[expect]]").
class TomlValue {
  public:
    TomlValue(const toml::node& node, std::string what, const std::string& file)
        : node_(node), what_(std::move(what)), file_(file) {}

    int line() const;
    const std::string& what() const { return what_; }
    [[noreturn]] void fail(const std::string& why) const { failInput(file_, line(), why); }

    std::int64_t integer(std::int64_t min, std::int64_t max) const;
    double number(double min, double max) const;
    std::string text() const;
    bool boolean() const;
    bool isText() const;
    bool isInteger() const;
    bool isFloat() const;
    // An inline table such as { key = "Space" }: its keys read as a
    // section's, named for messages by what(); none for any other value.
    std::optional<class TomlSection> section() const;

  private:
    const toml::node& node_;
    std::string what_;
    const std::string& file_;
};

// Every key the reads of a document asked for, each once a table, with the
// name of the table it was asked in ("the file", "[vehicle]", "[[beacon]]",
// "[cab.panel.20]"), in the order asked: what a schema knows.
using AskedKeys = std::vector<std::pair<std::string, std::string>>;

// One table of the file. Reads take a key; finish() refuses every key that
// no read took, each a mistake of its own in one InputError, naming the
// nearest of the keys asked for and listing them.
class TomlSection {
  public:
    // With `asked`, every key asked of this table and of the tables under it
    // is added there.
    TomlSection(const toml::table& table, std::string name, const std::string& file,
                AskedKeys* asked = nullptr);

    int line() const;
    const std::string& name() const { return name_; }
    const std::string& file() const { return file_; }
    bool has(const char* key);
    [[noreturn]] void fail(const char* key, const std::string& why) const;
    [[noreturn]] void failHere(const std::string& why) const { failInput(file_, line(), why); }

    // A value present under key, marked as read.
    std::optional<TomlValue> value(const char* key);
    std::optional<std::int64_t> integer(const char* key, std::int64_t min, std::int64_t max);
    std::optional<double> number(const char* key, double min, double max);
    std::optional<std::string> text(const char* key);
    std::optional<bool> boolean(const char* key);
    // One of the given words; returns its position in the list.
    std::optional<int> word(const char* key, const std::vector<std::string>& words);
    std::vector<double> numbers(const char* key, double min, double max);
    // An inline table such as { 3 = 1 }: its entries by key, in file order.
    std::vector<std::pair<std::string, TomlValue>> entries(const char* key);
    // A table such as [vehicle].
    std::optional<TomlSection> table(const char* key);
    // An array of tables such as [[beacon]]; none when the key is missing.
    std::vector<TomlSection> tables(const char* key);
    // A table of tables such as [panel.20], [panel.23]: each by its key.
    std::vector<std::pair<std::string, TomlSection>> sections(const char* key);
    // An array of text such as ["N", "B1"].
    std::vector<std::string> texts(const char* key);

    void finish() const;

  private:
    const toml::node* take(const char* key);
    void ask(const char* key);
    std::string where(const char* key) const;

    const toml::table* table_;
    std::string name_;
    const std::string& file_;
    std::set<std::string> used_;
    std::vector<std::string> asked_;  // every key a read asked for, in order
    AskedKeys* log_;
};

// Parses TOML text; a syntax error is an InputError with its line.
class TomlDocument {
  public:
    TomlDocument(const std::string& text, const std::string& file);

    TomlSection root(const std::string& name, AskedKeys* asked = nullptr) const {
        return TomlSection(root_, name, file_, asked);
    }

  private:
    toml::table root_;
    const std::string& file_;
};

}  // namespace simhost
