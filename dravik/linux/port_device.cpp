// SPDX-License-Identifier: MIT
// The port device's opening, and the errors of its reads; the read itself
// is inline in port_device.h.
#include "port_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "error_text.h"
#include "refusal_cause.h"

int portDevice = -1;
int inlineReadDevice = -1;

namespace {

std::string devicePath = "/dev/port";
bool inlineAtDevice = true;

void SetInlineReadDevice() { inlineReadDevice = inlineAtDevice ? portDevice : -1; }

}  // namespace

void AimInlineRead(bool atDevice) {
  inlineAtDevice = atDevice;
  SetInlineReadDevice();
}

void UsePortDevice(const char* path) {
  if (portDevice >= 0) close(portDevice);
  portDevice = -1;
  SetInlineReadDevice();
  devicePath = path;
}

const char* PortDevicePath() { return devicePath.c_str(); }

bool OpenDeviceOnFirstReadOrRecordError(uint16_t port, uint8_t* value, long got) {
  // Not open yet (the read got EBADF): open it now and read again. A failed
  // open is tried again on the next read, so a device that appears later is
  // found.
  if (portDevice < 0) {
    FindKernelEntry();
    portDevice = open(devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    SetInlineReadDevice();
    if (portDevice < 0) {
      RecordRefusal(PortCall::kOpenDevice, port, port, errno, devicePath.c_str());
      return false;
    }
    got = PreadPortDevice(portDevice, value, port);
    if (got == 1) return true;
  }
  if (got < 0) {
    RecordRefusal(PortCall::kReadDevice, port, port, static_cast<int>(-got), devicePath.c_str());
  } else {
    RecordPortError(PortCall::kReadDevice, port, port, "short read (0 of 1 byte)",
                    kNotThePortDevice);
  }
  return false;
}
