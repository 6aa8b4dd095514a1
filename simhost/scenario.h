// Scenario: a piece of line, a train and a driver, read from a TOML file.
//
// Everything the replacement host needs for one closed-loop run: the vehicle
// and its simple train model, the start, the beacons along the line, the
// driver's actions, when the run ends, and the expectations that make the file
// a test.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace simhost {

// A bad scenario: names the file, the line where there is one, and what is wrong.
class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Vehicle {
    std::int32_t serviceNotches = 8;
    std::int32_t atsNotch = 4;
    std::vector<double> acceleration;    // km/h/s for power notches 1, 2, ...
    std::vector<double> deceleration;    // km/h/s for service notches 1 .. serviceNotches
    double emergencyDeceleration = 5.0;  // km/h/s
    double gradient = 0.0;               // per mille, positive uphill
};

struct Start {
    std::int32_t clock = 0;  // ms since midnight
    double position = 0.0;   // m
    double speed = 0.0;      // km/h
    std::int32_t power = 0;
    std::int32_t brake = 0;
    std::int32_t reverser = 1;
    bool doorsClosed = true;
};

struct Beacon {
    double position = 0.0;
    std::int32_t type = 0;
    std::int32_t signal = 0;
    std::int32_t optional = 0;
    std::string name;
    int line = 0;
};

enum class Trigger { Time, Position };

struct Action {
    Trigger trigger = Trigger::Time;
    std::int32_t time = 0;
    double position = 0.0;
    std::string name;
    int line = 0;
    // What the driver does, applied in this order.
    std::optional<std::int32_t> power;
    std::optional<std::int32_t> brake;
    std::optional<std::int32_t> reverser;
    std::optional<std::int32_t> keyDown;
    std::optional<std::int32_t> keyUp;
    std::optional<std::int32_t> key;  // pressed and released
    std::optional<bool> doorsOpen;
    std::optional<std::int32_t> horn;
};

enum class Output { Brake, Power, Reverser, Panel, Sound };

struct Check {
    Output output = Output::Brake;
    int index = 0;  // panel or sound slot
    std::int32_t value = 0;
};

struct Expectation {
    enum class When { Time, Position, After } when = When::Time;
    std::int32_t time = 0;
    double position = 0.0;
    std::string after;  // name of an action or a beacon
    int line = 0;
    std::vector<Check> checks;
};

struct End {
    std::optional<std::int32_t> time;
    std::optional<double> position;
    bool stopped = false;  // stands still with every action delivered
};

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
};

// Reads and checks a scenario file; throws ScenarioError.
Scenario loadScenario(const std::string& path);
// The same, from text already in memory (path is used in messages).
Scenario parseScenario(const std::string& text, const std::string& path);

// "08:00:00" style clock text for the log.
std::string formatClock(std::int32_t ms);

constexpr int panelSlots = 11;
constexpr int soundSlots = 8;

}  // namespace simhost
