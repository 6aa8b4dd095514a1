// The recording's reader (reader.h): the first line, then each call's line.
#include "recording/reader.h"

#include <utility>

#include "recording/version1.h"

namespace ats::recording {

using binding::Call;

Reader::Reader(std::istream& in) : in_(in) {
    line_.line = 1;
    std::string first;
    if (!std::getline(in_, first) || (first.empty() && in_.eof()))
        line_.fail("empty: not a recording");
    // A recording saved by an editor that marks UTF-8.
    if (first.rfind("\xEF\xBB\xBF", 0) == 0) first.erase(0, 3);
    if (in_.eof()) line_.fail("the recording ends in its first line");
    if (!first.empty() && first.back() == '\r') first.pop_back();
    const std::string prefix = std::string(formatName) + ' ';
    if (first.compare(0, prefix.size(), prefix) != 0)
        line_.fail("not a recording: the first line is not '" + std::string(version1::firstLine) +
                   "'");
    if (first != version1::firstLine) {
        const auto t = line_.tokens(first);
        if (t.size() < 2 || t[1] != std::to_string(version2::number))
            line_.fail("version " +
                       LineReader::shown(std::string_view(first).substr(prefix.size())) +
                       " of the recording format is not supported (this simhost reads versions "
                       "1 and 2)");
        version_ = version2::number;
        version2_.header(line_, t);
    }
    readHeader();
}

// The lines that start with '#' after the first: a last one cut short is
// where the recording is cut.
void Reader::readHeader() {
    while (in_.peek() == token::header) {
        std::string text;
        std::getline(in_, text);
        ++line_.line;
        if (in_.eof()) {
            cut_ = line_.line;
            return;
        }
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.size() > maxLineBytes)
            line_.fail("a header line of " + std::to_string(text.size()) +
                       " bytes, longer than any recording's");
        text.erase(0, 1);
        if (!text.empty() && text.front() == ' ') text.erase(0, 1);
        header_.push_back(std::move(text));
    }
}

std::optional<std::string> headerValue(const std::vector<std::string>& header,
                                       std::string_view name) {
    for (const std::string& line : header) {
        if (line.size() >= name.size() + token::headerNamed.size() &&
            std::string_view(line).substr(0, name.size()) == name &&
            std::string_view(line).substr(name.size(), token::headerNamed.size()) ==
                token::headerNamed)
            return line.substr(name.size() + token::headerNamed.size());
    }
    return std::nullopt;
}

std::optional<RecordedCall> Reader::next() {
    std::string text;
    if (cut_ != 0 || !std::getline(in_, text)) return std::nullopt;
    ++line_.line;
    // A last line without its end was cut (a full disk, a crash): the calls
    // before it stand, the cut is reported.
    if (in_.eof()) {
        // The line is not parsed, as a cut value can look whole: SetBrake 12 may have become
        // SetBrake 1. A cut_ other than 0 also ends every later next().
        cut_ = line_.line;
        // The call it was, when its name is whole: followed by its arguments,
        // or alone, as a call without any is written before it is made, when
        // it can be no other call's name cut short.
        const std::string name = text.substr(0, text.find(' '));
        bool alone = name.size() == text.size();
        for (const std::string_view known : binding::callNames) {
            if (known.size() > name.size() && known.substr(0, name.size()) == name) alone = false;
        }
        for (const std::string_view known : binding::callNames) {
            // 'SetBrake 1' gives SetBrake, as a space ended the name; 'Load' alone counts unless a
            // longer name begins with it.
            if (known == name && (name.size() < text.size() || alone)) cutCall_ = name;
        }
        return std::nullopt;
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.size() > maxLineBytes)
        line_.fail("a line of " + std::to_string(text.size()) +
                   " bytes, longer than any recording's: '" + LineReader::shown(text) + "'");
    // Looked for before parse(), whose token counts would refuse the words after the call.
    if (const std::size_t at = text.find(std::string(token::raised) + std::string(token::hex));
        at != std::string::npos) {
        raisedLine(text, at);
        return std::nullopt;
    }
    RecordedCall c;
    c.line = line_.line;
    c.text = text;
    parse(c);
    // One Load, and before every other call: a recording is one.
    if ((c.call == Call::Load) == loaded_) {
        if (loaded_) line_.fail("a second Load: a recording holds one, from its Load on");
        std::string what = "'";
        what.append(LineReader::shown(c.text))
            .append("' before Load: a recording starts with the plug-in's Load");
        line_.fail(what);
    }
    loaded_ = true;
    return c;
}

// "CALL ... raised 0xCODE (WORDS)": a call that an exception ended, as the
// recorder writes it when one leaves the plug-in; the recording's last line.
void Reader::raisedLine(const std::string& text, std::size_t at) {
    const std::string_view rest = std::string_view(text).substr(at + token::raised.size());
    const std::size_t space = rest.find(' ');
    // space + 3 is the least size with a space and both brackets; it keeps the length taken below
    // from wrapping.
    if (space == std::string_view::npos || rest.size() < space + 3 || rest[space + 1] != '(' ||
        rest.back() != ')')
        line_.fail("expected 'raised 0xCODE (what it is)', found '" + LineReader::shown(rest) +
                   "'");
    raised_.code = static_cast<std::uint32_t>(line_.word(rest.substr(0, space), "raised"));
    // In '0xc0000005 (an access violation)' the space is at 10 and the size is 32, which leaves 19
    // characters, the words without their brackets.
    raised_.what = std::string(rest.substr(space + 2, rest.size() - space - 3));
    const auto t = line_.tokens(std::string_view(text).substr(0, at));
    const Call call = line_.call(t[0]);
    // Load itself may be the call that raised, and loaded_ is then still false.
    if (!loaded_ && call != Call::Load)
        line_.fail("'" + LineReader::shown(t[0]) +
                   "' before Load: a recording starts with the plug-in's Load");
    raised_.call = call;
    raised_.line = line_.line;
    std::string more;
    // This read has to fail. The failure stays set in the stream, so a later next() returns
    // nullopt as well.
    if (std::getline(in_, more)) {
        ++line_.line;
        line_.fail("a line after the call that raised an exception on line " +
                   std::to_string(raised_.line) + ": the recording ends there");
    }
}

void Reader::parse(RecordedCall& c) {
    if (c.text.empty()) line_.fail("an empty line");
    const auto t = line_.tokens(c.text);
    c.call = line_.call(t[0]);
    switch (c.call) {
        case Call::Load:
        case Call::Dispose:
        case Call::DoorOpen:
        case Call::DoorClose:
            line_.count(t, 1);
            return;
        case Call::GetPluginVersion:
            line_.count(t, 3);
            if (t[1] != token::results)
                line_.fail("expected '->' and the result after " +
                           std::string(binding::callName(c.call)));
            c.value = line_.integer(t[2], "the result");
            return;
        case Call::SetVehicleSpec:
            // record() does not look past its last field, so the count is what refuses a surplus
            // one: six tokens here, the name and five fields.
            line_.count(t, 1 + fieldCount<binding::VehicleSpec>());
            line_.record(t, 1, c.spec);
            return;
        case Call::SetBeaconData:
            line_.count(t, 1 + fieldCount<binding::BeaconData>());
            line_.record(t, 1, c.beacon);
            return;
        case Call::Elapse:
            if (version_ == version2::number)
                version2_.read(line_, t, c);
            else
                version1::readElapse(line_, t, c);
            return;
        // The calls left have one integer, as in 'Initialize 0'; a call added to the enum without
        // its own case is read this way too.
        default:
            line_.count(t, 2);
            c.value = line_.integer(t[1], "the argument");
            return;
    }
}

}  // namespace ats::recording
