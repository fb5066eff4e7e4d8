// SPDX-License-Identifier: MIT
// The simulated library's IN emulation: both encodings of IN on a granted
// port read the simulated value; an IN on any other port is logged and ends
// the process with the platform's fault.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "direct_port_read.h"
#include "dravik.h"
#include "sim_files.h"

namespace {

int ReadPort64WithImmediate() {
  uint8_t value;
  asm volatile("inb $0x40, %0" : "=a"(value));
  return value;
}

void ReadGrantedThenUngranted() {
  AllowPortRange(64, 64);
  AllowPortRange(888, 888);
  if (DirectPortRead(888) != 0x5a || ReadPort64WithImmediate() != 171) std::_Exit(3);
  RevokePortRange(888, 888);
  DirectPortRead(888);
}

TEST(SimulatedIn, EmulatesGrantedPortsAndFaultsOnOthers) {
  const SimFiles& sim = UseSimulation("trap", "value.64 = 171\nvalue.888 = 0x5a\n");
  EXPECT_EXIT(ReadGrantedThenUngranted(), ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(ReadWholeFile(sim.log),
            "AllowPortRange 64 64\n"
            "AllowPortRange 888 888\n"
            "in 888\n"
            "in 64\n"
            "RevokePortRange 888 888\n"
            "in 888 fault\n");
}

}  // namespace
