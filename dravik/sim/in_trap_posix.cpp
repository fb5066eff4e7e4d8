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

void Restore() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGSEGV, &fallback, nullptr);
}

void OnSegv(int, siginfo_t*, void* context) {
  auto* machine = static_cast<ucontext_t*>(context);
  greg_t* registers = machine->uc_mcontext.gregs;
  auto* code = reinterpret_cast<const uint8_t*>(registers[kIp]);
  uint16_t port = 0;
  int length = 0;
  if (!DecodeIn(code, static_cast<uint16_t>(registers[kDx]), &port, &length)) {
    // Not ours: returning re-executes the instruction, which now dies the
    // default way.
    Restore();
    return;
  }
  uint8_t value = 0;
  if (!EmulateIn(port, &value)) {
    Restore();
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
  sigaction(SIGSEGV, &trap, nullptr);
}
