// simhost validate's drives (drives.h): the fixed drives, the random calls
// from a seed, and the list a validation makes.
#include "simhost/validation/drives.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

#include "simhost/validation/checks.h"

namespace simhost::validation {

namespace {

// The start every simulator makes, and the end.
void start(Driver& d, std::int32_t service = 8, std::int32_t power = 5, std::int32_t ats = 4) {
    PluginPort& p = d.plugin();
    p.Load();
    d.spec(service, power, ats);
    p.Initialize(0);
    p.SetReverser(1);
    d.power(0);
    d.brake(0);
    p.DoorClose();
}
void end(Driver& d) {
    d.plugin().Dispose();
}

// The calls of a simulator's usual drive, once started.
void usualCalls(Driver& d) {
    PluginPort& p = d.plugin();
    float speed = 0.0f;
    for (int f = 0; f < 600; ++f) {
        if (f == 10) d.power(3);
        if (f == 300) d.power(0);
        if (f == 320) p.SetBeaconData(BeaconData{0, 2, 0, 0});
        if (f == 330) p.SetBeaconData(BeaconData{1, 2, 0, 0});
        if (f == 400) d.brake(4);
        if (f == 450) p.KeyDown(2), p.KeyUp(2);
        if (f == 500) p.SetSignal(3);
        // Every kind of horn, one a frame.
        if (f >= 500 && f < 500 + ats::binding::hornKindCount) p.HornBlow(f - 500);
        speed = f < 300 ? speed + 0.1f : std::max(0.0f, speed - 0.2f);
        d.frame(16, speed);
    }
}

void usualDrive(Driver& d, int) {
    start(d);
    usualCalls(d);
    end(d);
}

// The usual drive from a second at a standstill, as a simulator starts a
// train that the driver reloaded: where the scenario starts, its clock back
// at the scenario's start.
void reloadedDrive(Driver& d) {
    start(d);
    for (int f = 0; f < 60; ++f) d.frame(16, 0.0f);
    usualCalls(d);
    end(d);
}

void initializeAgain(Driver& d, int) {
    start(d);
    PluginPort& p = d.plugin();
    for (int round = 0; round < 3; ++round) {
        for (int f = 0; f < 100; ++f) d.frame(16, 40.0f);
        p.Initialize(round);  // a jump to another station, or a restart
        for (int f = 0; f < 100; ++f) d.frame(16, 0.0f);
    }
    end(d);
}

void everyNotchCount(Driver& d, int) {
    PluginPort& p = d.plugin();
    p.Load();
    for (std::int32_t service = 1; service <= 32; ++service) {
        d.spec(service, 5, service == 1 ? 0 : service / 2);
        p.Initialize(0);
        for (std::int32_t brake = 0; brake <= service + 1; ++brake) {
            d.brake(brake);
            d.frame(16, 30.0f);
        }
    }
    d.spec(8, 5, 0);  // an ATS notch of 0
    p.Initialize(0);
    for (int f = 0; f < 50; ++f) d.frame(16, 60.0f);
    end(d);
}

void clockJumps(Driver& d, int) {
    start(d);
    const std::int32_t jumps[] = {0, 0, 3600000, -3600000, 1, -16, 86400000};
    for (const std::int32_t dt : jumps) {
        for (int f = 0; f < 20; ++f) d.frame(f == 0 ? dt : 16, 50.0f);
    }
    // Across the 32-bit clock's wrap, and back.
    d.at(std::numeric_limits<std::int32_t>::max() - 40, 50.0f);
    for (int f = 0; f < 20; ++f) d.frame(16, 50.0f);
    d.at(std::numeric_limits<std::int32_t>::min(), 50.0f);
    d.at(std::numeric_limits<std::int32_t>::max(), 50.0f);
    for (int f = 0; f < 20; ++f) d.frame(0, 50.0f);  // frames of no time
    end(d);
}

void oddSpeeds(Driver& d, int) {
    start(d);
    const float speeds[] = {0.0f,    -0.0f,   -5.0f,
                            -120.0f, 1000.0f, std::numeric_limits<float>::quiet_NaN(),
                            370.0f,  0.0f};
    for (const float s : speeds) {
        for (int f = 0; f < 30; ++f) d.frame(16, s);
    }
    end(d);
}

void everyBeacon(Driver& d, int) {
    start(d);
    PluginPort& p = d.plugin();
    const std::int32_t extremes[] = {0, -1, 1, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t type = 0; type <= 255; ++type) {
        for (const std::int32_t v : extremes) {
            p.SetBeaconData(BeaconData{type, v, v, v});
            d.frame(16, 60.0f);
        }
    }
    end(d);
}

void everyKey(Driver& d, int) {
    start(d);
    PluginPort& p = d.plugin();
    for (std::int32_t key = 0; key < ats::binding::pluginKeyCount; ++key) {
        p.KeyDown(key);
        d.frame(16, 20.0f);
        p.KeyUp(key);
        d.frame(16, 20.0f);
    }
    // Held together, released in another order.
    for (std::int32_t key = 0; key < ats::binding::pluginKeyCount; ++key) p.KeyDown(key);
    d.frame(16, 20.0f);
    for (std::int32_t key = ats::binding::pluginKeyCount - 1; key >= 0; --key) p.KeyUp(key);
    d.frame(16, 20.0f);
    end(d);
}

void everyDoorOrder(Driver& d, int) {
    PluginPort& p = d.plugin();
    p.Load();
    d.spec(8, 5, 4);
    p.Initialize(0);
    p.DoorOpen();  // doors open at the start
    d.frame(16, 0.0f);
    p.DoorOpen();  // twice
    d.frame(16, 0.0f);
    p.DoorClose();
    p.DoorClose();  // twice
    d.frame(16, 0.0f);
    p.SetReverser(1);
    d.power(3);
    for (int f = 0; f < 60; ++f) d.frame(16, 10.0f);
    p.DoorOpen();  // while moving
    for (int f = 0; f < 60; ++f) d.frame(16, 10.0f);
    p.DoorClose();
    p.DoorOpen();  // closed and opened in one frame
    d.frame(16, 0.0f);
    end(d);
}

// The frames of a drive of random calls at a strictness, unless shortened
// (the budget, below).
int randomFrames(int strictness) {
    return 400 * strictness * strictness;
}

// Calls in an order only the seed decides: handles within the vehicle's
// notches, keys, beacons, doors, signals, horns, the clock and the speed, many
// thousands of frames at high strictness (randomFrames).
void randomCalls(Driver& d, int frames, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto pick = [&](std::uint64_t n) { return static_cast<std::int32_t>(rng() % n); };
    start(d);
    PluginPort& p = d.plugin();
    float speed = 0.0f;
    for (int f = 0; f < frames; ++f) {
        switch (pick(40)) {
            case 0:
                d.brake(pick(static_cast<std::uint64_t>(d.service() + 2)));
                break;
            case 1:
                d.power(pick(static_cast<std::uint64_t>(d.powerNotches() + 1)));
                break;
            case 2:
                p.SetReverser(pick(3) - 1);
                break;
            case 3:
                p.KeyDown(pick(ats::binding::pluginKeyCount));
                break;
            case 4:
                p.KeyUp(pick(ats::binding::pluginKeyCount));
                break;
            case 5:
                p.SetBeaconData(BeaconData{pick(256), pick(7), 0, pick(2000) - 100});
                break;
            case 6:
                p.DoorOpen();
                break;
            case 7:
                p.DoorClose();
                break;
            case 8:
                p.SetSignal(pick(7));
                break;
            case 9:
                if (pick(20) == 0) p.Initialize(pick(3));
                break;
            case 10:
                if (pick(50) == 0) d.spec(1 + pick(32), 1 + pick(8), pick(10));
                break;
            case 11:
                p.HornBlow(pick(ats::binding::hornKindCount));
                break;
            default:
                break;
        }
        speed = std::clamp(speed + static_cast<float>(pick(21) - 10) * 0.1f, -20.0f, 400.0f);
        d.frame(pick(10) == 0 ? pick(200) : 16, pick(500) == 0 ? 1000.0f : speed);
    }
    end(d);
}

// The drive measured: Elapse measured from frame measuredFrom on, for
// measuredFrames frames (drives.h says why).
void measuredDrive(Driver& d, int) {
    start(d);
    PluginPort& p = d.plugin();
    float speed = 0.0f;
    for (int f = 0; f < measuredFrom + measuredFrames; ++f) {
        if (f == measuredFrom) {
            d.measured().startMeasuring();
        }
        if (f == 10) d.power(3);
        if (f % 200 == 150) p.SetBeaconData(BeaconData{0, 2, 0, 0});
        if (f % 200 == 160) p.SetBeaconData(BeaconData{1, 2, 0, 0});
        if (f % 200 == 190) p.KeyDown(2), p.KeyUp(2);
        speed = std::min(speed + 0.1f, 80.0f);
        d.frame(f % 3 == 2 ? 16 : 17, speed);  // 60 frames in 1000 ms
    }
    end(d);
}

struct Drive {
    const char* name;
    int strictness;
    bool twice;  // made again after a fresh load, for SameTwice
    void (*run)(Driver&, int strictness);
    bool measured = false;  // its Elapse measured, for RealTime
};
constexpr Drive drives[] = {
    {"a simulator's usual calls", 1, true, usualDrive},
    {"Initialize again in the middle of a run", 2, false, initializeAgain},
    {"1 to 32 service notches, and an ATS notch of 0", 2, false, everyNotchCount},
    {"the clock jumping, standing still and wrapping", 3, false, clockJumps},
    {"speeds of 0, -0, backwards, 1000 km/h and NaN", 3, false, oddSpeeds},
    {"every beacon type 0 to 255 with extreme values", 4, false, everyBeacon},
    {"every key pressed and released", 4, false, everyKey},
    {"the doors in every order", 4, false, everyDoorOrder},
    {"a drive measured", 5, false, measuredDrive, true},
};

}  // namespace

// The drives at the options' strictness, in their order.
std::vector<Made> drivesFor(const Options& o) {
    std::vector<Made> made;
    for (const Drive& drive : drives) {
        if (drive.strictness > o.strictness) continue;
        const int strictness = o.strictness;
        made.push_back({drive.name,
                        [drive, strictness](Driver& d, int) { drive.run(d, strictness); },
                        drive.twice, drive.measured, 0});
    }
    // A simulator loads the plug-in again when the driver reloads the train,
    // in the same process and without unloading it.
    if (o.strictness >= checks[Reloads].strictness) {
        made.push_back(
            {"the usual calls from a standstill, then Load again after Dispose and the "
             "same calls",
             [](Driver& d, int) { reloadedDrive(d); }, false, false, 0, true});
    }
    const int randomDrives = o.strictness >= 8 ? 3 : o.strictness >= 5 ? 2 : 1;
    for (int k = 0; k < randomDrives; ++k) {
        const std::uint64_t seed = o.seed + static_cast<std::uint64_t>(k);
        made.push_back({"random calls from seed " + std::to_string(seed),
                        [seed](Driver& d, int frames) { randomCalls(d, frames, seed); }, true,
                        false, randomFrames(o.strictness)});
    }
    return made;
}

}  // namespace simhost::validation
