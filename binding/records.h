// The records exchanged with the host across the DLL boundary.
//
// Little-endian int32 and IEEE-754 float32, no gaps; sizes and offsets are
// fixed by the host and asserted below. Fields the plug-in never reads are
// named as such.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/plugin.h"

namespace ats::binding {

struct VehicleSpec {
    std::int32_t serviceNotches;
    std::int32_t notRead4;
    std::int32_t atsNotch;
    std::int32_t notRead12;
    std::int32_t notRead16;

    bool operator==(const VehicleSpec&) const = default;
};

struct VehicleState {
    std::int32_t notRead0[2];
    float speed;        // km/h, negative when moving backwards
    std::int32_t time;  // ms
    std::int32_t notRead16[6];

    bool operator==(const VehicleState&) const = default;
};

struct BeaconData {
    std::int32_t type;
    std::int32_t signal;
    std::int32_t notRead8;
    std::int32_t optional;

    bool operator==(const BeaconData&) const = default;
};

// What Elapse hands back is the core's own type: the record the interface
// names, laid out as it says (below).
using Handles = ats::HandleOutputs;

static_assert(sizeof(VehicleSpec) == 20);
static_assert(offsetof(VehicleSpec, serviceNotches) == 0);
static_assert(offsetof(VehicleSpec, notRead4) == 4);
static_assert(offsetof(VehicleSpec, atsNotch) == 8);
static_assert(offsetof(VehicleSpec, notRead12) == 12);
static_assert(offsetof(VehicleSpec, notRead16) == 16);

static_assert(sizeof(VehicleState) == 40);
static_assert(offsetof(VehicleState, notRead0) == 0);
static_assert(offsetof(VehicleState, speed) == 8);
static_assert(offsetof(VehicleState, time) == 12);
static_assert(offsetof(VehicleState, notRead16) == 16);

static_assert(sizeof(BeaconData) == 16);
static_assert(offsetof(BeaconData, type) == 0);
static_assert(offsetof(BeaconData, signal) == 4);
static_assert(offsetof(BeaconData, notRead8) == 8);
static_assert(offsetof(BeaconData, optional) == 12);

static_assert(sizeof(Handles) == 12);
static_assert(offsetof(Handles, brake) == 0);
static_assert(offsetof(Handles, power) == 4);
static_assert(offsetof(Handles, reverser) == 8);

static_assert(sizeof(float) == 4 && sizeof(std::int32_t*) == sizeof(void*));

}  // namespace ats::binding
