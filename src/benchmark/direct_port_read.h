// The program's own port read: one 8-bit IN instruction.
#pragma once

#include <cstdint>

// Reads one byte from the port with the processor's IN instruction and
// returns it in the low 8 bits. The port must be open to the process, or
// the processor faults. volatile: every call is one real read, never left
// out or merged with another, although its value is discarded.
inline int32_t DirectPortRead(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}
