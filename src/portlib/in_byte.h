// SPDX-License-Identifier: MIT
// The processor's 8-bit port input, written once for the program's fast
// loop and for the fast-mode read of our Linux library.
#pragma once

#include <cstdint>

// Reads one byte from the port with the IN instruction: "in al, dx", or
// "in al, imm8" for a constant port below 256. The port must be open to the
// process, or the processor faults. volatile: every call is one real read,
// never left out or merged with another, although its value is discarded.
inline uint8_t InByte(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}
