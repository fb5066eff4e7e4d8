// SPDX-License-Identifier: MIT
// The six operations of the port access library on real ports.
//
// Normal-mode reads go through /dev/port, one pread per read; a range that
// AllowPortRange opened with ioperm is read with IN in fast mode. Every
// failure is kept as one error text until FetchErrorText hands it over.
#include <cstdint>

#include "dravik.h"
#include "error_text.h"
#include "in_byte.h"
#include "port_device.h"
#include "port_rights.h"

namespace {

bool fastMode = false;

// What a read yields when it fails: the floating bus of an absent port.
constexpr int16_t kFailedRead = 0xFF;

// One read through the kernel; the byte, or kFailedRead. Always inline, so
// that its byte is a local of ReadPortValue's frame, which has no canary.
[[gnu::always_inline]] inline int16_t ReadThroughKernel(uint16_t port) {
  uint8_t value;
  if (!ReadThroughPortDevice(port, &value)) [[unlikely]] return kFailedRead;
  return value;
}

// In fast mode a port this process holds is read with IN; any other read
// goes through the kernel, which cannot fault.
[[gnu::noinline]] int16_t ReadInFastMode(uint16_t port) {
  return PortGranted(port) ? InByte(port) : ReadThroughKernel(port);
}

// The rest of a read whose inline system call gave no byte (got, its
// result): fast mode's read, or in normal mode the first read, which opens
// the device, or a failed one, which records its error.
[[gnu::noinline]] int16_t ReadOutOfLine(uint16_t port, long got) {
  if (fastMode) return ReadInFastMode(port);
  uint8_t value;
  if (!OpenDeviceOnFirstReadOrRecordError(port, &value, got)) return kFailedRead;
  return value;
}

}  // namespace

extern "C" {

// No stack protector: the byte the kernel writes into is a local whose
// address is taken, which under -fstack-protector-strong would put a canary
// store and check around every read the normal run times. The only write
// through an address into the frame is the system call's, of one byte,
// into that byte.
__attribute__((no_stack_protector)) int16_t DRAVIK_CALL ReadPortValue(uint16_t port) {
  // The normal-mode read is the one the normal run times: one system call
  // and the test of its count, and no test of the mode (port_device.h says
  // why, kernel_entry.h which registers the call saves); what else a read
  // needs is out of line.
  long got;
  {
    // The byte's life ends here: on x86-64 it then lies below the stack
    // pointer (the red zone), and the rest is reached by a jump, no frame.
    uint8_t value;
    got = PreadPortDevice(inlineReadDevice, &value, port);
    if (got == 1) [[likely]] return value;
  }
  return ReadOutOfLine(port, got);
}

int32_t DRAVIK_CALL FetchErrorText(char* buffer) { return TakePortError(buffer) ? 1 : 0; }

int32_t DRAVIK_CALL PlatformSupportsDirectAccess(void) { return KernelHasIoperm() ? 1 : 0; }

int32_t DRAVIK_CALL AllowPortRange(uint16_t first, uint16_t last) {
  return GrantPorts(first, last) ? 1 : 0;
}

int32_t DRAVIK_CALL RevokePortRange(uint16_t first, uint16_t last) {
  return RevokePorts(first, last) ? 1 : 0;
}

int32_t DRAVIK_CALL SelectAccessMode(int32_t mode) {
  // Selecting a mode starts a new sequence of calls: an error left from the
  // previous one (a read that failed inside a timed loop, which nobody asked
  // about) must not be reported as this one's.
  ClearPortError();
  fastMode = mode != 0;
  AimInlineRead(!fastMode);
  return 1;
}

}  // extern "C"
