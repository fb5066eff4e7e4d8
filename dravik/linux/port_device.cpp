// Normal-mode reads: one pread of /dev/port at the port's offset each.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "port_access.h"

namespace {

std::string devicePath = "/dev/port";
int device = -1;

}  // namespace

void UsePortDevice(const char* path) {
  if (device >= 0) close(device);
  device = -1;
  devicePath = path;
}

bool ReadThroughPortDevice(uint16_t port, uint8_t* value) {
  // Opened on the first read and kept; a failed open is tried again on the
  // next read, so a device that appears later is found.
  if (device < 0) {
    device = open(devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (device < 0) {
      RecordSystemError("opening /dev/port to read", port, port, errno);
      return false;
    }
  }
  ssize_t got = pread(device, value, 1, port);
  if (got == 1) return true;
  if (got < 0) {
    RecordSystemError("reading /dev/port at", port, port, errno);
  } else {
    RecordPortError("reading /dev/port at", port, port, "short read (0 of 1 byte)",
                    kRightsRemedy);
  }
  return false;
}
