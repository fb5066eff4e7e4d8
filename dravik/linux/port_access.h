// Our port access library for Linux: what its files share.
//
// Normal-mode reads go through /dev/port, one pread per read; a range that
// AllowPortRange opened with ioperm is read with IN in fast mode. Every
// failure is kept as one error text until FetchErrorText hands it over.
#pragma once

#include <sys/syscall.h>

#include <cstddef>
#include <cstdint>

#include "refusal_cause.h"

// The error buffer of the caller: 199 characters and the zero byte.
constexpr size_t kErrorTextSize = 200;

// Writes "<action> port &HP (P) failed: <reason>; <cause>" (or "ports
// &HA..&HB (A..B)" for a range) into text, cut to fit kErrorTextSize with its
// zero byte. The cause says why, and what to do.
void FormatErrorText(char* text, const char* action, uint16_t first, uint16_t last,
                     const char* reason, const char* cause);

// Keeps an error for FetchErrorText, unless one is already pending: the
// first failure is the cause the operator needs to see.
void RecordPortError(PortCall call, uint16_t first, uint16_t last, const char* reason,
                     const char* cause);
// Same for a call the kernel refused with errnum: strerror(errnum) as the
// reason, and the cause told from what this process can see.
void RecordRefusal(PortCall call, uint16_t first, uint16_t last, int errnum);
// Forgets a pending error.
void ClearPortError();
// Copies the pending error into buffer (at most kErrorTextSize bytes) and
// clears it; false when none is pending.
bool TakePortError(char* buffer);

// The port device (/dev/port) once a read has opened it, else -1.
extern int portDevice;

// One pread system call of one byte at the port's offset: the byte count, or
// -errno. Made here rather than through libc's wrapper, so that the read the
// normal run times costs the system call and nothing around it: the
// syscall instruction leaves the caller's registers alone but rcx and r11,
// so ReadPortValue saves no registers around it.
inline long PreadPortDevice(int device, uint8_t* value, uint16_t port) {
  long got;
  register long offset asm("r10") = port;
  asm volatile("syscall"
               : "=a"(got)
               : "0"(long{SYS_pread64}), "D"(long{device}), "S"(value), "d"(1L), "r"(offset)
               : "rcx", "r11", "memory");
  return got;
}

// What a read that did not give its byte does next: opens the device on the
// first read and reads again, or records the error. Kept out of line.
bool OpenDeviceOnFirstReadOrRecordError(uint16_t port, uint8_t* value, long got);

// One read of the port through the port device, opened on the first read
// and kept. False on failure, after recording the error.
inline bool ReadThroughPortDevice(uint16_t port, uint8_t* value) {
  long got = PreadPortDevice(portDevice, value, port);
  if (got == 1) [[likely]]
    return true;
  return OpenDeviceOnFirstReadOrRecordError(port, value, got);
}
// Makes later reads use the device at path (tests use plain files); the open
// device is closed.
void UsePortDevice(const char* path);
// The device that reads use.
const char* PortDevicePath();

// Whether this kernel has ioperm at all (not whether we may use it).
bool KernelHasIoperm();
// ioperm on first..last; records the error and returns false on failure.
bool GrantPorts(uint16_t first, uint16_t last);
bool RevokePorts(uint16_t first, uint16_t last);
// Whether GrantPorts opened the port and RevokePorts has not closed it.
bool PortGranted(uint16_t port);
