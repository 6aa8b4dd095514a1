// The authors' guide's chapter "Writing a plug-in of this interface" held to
// the code it describes, so that neither can change without the other: the
// header and the definition file it prints (which the guide's own plug-in in
// this folder is built from) against the export list and the records, its
// tables of offsets, sizes and stack bytes, the version, the bench's arrays
// and sound commands, and what the bench's run puts in each record and in
// which order it makes the calls.
#include <gtest/gtest.h>
#include <stdint.h>

#include <cstddef>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "loading/host_arrays.h"
#include "simhost/cab/cab_description.h"
#include "simhost/run/run.h"
#include "simhost/scenario/scenario_file.h"
#include "tests/support/files.h"

// The guide's header as an author's compiler sees it, here for its layout
// alone: the calling convention is the Windows compilers' to know.
#define __stdcall
namespace guide {
#include "tests/author_plugin/plugin_interface.h"
}  // namespace guide
#undef __stdcall

namespace {

using namespace ats::binding;
using test_support::readFile;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The chapter's lines, from its heading to the next chapter's.
std::vector<std::string> chapter() {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : lines(readFile(ATS_AUTHORS_GUIDE))) {
        if (line.rfind("## ", 0) == 0) in = line == "## Writing a plug-in of this interface";
        if (in) out.push_back(line);
    }
    EXPECT_FALSE(out.empty()) << "the guide has no chapter \"Writing a plug-in of this interface\"";
    return out;
}

// The chapter as one line, every run of white space one space: what it says,
// however its lines are broken.
std::string chapterText() {
    std::string text;
    for (const std::string& line : chapter()) text += line + " ";
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The first fenced block after the first line of the chapter that holds
// `marker`, with a newline after each of its lines.
std::string blockAfter(const std::string& marker) {
    const std::vector<std::string> c = chapter();
    std::size_t i = 0;
    while (i < c.size() && c[i].find(marker) == std::string::npos) ++i;
    while (i < c.size() && c[i].rfind("```", 0) != 0) ++i;
    std::string block;
    for (++i; i < c.size() && c[i].rfind("```", 0) != 0; ++i) block += c[i] + "\n";
    EXPECT_FALSE(block.empty()) << "no block after \"" << marker << "\"";
    return block;
}

// The rows of the chapter's tables in the section that starts with `heading`
// and ends at the next heading of any level, each cell trimmed.
std::vector<std::vector<std::string>> tableRows(const std::string& heading) {
    std::vector<std::vector<std::string>> rows;
    bool in = false;
    for (const std::string& line : chapter()) {
        if (line.rfind("#", 0) == 0) in = line == heading;
        if (!in || line.rfind("| ", 0) != 0) continue;
        std::vector<std::string> cells;
        std::size_t from = 1;
        for (std::size_t bar; (bar = line.find(" |", from)) != std::string::npos; from = bar + 2) {
            cells.push_back(line.substr(from + 1, bar - from - 1));
        }
        rows.push_back(cells);
    }
    if (rows.size() > 0) rows.erase(rows.begin());  // the header row
    EXPECT_FALSE(rows.empty()) << "no table under \"" << heading << "\"";
    return rows;
}

// ------------------------------------------------------------ the header

TEST(GuideHeader, IsTheHeaderTheGuidesPluginIsBuiltFrom) {
    EXPECT_EQ(blockAfter("Save this as `plugin_interface.h`"),
              readFile(ATS_AUTHOR_PLUGIN_DIR "/plugin_interface.h"));
}

// A declaration without the names of its parameters, which say nothing to
// the compiler: "void f(int a, int* b);" is "void f(int, int*);".
std::string withoutParameterNames(const std::string& declaration) {
    const std::size_t open = declaration.find('('), close = declaration.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return declaration;
    std::string types;
    std::istringstream params(declaration.substr(open + 1, close - open - 1));
    for (std::string p; std::getline(params, p, ',');) {
        p = std::regex_replace(p, std::regex("^\\s+"), "");
        if (p != "void") p = std::regex_replace(p, std::regex("\\s*[A-Za-z_]\\w*$"), "");
        types += (types.empty() ? "" : ", ") + p;
    }
    return declaration.substr(0, open + 1) + types + declaration.substr(close);
}

TEST(GuideHeader, DeclaresTheSixteenExportsOfTheListInItsOrder) {
    std::vector<std::string> declared;
    for (const std::string& line : lines(blockAfter("Save this as `plugin_interface.h`"))) {
        if (line.find(" __stdcall ") != std::string::npos)
            declared.push_back(withoutParameterNames(line));
    }
    std::vector<std::string> listed;
#define ATS_DECLARATION(name, result, params, args)                                              \
    listed.push_back(withoutParameterNames(std::string(#result) + " __stdcall " + #name +        \
                                           (std::string(#params) == "()" ? "(void)" : #params) + \
                                           ";"));
    ATS_PLUGIN_EXPORTS(ATS_DECLARATION)
#undef ATS_DECLARATION
    EXPECT_EQ(declared, listed);
}

TEST(GuideHeader, LaysOutTheRecordsAsTheBindingDoes) {
#define ATS_SAME_FIELD(record, field, bindingField)                                          \
    EXPECT_EQ(offsetof(guide::record, field), offsetof(record, bindingField)) << #field;     \
    EXPECT_EQ(sizeof(guide::record::field), sizeof(record::bindingField)) << #field;         \
    EXPECT_TRUE((std::is_same_v<std::remove_all_extents_t<decltype(guide::record::field)>,   \
                                std::remove_all_extents_t<decltype(record::bindingField)>>)) \
        << #field;
    ATS_SAME_FIELD(VehicleSpec, serviceNotches, serviceNotches)
    ATS_SAME_FIELD(VehicleSpec, unread4, notRead4)
    ATS_SAME_FIELD(VehicleSpec, atsNotch, atsNotch)
    ATS_SAME_FIELD(VehicleSpec, unread12, notRead12)
    ATS_SAME_FIELD(VehicleSpec, unread16, notRead16)
    ATS_SAME_FIELD(VehicleState, unread0, notRead0)
    ATS_SAME_FIELD(VehicleState, speed, speed)
    ATS_SAME_FIELD(VehicleState, time, time)
    ATS_SAME_FIELD(VehicleState, unread16, notRead16)
    ATS_SAME_FIELD(BeaconData, type, type)
    ATS_SAME_FIELD(BeaconData, signal, signal)
    ATS_SAME_FIELD(BeaconData, unread8, notRead8)
    ATS_SAME_FIELD(BeaconData, optional, optional)
    ATS_SAME_FIELD(Handles, brake, brake)
    ATS_SAME_FIELD(Handles, power, power)
    ATS_SAME_FIELD(Handles, reverser, reverser)
#undef ATS_SAME_FIELD
    EXPECT_EQ(sizeof(guide::VehicleSpec), sizeof(VehicleSpec));
    EXPECT_EQ(sizeof(guide::VehicleState), sizeof(VehicleState));
    EXPECT_EQ(sizeof(guide::BeaconData), sizeof(BeaconData));
    EXPECT_EQ(sizeof(guide::Handles), sizeof(Handles));
}

TEST(GuideDefinitionFile, IsTheGuidesPluginsAndListsTheSixteenNames) {
    const std::string def = blockAfter("definition file, `plugin.def`");
    EXPECT_EQ(def, readFile(ATS_AUTHOR_PLUGIN_DIR "/plugin.def"));
    std::string listed = "EXPORTS\n";
    for (const std::string_view name : callNames) listed += "    " + std::string(name) + "\n";
    EXPECT_EQ(def, listed);
}

// ------------------------------------------------------------ the tables

template <class T>
std::string typeName() {
    if constexpr (std::is_array_v<T>) {
        return typeName<std::remove_extent_t<T>>() + "[" + std::to_string(std::extent_v<T>) + "]";
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return "int32";
    } else {
        static_assert(std::is_same_v<T, float>);
        return "float";
    }
}

struct FieldRow {
    std::string record;
    std::vector<std::string> cells;  // offset, size, type, field, what the bench's run puts
};

// Each field of the records as binding/interface/plugin_interface.h lays it
// out, by the name a recording gives it, with what the bench's run puts there
// in the guide's words (BenchRun below checks that it does).
std::vector<FieldRow> fieldsOfTheBinding() {
    std::vector<FieldRow> rows;
#define ATS_FIELD(record, field, name, bench)                                                     \
    rows.push_back(                                                                               \
        FieldRow{#record,                                                                         \
                 {std::to_string(offsetof(record, field)), std::to_string(sizeof(record::field)), \
                  typeName<decltype(record::field)>(), "`" name "`", bench}});
    ATS_FIELD(VehicleSpec, serviceNotches, "serviceNotches", "`service_notches`")
    ATS_FIELD(VehicleSpec, notRead4, "unread4", "0")
    ATS_FIELD(VehicleSpec, atsNotch, "atsNotch", "`ats_notch`")
    ATS_FIELD(VehicleSpec, notRead12, "unread12", "0")
    ATS_FIELD(VehicleSpec, notRead16, "unread16", "0")
    ATS_FIELD(VehicleState, notRead0, "unread0", "0, 0")
    ATS_FIELD(VehicleState, speed, "speed", "the train's speed")
    ATS_FIELD(VehicleState, time, "time", "the clock, from `[start] time`")
    ATS_FIELD(VehicleState, notRead16, "unread16", "0, 0, 0, 0, 0, 0")
    ATS_FIELD(BeaconData, type, "type", "`type`")
    ATS_FIELD(BeaconData, signal, "signal", "`signal`")
    ATS_FIELD(BeaconData, notRead8, "unread8", "0")
    ATS_FIELD(BeaconData, optional, "optional", "`optional`")
    ATS_FIELD(Handles, brake, "brake", "-")
    ATS_FIELD(Handles, power, "power", "-")
    ATS_FIELD(Handles, reverser, "reverser", "-")
#undef ATS_FIELD
    return rows;
}

TEST(GuideTables, GiveEachFieldItsOffsetSizeAndTypeAsTheBindingDoes) {
    const std::vector<FieldRow> want = fieldsOfTheBinding();
    const std::pair<const char*, std::size_t> records[] = {
        {"VehicleSpec", sizeof(VehicleSpec)},
        {"VehicleState", sizeof(VehicleState)},
        {"BeaconData", sizeof(BeaconData)},
        {"Handles", sizeof(Handles)},
    };
    for (const auto& [record, size] : records) {
        const std::string heading =
            "#### " + std::string(record) + ", " + std::to_string(size) + " bytes";
        std::vector<std::vector<std::string>> given;
        for (std::vector<std::string> row : tableRows(heading)) {
            ASSERT_EQ(row.size(), 6u) << heading;
            row.erase(row.begin() + 4);  // what the field holds, in words
            given.push_back(row);
        }
        std::vector<std::vector<std::string>> expected;
        for (const FieldRow& f : want) {
            if (f.record == record) expected.push_back(f.cells);
        }
        EXPECT_EQ(given, expected) << heading;
    }
}

// The bytes a 32-bit stdcall function of this type removes from the stack:
// its arguments, 4 bytes a pointer, and the hidden result pointer for a
// record of other than 1, 2, 4 or 8 bytes.
template <class R, class... A>
int stackBytes(R (*)(A...)) {
    int bytes = ((std::is_pointer_v<A> ? 4 : static_cast<int>(sizeof(A))) + ... + 0);
    if constexpr (std::is_class_v<R>) {
        if (sizeof(R) != 1 && sizeof(R) != 2 && sizeof(R) != 4 && sizeof(R) != 8) bytes += 4;
    }
    return bytes;
}

TEST(GuideTables, GiveEachExportInTheListsOrderWithTheStackBytesItRemoves) {
    std::vector<std::vector<std::string>> given;
    for (const std::vector<std::string>& row : tableRows("### The sixteen exports")) {
        ASSERT_EQ(row.size(), 4u);
        given.push_back({row[0], row[3]});
    }
    std::vector<std::vector<std::string>> listed;
#define ATS_STACK_BYTES(name, result, params, args) \
    listed.push_back(                               \
        {"`" #name "`", std::to_string(stackBytes(static_cast<result(*) params>(nullptr)))});
    ATS_PLUGIN_EXPORTS(ATS_STACK_BYTES)
#undef ATS_STACK_BYTES
    EXPECT_EQ(given, listed);
}

TEST(GuideText, PlacesElapsesArgumentsOnThe32BitStackAsTheRecordsAre) {
    const std::string text = chapterText();
    const auto at = [](std::size_t offset) { return "`[esp+" + std::to_string(offset) + "]`"; };
    const std::size_t state = 8;  // after the return address and the hidden pointer
    for (const std::string& said : {
             "| " + at(4) + " | the address of the caller's `Handles`, where the result goes |",
             "| " + at(state) + " to " + at(state + sizeof(VehicleState) - 1) +
                 " | the `VehicleState`, " + std::to_string(sizeof(VehicleState)) +
                 " bytes: `speed` at " + at(state + offsetof(VehicleState, speed)) +
                 ", `time` at " + at(state + offsetof(VehicleState, time)) + " |",
             "| " + at(state + sizeof(VehicleState)) + " | `panel` |",
             "| " + at(state + sizeof(VehicleState) + 4) + " | `sound` |",
             "It returns with `ret " +
                 std::to_string(
                     stackBytes(static_cast<Handles (*)(VehicleState, int*, int*)>(nullptr))) +
                 "`",
         }) {
        EXPECT_NE(text.find(said), std::string::npos) << said;
    }
}

TEST(GuideText, GivesTheInterfacesVersion) {
    char version[32];
    std::snprintf(version, sizeof version, "0x%08X (%d)", ats::binding::interfaceVersion,
                  ats::binding::interfaceVersion);
    EXPECT_NE(chapterText().find(std::string("follows, not the plug-in's own: ") + version),
              std::string::npos)
        << version;
    char returned[32];
    std::snprintf(returned, sizeof returned, "return 0x%08X;", ats::binding::interfaceVersion);
    EXPECT_NE(blockAfter("`my_ats.c`").find(returned), std::string::npos) << returned;
}

TEST(GuideText, GivesTheBenchsArraysAndTheSoundCommands) {
    const std::string text = chapterText();
    using std::to_string;
    for (const std::string& said : {
             "or " + to_string(ats::binding::simulatorEntries) + " entries each",
             "the ATS plug-in's own description says " + to_string(simhost::atsCab().panelEntries) +
                 " and " + to_string(simhost::atsCab().soundEntries),
             "(`panel_entries` and `sound_entries`, 1 to " +
                 to_string(ats::loading::maxHostEntries) + ")",
             std::string("entry 20 of an array of 16"),
             to_string(ats::binding::SoundStop) + " stops the sound, " +
                 to_string(ats::binding::SoundLoop) + " loops it at full volume",
             "(this ATS uses " + to_string(ats::binding::SoundLoopQuiet) + ")",
             to_string(ats::binding::SoundPlayOnce) + " plays it once and " +
                 to_string(ats::binding::SoundContinue) + " is \"continue\"",
             "`simhost validate` starts the sound entries at " + to_string(ats::binding::SoundStop),
         }) {
        EXPECT_NE(text.find(said), std::string::npos) << said;
    }
}

// ------------------------------------------------------------ the bench's run

// Every call the run makes, with the records it hands over.
struct MadeCall {
    std::string name;
    std::int32_t value = 0;
};

class WatchingPort : public simhost::PluginPort {
  public:
    void Load() override { note("Load"); }
    void Dispose() override { note("Dispose"); }
    int GetPluginVersion() override {
        note("GetPluginVersion");
        return ats::binding::interfaceVersion;
    }
    void SetVehicleSpec(VehicleSpec s) override {
        note("SetVehicleSpec");
        specs.push_back(s);
    }
    void Initialize(int mode) override { note("Initialize", mode); }
    Handles Elapse(VehicleState s, int*, int*) override {
        note("Elapse");
        states.push_back(s);
        return Handles{0, 0, 1};
    }
    void SetPower(int notch) override { note("SetPower", notch); }
    void SetBrake(int notch) override { note("SetBrake", notch); }
    void SetReverser(int position) override { note("SetReverser", position); }
    void KeyDown(int key) override { note("KeyDown", key); }
    void KeyUp(int key) override { note("KeyUp", key); }
    void HornBlow(int kind) override { note("HornBlow", kind); }
    void DoorOpen() override { note("DoorOpen"); }
    void DoorClose() override { note("DoorClose"); }
    void SetSignal(int aspect) override { note("SetSignal", aspect); }
    void SetBeaconData(BeaconData b) override {
        note("SetBeaconData");
        beacons.push_back(b);
    }

    std::vector<MadeCall> calls;
    std::vector<VehicleSpec> specs;
    std::vector<VehicleState> states;
    std::vector<BeaconData> beacons;

  private:
    void note(const char* name, std::int32_t value = 0) { calls.push_back(MadeCall{name, value}); }
};

struct Frames : simhost::RunListener {
    void onFrame(const simhost::FrameRecord& f) override { frames.push_back(f); }
    std::vector<simhost::FrameRecord> frames;
};

// A run with every start key set to a value of its own, and a beacon.
std::string scenario(const std::string& doors) {
    return R"(
[vehicle]
service_notches = 6
ats_notch = 2
acceleration = [1.0, 2.0]
deceleration = [1.0, 1.0, 1.0, 1.0, 1.0, 1.0]

[start]
time = "07:30:00"
speed = 30.0
power = 1
brake = 2
reverser = -1
doors = ")" +
           doors +
           R"("

[[beacon]]
position = 5.0
type = 3
signal = 2
optional = 77

[end]
time = "07:30:02"
)";
}

// The first word of each line of the guide's list of the calls, up to the
// frames, and of its last line.
std::vector<std::string> guidesStart() {
    std::vector<std::string> calls;
    for (const std::string& line : lines(blockAfter("The bench calls a plug-in in this order"))) {
        if (line.rfind(" ", 0) == 0) break;
        calls.push_back(line.substr(0, line.find(' ')));
    }
    return calls;
}
std::string guidesEnd() {
    const std::vector<std::string> l = lines(blockAfter("The bench calls a plug-in in this order"));
    return l.empty() ? "" : l.back();
}

TEST(BenchRun, MakesTheFirstAndLastCallsInTheGuidesOrder) {
    for (const char* doors : {"closed", "open"}) {
        WatchingPort port;
        Frames frames;
        simhost::runScenario(simhost::parseScenario(scenario(doors), "t.toml"), port, frames);
        std::vector<std::string> start;
        for (const MadeCall& c : port.calls) {
            if (c.name == "Elapse") break;
            start.push_back(c.name);
        }
        std::vector<std::string> guide = guidesStart();
        if (std::string(doors) == "open") {
            ASSERT_FALSE(guide.empty());
            EXPECT_EQ(guide.back(), "DoorClose");
            guide.back() = "DoorOpen";  // as the guide's list says beside it
        }
        EXPECT_EQ(start, guide) << doors;
        ASSERT_FALSE(port.calls.empty());
        EXPECT_EQ(port.calls.back().name, guidesEnd());
        EXPECT_NE(
            chapterText().find("DoorClose (DoorOpen when the scenario starts with the doors open)"),
            std::string::npos);
    }
}

TEST(BenchRun, HandsTheStartsHandlesAndInitializeZero) {
    WatchingPort port;
    Frames frames;
    simhost::runScenario(simhost::parseScenario(scenario("closed"), "t.toml"), port, frames);
    ASSERT_GE(port.calls.size(), 6u);
    EXPECT_EQ(port.calls[2].value, 0);   // Initialize
    EXPECT_EQ(port.calls[3].value, -1);  // SetReverser: the start's reverser
    EXPECT_EQ(port.calls[4].value, 1);   // SetPower: its power
    EXPECT_EQ(port.calls[5].value, 2);   // SetBrake: its brake
}

TEST(BenchRun, FillsEachRecordAsTheGuidesTablesSay) {
    WatchingPort port;
    Frames frames;
    simhost::runScenario(simhost::parseScenario(scenario("closed"), "t.toml"), port, frames);
    // VehicleSpec: service_notches, 0, ats_notch, 0, 0.
    ASSERT_EQ(port.specs.size(), 1u);
    EXPECT_EQ(port.specs[0], (VehicleSpec{6, 0, 2, 0, 0}));
    // VehicleState: 0, 0, the train's speed, the clock, then six zeros.
    ASSERT_EQ(port.states.size(), frames.frames.size());
    ASSERT_GT(port.states.size(), 100u);
    for (std::size_t i = 0; i < port.states.size(); ++i) {
        VehicleState want{};
        want.speed = static_cast<float>(frames.frames[i].speed);
        want.time = frames.frames[i].clock;
        EXPECT_EQ(port.states[i], want) << "frame " << i;
    }
    EXPECT_EQ(port.states[0].time, (7 * 60 + 30) * 60 * 1000);
    EXPECT_EQ(port.states[0].speed, 30.0f);
    // BeaconData: type, signal, 0, optional.
    ASSERT_EQ(port.beacons.size(), 1u);
    EXPECT_EQ(port.beacons[0], (BeaconData{3, 2, 0, 77}));
}

}  // namespace
