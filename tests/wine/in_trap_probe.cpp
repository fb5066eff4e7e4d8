// SPDX-License-Identifier: MIT
// Run beside the simulated dravik.dll: IN on granted ports, in both of its
// encodings, reads the simulated values; IN on a port that is no longer
// granted must end the process with the platform's fault.
#include <cstdint>

#include "direct_port_read.h"
#include "dravik.h"

namespace {

int ReadPort64WithImmediate() {
  uint8_t value;
  asm volatile("inb $0x40, %0" : "=a"(value));
  return value;
}

}  // namespace

int main() {
  AllowPortRange(64, 64);
  AllowPortRange(888, 888);
  if (DirectPortRead(888) != 0x5a || ReadPort64WithImmediate() != 171) return 3;
  RevokePortRange(888, 888);
  DirectPortRead(888);
  return 0;  // not reached when the fault ends the process
}
