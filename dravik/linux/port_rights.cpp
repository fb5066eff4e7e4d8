// SPDX-License-Identifier: MIT
// Fast mode: ports opened to the process with ioperm, and which ones are.
#include "port_rights.h"

#include <sys/io.h>

#include <cerrno>

#include "error_text.h"
#include "port_device.h"

namespace {

constexpr uint32_t kPortCount = 65536;
uint64_t granted[kPortCount / 64];

// ioperm on first..last, and the record of which ports are open.
bool SetPortRights(uint16_t first, uint16_t last, bool open) {
  const PortCall call = open ? PortCall::kOpenPorts : PortCall::kClosePorts;
  if (last < first) {
    RecordPortError(call, first, last, "the range ends before it starts",
                    "give the lower port first");
    return false;
  }
  if (ioperm(first, uint32_t{last} - first + 1, open ? 1 : 0) != 0) {
    RecordRefusal(call, first, last, errno, PortDevicePath());
    return false;
  }
  for (uint32_t port = first; port <= last; ++port) {
    uint64_t bit = uint64_t{1} << (port % 64);
    granted[port / 64] = open ? granted[port / 64] | bit : granted[port / 64] & ~bit;
  }
  return true;
}

}  // namespace

bool KernelHasIoperm() {
  // A range past the last port: a kernel with ioperm refuses it (EINVAL)
  // without touching any grant; one without ioperm answers ENOSYS.
  return ioperm(kPortCount, 1, 0) == 0 || errno != ENOSYS;
}

bool GrantPorts(uint16_t first, uint16_t last) { return SetPortRights(first, last, true); }

bool RevokePorts(uint16_t first, uint16_t last) { return SetPortRights(first, last, false); }

bool PortGranted(uint16_t port) { return (granted[port / 64] >> (port % 64)) & 1; }
