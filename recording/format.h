// The recording format: what a recording is, its versions, the words of its
// grammar and the fields of each record, in one place for its writer
// (writer.h, with each version's Elapse line in version1.h and version2.h)
// and its reader (reader.h).
//
// A recording is text, a plug-in's calls one a line after a first line that
// names the format and its version. Version 2, the one written unless told
// otherwise:
//
//   ats-recording 2 panel=16 sound=8
//   # plugin: dlls/limiter.dll
//   # edition: 32-bit DLL
//   # cab: limiter.cab.toml
//   Load
//   GetPluginVersion -> 131072
//   SetVehicleSpec serviceNotches=8 unread4=0x0 atsNotch=4 unread12=0x0 unread16=0x0
//   Initialize 0
//   SetBrake 8
//   SetBeaconData type=0 signal=0 unread8=0x0 optional=0
//   Elapse time=28800000 35.5 in=panel3:1 -> brake=9 reverser=1 out=panel0:1,sound0:-10000
//   Elapse +16 35.5 ->
//   KeyDown 3 raised 0xc0000005 (an access violation)
//
// Between the first line and Load, lines that start with '#' are the
// recording's header: what a person or a program is told of the recording
// (the plug-in it recorded, say), "# name: value" for a named one. Nothing
// replayed reads them. The names that say what made a recording are in
// namespace header below.
//
// Every field of a record is written, the ones the plug-in does not read
// included. Integers are decimal; words the plug-in does not read are
// hexadecimal; the speed is the shortest decimal that reads back as the same
// float ("nan:7fc00000" keeps a NaN's bits). Each value has that one text.
// How each version writes an Elapse line is told beside it; a call that an
// exception ended ends with what it raised, and the recording with it.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "binding/interface/plugin_interface.h"
#include "loading/host_arrays.h"

namespace ats::recording {

// The first line: the format's name, a space and its version; version 2 goes
// on with the entries each array holds (" panel=16 sound=8").
inline constexpr std::string_view formatName = "ats-recording";
inline constexpr int latestVersion = 2;

// The most entries of each array a recording holds.
inline constexpr int maxEntries = loading::maxHostEntries;
// The longest line a recording holds: an Elapse line with every entry of both
// arrays listed twice.
inline constexpr std::size_t maxLineBytes = 1024 + 2 * maxEntries * 48;

// The header's named lines that say what made a recording: simhost's
// --record and live drives, and the recorder DLL, write them; a replay finds
// the plug-in and the cab through them. The version the plug-in gave is not
// among them: it is the recording's GetPluginVersion line.
namespace header {
// The plug-in recorded: its path as the recorder's settings or simhost's
// command line or scenario gave it, with '/' between its names.
inline constexpr std::string_view plugin = "plugin";
// Which build of it ran: one of the editions below.
inline constexpr std::string_view edition = "edition";
inline constexpr std::string_view edition32 = "32-bit DLL";
inline constexpr std::string_view edition64 = "64-bit DLL";
inline constexpr std::string_view editionBuiltIn = "built into simhost";
// The cab description's file the run had, as given, with '/'; no line when
// it had none.
inline constexpr std::string_view cab = "cab";
}  // namespace header

// The words of the grammar.
namespace token {
// A header line: "# text", "# name: value" when it is named.
inline constexpr char header = '#';
inline constexpr std::string_view headerNamed = ": ";
// "key=value", a field by name.
inline constexpr char assign = '=';
// Between a call's arguments and its results.
inline constexpr std::string_view results = "->";
// A call that an exception ended: " raised 0xCODE (what it is)".
inline constexpr std::string_view raised = " raised ";
// A word in hexadecimal: "0x" and lower-case digits.
inline constexpr std::string_view hex = "0x";
// A NaN speed with its bits: "nan:7fc00000".
inline constexpr std::string_view nan = "nan:";
// The arrays: an entry is "panelN:VALUE" or "soundN:VALUE", entries and
// words are listed with commas.
inline constexpr std::string_view panel = "panel";
inline constexpr std::string_view sound = "sound";
inline constexpr char entryValue = ':';
inline constexpr char listed = ',';
// The entries the host handed in, where they differ from the frame before.
inline constexpr std::string_view in = "in";
// Version 2: the entries the plug-in changed, its first clock, and the steps
// of the clock from the frame before ("+16", "-5").
inline constexpr std::string_view out = "out";
inline constexpr std::string_view time = "time";
inline constexpr char stepForward = '+';
inline constexpr char stepBack = '-';
}  // namespace token

// How a field's value is written: an integer in decimal, a word the plug-in
// does not read (or a list of them) in hexadecimal, the speed as a float.
enum class FieldKind { Integer, Unread, Speed };

// The fields of each record in the order a line lists them, each with its
// name and kind: the one description from which the lines are written and
// read. f(name, member, kind) is called for each; Record may be const.
template <class Record, class F>
requires std::is_same_v<std::remove_const_t<Record>, binding::VehicleSpec>
constexpr void forEachField(Record& r, F&& f) {
    f("serviceNotches", r.serviceNotches, FieldKind::Integer);
    f("unread4", r.notRead4, FieldKind::Unread);
    f("atsNotch", r.atsNotch, FieldKind::Integer);
    f("unread12", r.notRead12, FieldKind::Unread);
    f("unread16", r.notRead16, FieldKind::Unread);
}
template <class Record, class F>
requires std::is_same_v<std::remove_const_t<Record>, binding::BeaconData>
constexpr void forEachField(Record& r, F&& f) {
    f("type", r.type, FieldKind::Integer);
    f("signal", r.signal, FieldKind::Integer);
    f("unread8", r.notRead8, FieldKind::Unread);
    f("optional", r.optional, FieldKind::Integer);
}
template <class Record, class F>
requires std::is_same_v<std::remove_const_t<Record>, binding::VehicleState>
constexpr void forEachField(Record& r, F&& f) {
    f("time", r.time, FieldKind::Integer);
    f("speed", r.speed, FieldKind::Speed);
    f("unread0", r.notRead0, FieldKind::Unread);
    f("unread16", r.notRead16, FieldKind::Unread);
}
template <class Record, class F>
requires std::is_same_v<std::remove_const_t<Record>, binding::Handles>
constexpr void forEachField(Record& r, F&& f) {
    f("brake", r.brake, FieldKind::Integer);
    f("power", r.power, FieldKind::Integer);
    f("reverser", r.reverser, FieldKind::Integer);
}

// How many fields a record's line lists.
template <class Record>
constexpr int fieldCount() {
    Record record{};
    int n = 0;
    forEachField(record, [&](std::string_view, auto&, FieldKind) { ++n; });
    return n;
}

}  // namespace ats::recording
