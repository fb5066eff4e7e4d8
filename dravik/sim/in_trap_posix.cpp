// SPDX-License-Identifier: MIT
// Emulates IN on Linux x86-64 and i386: an IN without port rights raises
// SIGSEGV; the handler decodes it, gives AL the simulated value and resumes
// after it.
#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "sim.h"

namespace {

// The saved registers the trap reads and writes: instruction pointer, dx
// (the port of IN al,dx) and ax (AL receives the byte).
#if defined(__x86_64__)
constexpr int kIp = REG_RIP, kDx = REG_RDX, kAx = REG_RAX;
#else
constexpr int kIp = REG_EIP, kDx = REG_EDX, kAx = REG_EAX;
#endif

// The action the trap replaced: the program's own handler (porttime's
// terminal layer installs one at start, to put the terminal's mode back),
// or the default. Every SIGSEGV that is not an IN of ours goes on to it.
struct sigaction previous {};

void SetDefaultAction(int signal) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
}

void PassOn(int signal, siginfo_t* info, void* context) {
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else if (info->si_code > 0) {
    // Returning re-executes the instruction, which now dies the default
    // way (a fault cannot be ignored).
    SetDefaultAction(signal);
  } else if (previous.sa_handler == SIG_DFL) {
    // Sent with kill or raise: it ends the process, as it would have.
    SetDefaultAction(signal);
    raise(signal);
  }
}

void OnSegv(int signal, siginfo_t* info, void* context) {
  // Only a fault that an instruction made can be an IN; a SIGSEGV sent
  // with kill or raise is passed on as it came.
  if (info->si_code <= 0) {
    PassOn(signal, info, context);
    return;
  }
  auto* machine = static_cast<ucontext_t*>(context);
  greg_t* registers = machine->uc_mcontext.gregs;
  auto* code = reinterpret_cast<const uint8_t*>(registers[kIp]);
  uint16_t port = 0;
  int length = 0;
  uint8_t value = 0;
  // Not an IN, or an IN on a port that is not granted (logged): the fault
  // is not ours.
  if (!DecodeIn(code, static_cast<uint16_t>(registers[kDx]), &port, &length) ||
      !EmulateIn(port, &value)) {
    PassOn(signal, info, context);
    return;
  }
  registers[kAx] = (registers[kAx] & ~static_cast<greg_t>(0xFF)) | value;
  registers[kIp] += length;
}

}  // namespace

void InstallInTrap() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction trap {};
  trap.sa_sigaction = OnSegv;
  trap.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&trap.sa_mask);
  sigaction(SIGSEGV, &trap, &previous);
  // A process started with SIGSEGV blocked (the mask is inherited) would
  // never reach the trap: the kernel ends it at the first IN instead.
  sigset_t segv;
  sigemptyset(&segv);
  sigaddset(&segv, SIGSEGV);
  sigprocmask(SIG_UNBLOCK, &segv, nullptr);
}
