// SPDX-License-Identifier: MIT
// The two timed runs; each prints exactly one line.
#pragma once

#include <cstdint>

// Every read through the library's ReadPortValue. The port is the low 16
// bits of address.
void TimedNormalRun(int32_t address, int32_t count);

// The library opens the port, then every read is the program's own IN
// instruction.
void TimedFastRun(int32_t address, int32_t count);
