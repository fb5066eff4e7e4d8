// SPDX-License-Identifier: MIT
// SIGKILL and SIGSTOP cannot be handled: after them the terminal keeps the
// mode it had.
#include "terminal_signals_posix.h"

#include <signal.h>

#include <cerrno>
#include <cstddef>

namespace {

// Signals that ask the process to end: from the terminal, another process
// or a timer. Their default action ends it; the real-time signals join them
// at start (SIGRTMIN is not a constant).
constexpr int kAskedToEnd[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Signals of a fault of the program: made by an instruction, or sent.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

TerminalSignalActions handed{};

// Every signal with a handler here: all are blocked while any handler runs.
sigset_t handledSignals;

// The handlers' own stack, so that they still run when a fault comes from
// an overflow of the program's stack.
alignas(16) char handlerStack[64 * 1024];

// Calls visit for every ending signal, the real-time ones included.
void ForEachEndingSignal(void (*visit)(int)) {
  for (int signal : kAskedToEnd) visit(signal);
  for (int signal : kFaults) visit(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) visit(signal);
#endif
}

void SetDefaultAction(int signal) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
}

// The signal, now unblocked, takes its default action at once.
void RaiseUnblocked(int signal) {
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// A processor fault that the instruction raises again when it is resumed.
// (A breakpoint's SIGTRAP comes after its instruction, so it is not one;
// nor is a machine check the kernel reports ahead of any access.)
bool IsRepeatingFault(int signal, const siginfo_t* info) {
  bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
  if (!fault || info == nullptr || info->si_code <= 0) return false;  // sent by kill or raise
#ifdef BUS_MCEERR_AO
  if (signal == SIGBUS && info->si_code == BUS_MCEERR_AO) return false;
#endif
  return true;
}

void Install(int signal, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_mask = handledSignals;
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigaction(signal, &action, nullptr);
}

void InstallUnlessIgnored(int signal, void (*handler)(int, siginfo_t*, void*)) {
  if (!StartedIgnoring(signal)) Install(signal, handler);
}

// Leaves the terminal as found and ends the process as the signal would
// have. A fault made by an instruction returns to it with the default
// action in place, so that it faults again and the process ends where it
// faulted, with its core dump; any other signal, a fault sent with kill
// included, is raised again.
void EndOnSignal(int signal, siginfo_t* info, void*) {
  handed.leave();
  SetDefaultAction(signal);
  if (IsRepeatingFault(signal, info)) return;
  RaiseUnblocked(signal);
}

// Leaves the terminal as found and stops as SIGTSTP would have; once
// continued, the mode wanted again. In an orphaned process group the stop
// does not happen, and the program simply goes on.
void StopOnSignal(int signal, siginfo_t*, void*) {
  int savedErrno = errno;
  handed.leave();
  SetDefaultAction(signal);
  RaiseUnblocked(signal);
  Install(signal, StopOnSignal);
  handed.resume();
  errno = savedErrno;
}

// Continued in the foreground, perhaps long after the stop (bg, then fg).
void ResumeOnSignal(int, siginfo_t*, void*) {
  int savedErrno = errno;
  handed.resume();
  errno = savedErrno;
}

}  // namespace

void IgnoreFailedWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

bool StartedIgnoring(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void InstallTerminalSignals(const TerminalSignalActions& actions) {
  handed = actions;
  stack_t stack{};
  stack.ss_sp = handlerStack;
  stack.ss_size = sizeof handlerStack;
  sigaltstack(&stack, nullptr);
  sigemptyset(&handledSignals);
  ForEachEndingSignal([](int signal) { sigaddset(&handledSignals, signal); });
  sigaddset(&handledSignals, SIGTSTP);
  sigaddset(&handledSignals, SIGCONT);
  ForEachEndingSignal([](int signal) { InstallUnlessIgnored(signal, EndOnSignal); });
  InstallUnlessIgnored(SIGTSTP, StopOnSignal);
  Install(SIGCONT, ResumeOnSignal);
}
