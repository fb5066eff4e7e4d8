// SPDX-License-Identifier: MIT
// The program's own port read: one 8-bit IN instruction.
#pragma once

#include <cstdint>

#include "in_byte.h"

// Reads one byte from the port and returns it in the low 8 bits; the port
// must be open to the process (InByte says why every call is a real read).
inline int32_t DirectPortRead(uint16_t port) { return InByte(port); }
