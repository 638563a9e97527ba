// A stand-in for libusb-1.0 that lists the USB devices a test names and refuses to open
// any of them (LIBUSB_ERROR_ACCESS), as the system does for a user without the rights to
// their device nodes. It serves the functions that libftdi1 and our D2XX library call to
// list converters and read their descriptions. The devices present at the start are named
// by the environment variable OSTRANA_LIBUSB_STANDIN_DEVICES (preloaded into the program,
// the stand-in shows what the program does with such a cable).
#pragma once

extern "C" {

// The devices present from now on: "VVVV:PPPP" (vendor and product ID in hexadecimal),
// separated by blanks; at most 8. An empty text: none.
void OstranaLibusbStandinSetDevices(const char* ADevices);
// How often a device was asked to open since the program started.
int OstranaLibusbStandinOpenAttempts();
}
