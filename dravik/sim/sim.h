// SPDX-License-Identifier: MIT
// The simulated port library: what its files offer each other, one group
// per file: the scenario, the call log, the emulation of IN, and the trap
// that catches IN.
#pragma once

#include <cstdint>
#include <string>

// What the scenario file named by DRAVIK_SIM says.
struct SimScenario {
  // What PlatformSupportsDirectAccess returns.
  int32_t directAccess = 1;
  // The N-th FetchErrorText call, counted from 1: errorText[N] is the text
  // it writes when errorSet[N], errorResult[N] what it returns (1 when the
  // scenario gives a text and no result, else 0).
  static constexpr int kMaxErrorCalls = 64;
  bool errorSet[kMaxErrorCalls + 1] = {};
  std::string errorText[kMaxErrorCalls + 1];
  bool errorResultSet[kMaxErrorCalls + 1] = {};
  int32_t errorResult[kMaxErrorCalls + 1] = {};
  uint8_t portValue[65536];
};

// Loads the scenario and opens the call log on first use.
SimScenario& Scenario();

// Parses scenario text into scenario; problems go to standard error.
void ParseScenario(const std::string& text, SimScenario* scenario);

// Turns the escapes \0 \n \\ \xHH of an error text into bytes.
std::string UnescapeText(const std::string& text);

// One line per library call, ports in decimal. A run of identical lines is
// written once, with " xN" appended.
enum class SimCall {
  PlatformSupportsDirectAccess,
  SelectAccessMode,
  AllowPortRange,
  FetchErrorText,
  ReadPortValue,
  RevokePortRange,
  In,
  InFault,
};
void LogCall(SimCall call, int32_t a, int32_t b = 0);
// Writes the pending run of identical lines; called at exit and before a
// fault ends the process.
void FlushCallLog();
void OpenCallLog(const char* path);
// Writes a line of the caller's own into the call log, after the pending
// run, so that a test compiled with the library can show its own events
// (console writes, say) among the library calls.
void LogNote(const std::string& text);

// Grants (or takes back) the ports first..last: the program may read them
// with IN.
void SetPortsGranted(uint16_t first, uint16_t last, bool grant);

// Decodes the instruction at code: in al,dx (0xEC, the port from dx) or
// in al,imm8 (0xE4 ib). False for any other instruction.
bool DecodeIn(const uint8_t* code, uint16_t dx, uint16_t* port, int* length);

// What an IN on the port does: logs it, and gives the port's value when the
// port is granted. False for an ungranted port: the log then says so and is
// flushed, and the caller lets the process fault.
bool EmulateIn(uint16_t port, uint8_t* value);

// Installs the handler that emulates IN on granted ports (once).
void InstallInTrap();
