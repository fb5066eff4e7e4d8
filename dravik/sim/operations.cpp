// SPDX-License-Identifier: MIT
// The six operations of the port access library over simulated ports.
#include <algorithm>
#include <cstring>

#include "dravik.h"
#include "sim.h"

namespace {

int32_t errorCalls = 0;

}  // namespace

extern "C" {

int16_t DRAVIK_CALL ReadPortValue(uint16_t port) {
  int16_t value = Scenario().portValue[port];
  LogCall(SimCall::ReadPortValue, port, value);
  return value;
}

int32_t DRAVIK_CALL FetchErrorText(char* buffer) {
  SimScenario& scenario = Scenario();
  ++errorCalls;
  int32_t result = 0;
  if (errorCalls <= SimScenario::kMaxErrorCalls) {
    if (scenario.errorSet[errorCalls]) {
      // The text as written, with its zero byte when there is room for one;
      // never past the end of the caller's buffer.
      const std::string& text = scenario.errorText[errorCalls];
      size_t length = std::min(text.size(), kErrorBufferLength);
      std::memcpy(buffer, text.data(), length);
      if (length < kErrorBufferLength) buffer[length] = '\0';
      result = 1;
    }
    if (scenario.errorResultSet[errorCalls]) result = scenario.errorResult[errorCalls];
  }
  LogCall(SimCall::FetchErrorText, result);
  return result;
}

int32_t DRAVIK_CALL PlatformSupportsDirectAccess(void) {
  int32_t supported = Scenario().directAccess;
  LogCall(SimCall::PlatformSupportsDirectAccess, supported);
  return supported;
}

int32_t DRAVIK_CALL AllowPortRange(uint16_t first, uint16_t last) {
  Scenario();
  LogCall(SimCall::AllowPortRange, first, last);
  SetPortsGranted(first, last, true);
  InstallInTrap();
  return 1;
}

int32_t DRAVIK_CALL RevokePortRange(uint16_t first, uint16_t last) {
  Scenario();
  LogCall(SimCall::RevokePortRange, first, last);
  SetPortsGranted(first, last, false);
  return 1;
}

int32_t DRAVIK_CALL SelectAccessMode(int32_t mode) {
  Scenario();
  LogCall(SimCall::SelectAccessMode, mode);
  return 1;
}

}  // extern "C"
