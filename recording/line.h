// A recording's line as it is written: a fixed buffer that holds the longest
// line there is, and the one text of each kind of value (recording/format.h).
// Allocates nothing and throws nothing, so that the recorder DLL writes with
// it inside the simulator.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "loading/entry_changes.h"
#include "recording/format.h"

namespace ats::recording {

class Line {
  public:
    void clear() { size_ = 0; }
    std::string_view text() const { return {data_, size_}; }

    // The buffer holds the longest line there is; the bounds are checked all
    // the same.
    Line& operator<<(std::string_view s) {
        const std::size_t n = s.size() < sizeof data_ - size_ ? s.size() : sizeof data_ - size_;
        std::memcpy(data_ + size_, s.data(), n);
        size_ += n;
        return *this;
    }
    Line& operator<<(char c) {
        if (size_ < sizeof data_) data_[size_++] = c;
        return *this;
    }
    // An integer in decimal.
    Line& operator<<(std::int32_t v) {
        size_ = static_cast<std::size_t>(std::to_chars(data_ + size_, end(), v).ptr - data_);
        return *this;
    }
    // A word the plug-in does not read: "0x" and lower-case hexadecimal.
    Line& hex(std::uint32_t v) {
        *this << token::hex;
        return digits(v, 16);
    }
    Line& hex(std::int32_t v) { return hex(static_cast<std::uint32_t>(v)); }
    // The speed: the shortest decimal that reads back as the same float, or
    // a NaN's bits.
    Line& speed(float v) {
        if (std::isnan(v)) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, 4);
            *this << token::nan;
            return digits(bits, 16);
        }
        size_ = static_cast<std::size_t>(std::to_chars(data_ + size_, end(), v).ptr - data_);
        return *this;
    }
    // "name=value" with the value as its field's kind writes it.
    Line& field(std::string_view name, std::int32_t v, FieldKind kind) {
        *this << name << token::assign;
        return kind == FieldKind::Unread ? hex(v) : *this << v;
    }
    Line& field(std::string_view name, float v, FieldKind) {
        *this << name << token::assign;
        return speed(v);
    }
    template <std::size_t n>
    Line& field(std::string_view name, const std::int32_t (&words)[n], FieldKind) {
        *this << name << token::assign;
        for (std::size_t i = 0; i < n; ++i) {
            hex(words[i]);
            if (i + 1 < n) *this << token::listed;
        }
        return *this;
    }
    // " name=value" for each field of the record.
    template <class Record>
    Line& fields(const Record& record) {
        forEachField(record, [&](std::string_view name, const auto& value, FieldKind kind) {
            (*this << ' ').field(name, value, kind);
        });
        return *this;
    }

    // " KEY=panelN:VALUE,...,soundN:VALUE": the entries that differ from
    // those before, the panel's first; nothing when none does.
    Line& changedEntries(std::string_view key, const std::int32_t* panel,
                         const std::int32_t* panelBefore, int panelEntries,
                         const std::int32_t* sound, const std::int32_t* soundBefore,
                         int soundEntries) {
        bool first = true;
        ats::loading::forEachChangedEntry(
            panel, panelBefore, panelEntries, sound, soundBefore, soundEntries,
            [&](int index, std::int32_t value) {
                if (first)
                    *this << ' ' << key << token::assign;
                else
                    *this << token::listed;
                const bool inPanel = index < panelEntries;
                *this << (inPanel ? token::panel : token::sound)
                      << std::int32_t{inPanel ? index : index - panelEntries} << token::entryValue
                      << value;
                first = false;
            });
        return *this;
    }

  private:
    char* end() { return data_ + sizeof data_; }
    Line& digits(std::uint32_t v, int base) {
        size_ = static_cast<std::size_t>(std::to_chars(data_ + size_, end(), v, base).ptr - data_);
        return *this;
    }

    char data_[maxLineBytes];
    std::size_t size_ = 0;
};

}  // namespace ats::recording
