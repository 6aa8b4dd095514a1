// Scenario: a piece of line, a train and a driver; scenario_file.h reads one
// from a TOML file.
//
// Everything the replacement host needs for one closed-loop run: the vehicle
// and its simple train model, the start, the beacons along the line, the
// driver's actions, when the run ends, and the expectations that make the file
// a test. Actions, expectations and the end share one notion of when (When).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/interface/plugin_interface.h"
#include "loading/host_arrays.h"
#include "simhost/cab/cab_description.h"
#include "simhost/scenario/record_words.h"
#include "simhost/text/input_error.h"

namespace simhost {

using ScenarioError = InputError;

struct Vehicle {
    std::int32_t serviceNotches = 8;
    std::int32_t atsNotch = 4;
    std::vector<double> acceleration;    // km/h/s for power notches 1, 2, ...
    std::vector<double> deceleration;    // km/h/s for service notches 1 .. serviceNotches
    double emergencyDeceleration = 5.0;  // km/h/s
    double gradient = 0.0;               // per mille, positive uphill

    std::int32_t emergencyNotch() const { return ats::binding::emergencyNotchFor(serviceNotches); }

    bool operator==(const Vehicle&) const = default;
};

struct Start {
    std::int32_t clock = 0;  // ms since midnight, as the host's 32-bit clock
    double position = 0.0;   // m
    double speed = 0.0;      // km/h
    std::int32_t power = 0;
    std::int32_t brake = 0;
    std::int32_t reverser = 1;
    bool doorsClosed = true;

    bool operator==(const Start&) const = default;
};

// The driver's own handle positions, as the driver last set them.
struct DriverHandles {
    std::int32_t brake = 0;
    std::int32_t power = 0;
    std::int32_t reverser = 0;

    bool operator==(const DriverHandles&) const = default;
};

struct Beacon {
    double position = 0.0;
    std::int32_t type = 0;
    std::int32_t signal = 0;
    std::int32_t optional = 0;
    std::string name;
    int line = 0;

    bool operator==(const Beacon&) const = default;
};

// Where the run stands when a When is asked: the time on the run's timeline,
// the train's front, the names of the actions and beacons delivered on this
// frame, the speed, and the speed the run started at.
struct Moment {
    std::int64_t time = 0;
    double position = 0.0;
    const std::vector<std::string>* delivered = nullptr;
    double speed = 0.0;  // km/h
    double startSpeed = 0.0;
};

// When something is due: at a time on the run's timeline, at a position of the
// train's front, on the frame on which a named action or beacon is
// delivered, or on the first frame on which the speed reaches a value from
// the side the run started on (at once when it started there).
//
// The timeline is the host's clock in 64 bits: it starts at the start clock
// and never wraps, while the plug-in is handed the clock wrapped to 32 bits.
struct When {
    enum class Kind { Time, Position, After, SpeedReaches } kind = Kind::Time;
    std::int64_t time = 0;  // ms
    double position = 0.0;
    std::string after;
    double speed = 0.0;  // km/h

    // Whether it is due at that moment (scenario.cpp).
    bool due(const Moment& now) const;

    static When at(std::int64_t ms) { return When{Kind::Time, ms, 0.0, {}, 0.0}; }
    static When atPosition(double metres) { return When{Kind::Position, 0, metres, {}, 0.0}; }
    static When afterEvent(std::string name) {
        return When{Kind::After, 0, 0.0, std::move(name), 0.0};
    }
    static When speedReaches(double kmh) { return When{Kind::SpeedReaches, 0, 0.0, {}, kmh}; }

    bool operator==(const When&) const = default;
};

struct ActionKind;

// One thing the driver does: a row of the action table and its value.
struct ActionStep {
    const ActionKind* kind = nullptr;
    std::int32_t value = 0;

    bool operator==(const ActionStep&) const = default;
};

struct Action {
    When when;
    std::string name;
    int line = 0;
    std::vector<ActionStep> steps;  // in the order of the action table

    bool operator==(const Action&) const = default;
};

enum class Output { Brake, Power, Reverser, Panel, Sound, Speed };

struct Check {
    Output output = Output::Brake;
    int index = 0;  // panel or sound slot
    std::int32_t value = 0;
    // For the speed: km/h, met within the tolerance either way.
    double speed = 0.0;
    double tolerance = 0.0;

    bool operator==(const Check&) const = default;
};

// A stretch of the run's timeline over which an expectation's checks hold:
// on every frame in it, both ends included, or together on at least one.
struct Window {
    enum class Holds { Throughout, Sometime } holds = Holds::Throughout;
    std::int64_t from = 0;  // ms
    std::int64_t until = 0;

    bool operator==(const Window&) const = default;
};

struct Expectation {
    When when;  // when it is due, unless it holds over a window
    int line = 0;
    std::vector<Check> checks;
    std::optional<Window> window;

    bool operator==(const Expectation&) const = default;
};

struct End {
    std::vector<When> whens;  // the run ends at the first that is due
    bool stopped = false;     // stands still with every action delivered

    bool operator==(const End&) const = default;
};

// A run that has not ended this long after its start is stopped, and fails.
constexpr std::int64_t runLimitMs = 48LL * 3600 * 1000;
// A run whose train has stood still this long, with nothing timed left to
// come (no timed action, no end time), cannot end: it stops, and fails.
constexpr std::int64_t standStillLimitMs = 10LL * 60 * 1000;

struct Scenario {
    std::string file;
    std::string title;
    Vehicle vehicle;
    Start start;
    std::vector<Beacon> beacons;
    std::vector<Action> actions;
    std::vector<Expectation> expectations;
    End end;
    std::int32_t frameMs = 16;
    // The plug-in DLL the file names (plugin = "..."), from its own folder;
    // none for the built-in plug-in. A --plugin on the command line overrides it.
    std::string plugin;
    // The words of SetVehicleSpec's and of each Elapse's record that the file
    // sets ([spec] and [state]), in the order of their offsets
    // (record_words.h).
    std::vector<RecordWord> specWords;
    std::vector<RecordWord> stateWords;
    // The arrays the host hands to Elapse: [host] in the file where it says,
    // else the cab description's (useCab).
    int hostPanelEntries = ats::loading::hostPanelEntries;
    int hostSoundEntries = ats::loading::hostSoundEntries;
    std::optional<int> givenPanelEntries;  // [host] in the file
    std::optional<int> givenSoundEntries;
    // The cab description the file carries ([cab], or the file `cab` names).
    std::optional<CabDescription> ownCab;
    // The cab the run speaks of, through which every output names the
    // entries (useCab).
    CabDescription cab = atsCab();

    bool operator==(const Scenario&) const = default;
};

// Speaks of the run through `cab`: the host's arrays as [host] gives them or
// else as the description does, and every expectation's entry inside them
// (an InputError naming each such expectation's line otherwise).
void useCab(Scenario& scenario, const CabDescription& cab);
// That every expectation's entry is inside the host's arrays (with
// givenOnly, only those arrays [host] gives); an InputError naming the
// line of each expectation past them otherwise.
void checkEntries(const Scenario& scenario, bool givenOnly = false);

}  // namespace simhost
