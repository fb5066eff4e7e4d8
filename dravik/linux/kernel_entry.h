// SPDX-License-Identifier: MIT
// The library's own way into the kernel for the read that the normal run
// times: one pread system call of one byte at the port's offset, the byte
// count or -errno. Made here rather than through libc's wrapper, so that the
// read costs the system call and no wrapper around it; one form per
// processor.
#pragma once

#include <sys/syscall.h>

#include <cstdint>

// Everything declared here is the library's own: hidden, so that its code
// reaches these names directly rather than through the global offset table,
// which would cost the timed read a load.
#pragma GCC visibility push(hidden)

// Each form takes port back from the register that carried it, which the
// kernel keeps: a caller that needs the port after the call finds it there,
// and need not copy it anywhere before the call.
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

// The syscall instruction is the entry itself: there is none to find.
inline void FindKernelEntry() {}
#elif defined(__i386__)
// The kernel's entry: the vDSO's __kernel_vsyscall (sysenter where the
// processor has it, the kernel's fastest way in on i386), or on a kernel
// without a vDSO a stub that executes int $0x80. Both take the number in
// eax and the arguments in ebx, ecx, edx, esi, edi, and keep every register
// but eax. It is the stub until FindKernelEntry, called when the device is
// opened, takes the vDSO's entry for every read after it.
extern void* kernelEntry;
// The stub: int $0x80, then ret.
extern "C" void Int80KernelEntry();
// Takes the vDSO's entry from the auxiliary vector (AT_SYSINFO), where the
// kernel gives one.
void FindKernelEntry();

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

#pragma GCC visibility pop
