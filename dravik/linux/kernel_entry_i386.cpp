// SPDX-License-Identifier: MIT
// The kernel entry on i386: the int $0x80 stub, and the vDSO's entry once
// the kernel gives one. Built for i386 only; x86-64 enters the kernel with
// the syscall instruction itself.
#include <sys/auxv.h>

#include "kernel_entry.h"

// The kernel entry of a kernel without a vDSO: the contract of
// __kernel_vsyscall (number and arguments in registers, the result in eax,
// every other register kept), through the software interrupt.
asm(".pushsection .text\n"
    ".globl Int80KernelEntry\n"
    ".hidden Int80KernelEntry\n"
    ".type Int80KernelEntry, @function\n"
    "Int80KernelEntry:\n"
    "  int $0x80\n"
    "  ret\n"
    ".size Int80KernelEntry, .-Int80KernelEntry\n"
    ".popsection\n");

void* kernelEntry = reinterpret_cast<void*>(&Int80KernelEntry);

void FindKernelEntry() {
  if (unsigned long vdso = getauxval(AT_SYSINFO)) kernelEntry = reinterpret_cast<void*>(vdso);
}
