/* plugin_interface.h: the records and the sixteen exports of a plug-in. */
#ifndef PLUGIN_INTERFACE_H
#define PLUGIN_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fixes the binary interface between a plug-in and its host: four records of 4-byte fields, which
   leave no padding, and sixteen functions that pass those records by value. guide_test.cpp
   compares this text with the guide's printed copy, and its layouts and declaration order with the
   binding's, so all must change together. */
typedef struct VehicleSpec {
    int32_t serviceNotches; /* offset 0 */
    int32_t unread4;        /* 4 */
    int32_t atsNotch;       /* 8 */
    int32_t unread12;       /* 12 */
    int32_t unread16;       /* 16 */
} VehicleSpec;              /* 20 bytes */

typedef struct VehicleState {
    int32_t unread0[2];  /* offset 0 */
    float speed;         /* 8 */
    /* Milliseconds since midnight: a run starting at 07:30:00 first gives 27000000. */
    int32_t time;        /* 12 */
    int32_t unread16[6]; /* 16 */
} VehicleState;          /* 40 bytes */

typedef struct BeaconData {
    int32_t type;     /* offset 0 */
    int32_t signal;   /* 4 */
    int32_t unread8;  /* 8 */
    int32_t optional; /* 12 */
} BeaconData;         /* 16 bytes */

typedef struct Handles {
    int32_t brake;    /* offset 0 */
    int32_t power;    /* 4 */
    int32_t reverser; /* 8 */
} Handles;            /* 12 bytes */

/* The sizes, checked by the compiler: an array of -1 entries is an error. */
typedef char VehicleSpecIs20Bytes[sizeof(VehicleSpec) == 20 ? 1 : -1];
typedef char VehicleStateIs40Bytes[sizeof(VehicleState) == 40 ? 1 : -1];
typedef char BeaconDataIs16Bytes[sizeof(BeaconData) == 16 ? 1 : -1];
typedef char HandlesIs12Bytes[sizeof(Handles) == 12 ? 1 : -1];

void __stdcall Load(void);
void __stdcall Dispose(void);
int __stdcall GetPluginVersion(void);
void __stdcall SetVehicleSpec(VehicleSpec vehicle);
void __stdcall Initialize(int mode);
/* On the 32-bit stack the callee removes 52 bytes: 40 for the record, 4 for each array pointer and
   4 for the hidden address where the 12-byte result goes. */
Handles __stdcall Elapse(VehicleState state, int* panel, int* sound);
void __stdcall SetPower(int notch);
void __stdcall SetBrake(int notch);
void __stdcall SetReverser(int position);
void __stdcall KeyDown(int key);
void __stdcall KeyUp(int key);
void __stdcall HornBlow(int kind);
void __stdcall DoorOpen(void);
void __stdcall DoorClose(void);
void __stdcall SetSignal(int aspect);
void __stdcall SetBeaconData(BeaconData beacon);

#ifdef __cplusplus
}
#endif

#endif
