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

// Everything declared here is the library's own: hidden, so that its code
// reaches these variables directly rather than through the global offset
// table, which would cost the timed read a load.
#pragma GCC visibility push(hidden)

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
// The device of ReadPortValue's first, inline system call: the port device
// while the inline read is aimed at it (normal mode), else -1 (fast mode,
// or before the opening), on which that call fails at once (EBADF) and the
// read goes on out of line. The normal-mode read thus tests no mode.
extern int inlineReadDevice;
// Aims the inline read at the port device (true) or at none (false).
void AimInlineRead(bool atDevice);

// One pread system call of one byte at the port's offset: the byte count, or
// -errno. Made here rather than through libc's wrapper, so that the read the
// normal run times costs the system call and no wrapper around it. port is
// taken back from the register that carried it, which the kernel keeps: a
// caller that needs the port after the call finds it there, and need not
// copy it anywhere before the call.
#if defined(__x86_64__)
// The syscall instruction leaves the caller's registers alone but rcx and
// r11, and the arguments go in registers the caller need not keep (rdi,
// rsi, rdx, r10), so ReadPortValue saves no registers around it.
inline long PreadPortDevice(int device, uint8_t* value, uint16_t& port) {
  long got;
  register long offset asm("r10") = port;
  asm volatile("syscall"
               : "=a"(got), "+r"(offset)
               : "0"(long{SYS_pread64}), "D"(long{device}), "S"(value), "d"(1L)
               : "rcx", "r11", "memory");
  port = static_cast<uint16_t>(offset);
  return got;
}
#elif defined(__i386__)
// The kernel's entry: the vDSO's __kernel_vsyscall (sysenter where the
// processor has it, the kernel's fastest way in on i386), or on a kernel
// without a vDSO a stub that executes int $0x80. Both take the number in
// eax and the arguments in ebx, ecx, edx, esi, edi, and keep every register
// but eax. It is the stub until the device is opened: the opening takes the
// vDSO's entry from the auxiliary vector (AT_SYSINFO), once, for every
// read after it.
extern void* kernelEntry;
// The stub: int $0x80, then ret.
extern "C" void Int80KernelEntry();

// The 64-bit offset goes split, its low half in esi and its high half in
// edi. ebx, esi and edi are the caller's under the i386 calling convention,
// so ReadPortValue pushes and pops them around the call (the GOT pointer is
// not tied to ebx since GCC 5, so ebx may be an operand with -fPIC). The
// six registers hold the number and the arguments; the entry's address is
// read from a stack slot, which needs no seventh register, whatever the
// optimisation or frame pointer.
inline long PreadPortDevice(int device, uint8_t* value, uint16_t& port) {
  long got;
  long offset = port;
  void* volatile entry = kernelEntry;
  asm volatile("call *%[entry]"
               : "=a"(got), "+S"(offset)
               : "0"(long{SYS_pread64}), "b"(device), "c"(value), "d"(1L), "D"(0L),
                 [entry] "m"(entry)
               : "memory", "cc");
  port = static_cast<uint16_t>(offset);
  return got;
}
#else
#error "dravik/linux reads ports through /dev/port with a raw pread64 system call written for x86-64 and i386 only; other processors have no x86 I/O ports"
#endif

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

#pragma GCC visibility pop
