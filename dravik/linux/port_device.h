// SPDX-License-Identifier: MIT
// Normal-mode reads: one pread of the port device (/dev/port) at the port's
// offset each, the device opened on the first read and kept. The read is
// inline here, so that ReadPortValue holds the system call itself;
// port_device.cpp opens the device and records what failed.
#pragma once

#include <cstdint>

#include "kernel_entry.h"

// Hidden, as the library's own: its code reaches these variables directly,
// not through the global offset table, which would cost the timed read a load.
#pragma GCC visibility push(hidden)

// The port device once a read has opened it, else -1.
extern int portDevice;
// The device of ReadPortValue's first, inline system call: the port device
// while the inline read is aimed at it (normal mode), else -1 (fast mode,
// or before the opening), on which that call fails at once (EBADF) and the
// read goes on out of line. The normal-mode read thus tests no mode.
extern int inlineReadDevice;
// Aims the inline read at the port device (true) or at none (false).
void AimInlineRead(bool atDevice);

// What a read that did not give its byte does next: opens the device on the
// first read and reads again, or records the error. Kept out of line.
bool OpenDeviceOnFirstReadOrRecordError(uint16_t port, uint8_t* value, long got);

// One read of the port through the port device, opened on the first read
// and kept. False on failure, after recording the error.
inline bool ReadThroughPortDevice(uint16_t port, uint8_t* value) {
  long got = PreadPortDevice(portDevice, value, port);
  if (got == 1) [[likely]]
    return true;
  return OpenDeviceOnFirstReadOrRecordError(port, value, got);
}

// Makes later reads use the device at path (tests use plain files); the open
// device is closed.
void UsePortDevice(const char* path);
// The device that reads use.
const char* PortDevicePath();

#pragma GCC visibility pop
