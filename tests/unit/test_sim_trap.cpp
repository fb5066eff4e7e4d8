// The simulated library's IN emulation: both encodings of IN on a granted
// port read the simulated value; an IN on any other port is logged and ends
// the process with the platform's fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "direct_port_read.h"
#include "dravik.h"

namespace {

const std::string scenarioPath = "/tmp/porttime-trap-" + std::to_string(getpid()) + ".scenario";
const std::string logPath = "/tmp/porttime-trap-" + std::to_string(getpid()) + ".log";
const bool simulationReady = [] {
  std::ofstream(scenarioPath) << "value.64 = 171\nvalue.888 = 0x5a\n";
  setenv("DRAVIK_SIM", scenarioPath.c_str(), 1);
  setenv("DRAVIK_SIM_LOG", logPath.c_str(), 1);
  return true;
}();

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
  ASSERT_TRUE(simulationReady);
  EXPECT_EXIT(ReadGrantedThenUngranted(), ::testing::KilledBySignal(SIGSEGV), "");
  std::ifstream file(logPath);
  std::stringstream log;
  log << file.rdbuf();
  EXPECT_EQ(log.str(),
            "AllowPortRange 64 64\n"
            "AllowPortRange 888 888\n"
            "in 888\n"
            "in 64\n"
            "RevokePortRange 888 888\n"
            "in 888 fault\n");
  std::remove(scenarioPath.c_str());
  std::remove(logPath.c_str());
}

}  // namespace
