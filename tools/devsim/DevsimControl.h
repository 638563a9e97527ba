// The control function of the simulated device, looked up by name by the tests:
//     int OstranaDevsimControl(const char* ACommand, char* AReply, int AReplySize)
// It runs one command and returns 0, or 1 for an unknown command or bad arguments; the
// reply text (a query's answer or the reason of a failure) is copied into AReply.
//
// Commands:
//   reset                      power-on state of the loaded profile, no faults, plugged;
//                              then the profile's own commands (its key "commands") run
//   profile FILE               loads a profile file, then as reset
//   pacing on|off              bytes travel at the converter's rate
//   latency-model on|off       received bytes reach the host as the chip's latency timer
//                              and 62-byte packets allow
//   unplug, plug               the converter leaves and returns (the device powers up)
//   deny-access on|off         the converter stays listed, but without its description,
//                              and opening it answers FT_DEVICE_NOT_OPENED, as for a user
//                              without the rights to its USB device
//   power-cycle                the device restarts
//   silence N|on|off           drops the next N answers (on: all)
//   delay MS                   every answer goes out MS milliseconds later (0: none)
//   corrupt-crc [N]            the next N answers (1) carry a broken CRC
//   stale-number [N]           the next N answers (1) carry an earlier request's number
//   forget-session             the device forgets its session
//   refuse-all on|off          every frame is answered with 0xF1
//   strict-session on|off      while the device holds a session, frames of session 0 other
//                              than the session start are answered with 0xF1 (a profile
//                              sets it with "strictSession": true)
//   error ID CODE|off          every request to object ID is answered with CODE (0xE0 to
//                              0xFF)
//   fail-status N|on|off       the next N status queries of the host fail
//   modem VALUE                new modem status bits (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80)
//   success-code N             the result code of successful answers (0: the command's)
//   lower-case on|off          answers in lower-case hexadecimal digits
//   set ID HEX, get ID         a setting's raw value
//   object ID HEX              sets an object that only answers reads (identity)
//   bootloader ...             the boot loader's settings, faults and queries (see
//                              DevsimBootloader.h)
//   clear-requests             empties the log of received frames
// Queries: session, stats, fluid-table, quick-action, clock, nozzle, last-request, line,
// requests (the frames received since reset or clear-requests: "CMD:ID:DATA", command and
// data in hexadecimal, ID in decimal, separated by blanks).
#pragma once

class TDevsimConverter;

using TOstranaDevsimControl = int (*)(const char* ACommand, char* AReply, int AReplySize);

// The converter of this library.
TDevsimConverter& DevsimConverter();
