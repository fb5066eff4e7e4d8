// SPDX-License-Identifier: MIT
// IN on simulated ports: which ports AllowPortRange granted, and what an IN
// that the trap caught reads.
#include <bitset>

#include "sim.h"

namespace {

std::bitset<65536> granted;

}  // namespace

void SetPortsGranted(uint16_t first, uint16_t last, bool grant) {
  for (uint32_t port = first; port <= last; ++port) granted.set(port, grant);
}

bool DecodeIn(const uint8_t* code, uint16_t dx, uint16_t* port, int* length) {
  if (code[0] == 0xEC) {  // in al, dx
    *port = dx;
    *length = 1;
    return true;
  }
  if (code[0] == 0xE4) {  // in al, imm8
    *port = code[1];
    *length = 2;
    return true;
  }
  return false;
}

bool EmulateIn(uint16_t port, uint8_t* value) {
  if (!granted.test(port)) {
    LogCall(SimCall::InFault, port);
    FlushCallLog();
    return false;
  }
  LogCall(SimCall::In, port);
  *value = Scenario().portValue[port];
  return true;
}
