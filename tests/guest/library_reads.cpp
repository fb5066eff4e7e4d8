// SPDX-License-Identifier: MIT
// Shows that values read from real ports reach ReadPortValue, in both modes.
// Run as root in the guest: it writes bytes into the CMOS memory of the
// emulated clock chip (index port &H70, data port &H71) with its own OUT, and
// reads each back through the library. A library that returned a constant,
// the wrong port or nothing at all would not give back all the bytes.
#include <sys/io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dravik.h"

namespace {

constexpr uint16_t kCmosIndex = 0x70;
constexpr uint16_t kCmosData = 0x71;
// A byte of the clock chip's battery-backed memory that nothing else uses.
constexpr uint8_t kScratchByte = 0x40;

bool NoPendingError(const char* when) {
  char buffer[200];
  if (FetchErrorText(buffer) == 0) return true;
  std::printf("library error %s: %.200s\n", when, buffer);
  return false;
}

bool ChecksInMode(int32_t mode) {
  const char* name = mode ? "fast" : "normal";
  SelectAccessMode(mode);
  if (mode) AllowPortRange(kCmosData, kCmosData);
  if (!NoPendingError(name)) return false;
  bool good = true;
  for (uint8_t value : {0x5A, 0xA5, 0x00, 0xFF}) {
    outb(kScratchByte, kCmosIndex);
    outb(value, kCmosData);
    outb(kScratchByte, kCmosIndex);
    int got = ReadPortValue(kCmosData);
    std::printf("%s mode: wrote &H%02X to CMOS byte &H%02X, ReadPortValue(&H71) gave &H%02X\n",
                name, value, kScratchByte, got);
    good = good && got == value;
  }
  if (mode) RevokePortRange(kCmosData, kCmosData);
  return NoPendingError(name) && good;
}

}  // namespace

// library_reads [normal|fast]: both modes when none is named.
int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : "";
  // The index writes are this program's own; the library only reads.
  if (ioperm(kCmosIndex, 2, 1) != 0) {
    std::printf("ioperm for the CMOS ports failed: %s\n", std::strerror(errno));
    return 1;
  }
  bool good = std::strcmp(only, "fast") == 0 || ChecksInMode(0);
  // Fast mode after normal mode: the library's revoke also closes &H71 to
  // this program, which no longer needs it then.
  good = (std::strcmp(only, "normal") == 0 || ChecksInMode(1)) && good;
  std::printf("library reads: %s\n", good ? "all bytes came back" : "MISMATCH");
  return good ? 0 : 1;
}
