// The device objects the program addresses with IBC commands, by object ID.
#pragma once

#include <cstdint>

// Session: write-unaffected of the new session number (2 bytes); afterwards the device
// serves frames of that session only and answers others with 0xF1.
constexpr uint16_t IBC_ID_SESSION = 0xFF01;
// Device clock: custom command with the seconds since 1970-01-01 local time (4 bytes).
constexpr uint16_t IBC_ID_DEVICE_CLOCK = 20005;

// Identity, read after a session start.
constexpr uint16_t IBC_ID_PRODUCT_NUMBER = 903;
constexpr uint16_t IBC_ID_HARDWARE_VERSION = 902;
constexpr uint16_t IBC_ID_FIRMWARE_VERSION = 3001;
constexpr uint16_t IBC_ID_ENVIRONMENT = 201;
constexpr uint16_t IBC_ID_PRODUCTION_DATE = 905;
constexpr uint16_t IBC_ID_EMBEDDED_SPEC = 31010; // format version and revision

// Echo (answered by any success code) and reset (not answered; the device restarts, into
// its bootloader at a firmware update) address object 0.
constexpr uint16_t IBC_ID_ECHO = 0;
constexpr uint16_t IBC_ID_RESET = 0;

// Download of a file and its meta text in blocks: stream ID, or stream ID and block index.
constexpr uint16_t IBC_ID_DOWNLOAD = 31000;

// Fluid transfer: table items of 3 bytes, then fluid ID, item count and mixing ratio.
constexpr uint16_t IBC_ID_FLUID_TABLE_ITEM = 204;
constexpr uint16_t IBC_ID_FLUID_ID = 202;
constexpr uint16_t IBC_ID_FLUID_TABLE_SIZE = 203;
constexpr uint16_t IBC_ID_MIXING_RATIO = 9;

// Live record, read as a whole and laid out by the specification's live data structure.
constexpr uint16_t IBC_ID_LIVE_RECORD = 10000;
// Quick action: custom command with duration in tenths of a second and type (16 bits
// each); four zero bytes stop.
constexpr uint16_t IBC_ID_QUICK_ACTION = 20000;

// Nozzle calculator: read the 4-byte measurement; a write of four zero bytes resets it.
constexpr uint16_t IBC_ID_NOZZLE_CALCULATOR = 1001;
// Event memory: number of entries; one 18-byte entry by its 2-byte index.
constexpr uint16_t IBC_ID_EVENT_COUNT = 9001;
constexpr uint16_t IBC_ID_EVENT_ENTRY = 9002;
// Present resistance of the fill-level sensor (2 bytes).
constexpr uint16_t IBC_ID_FILL_LEVEL_RESISTANCE = 1100;
