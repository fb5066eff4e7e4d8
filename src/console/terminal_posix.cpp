// The terminal layer on a POSIX system: write(2) on standard output, the
// width from TIOCGWINSZ, and the controlling terminal for the key wait.
//
// A VT terminal defers its own wrap at the last column, so there is no wrap
// mode to switch and no cursor to query: those report failure, as the
// Windows console does for redirected output.
//
// The controlling terminal is left as it was found. While the program runs,
// the layer keeps its echo off, except while an entry is typed on it, so
// that keys typed during the timed runs do not appear in the result lines
// (the Windows console shows nothing of them either); the key wait also
// takes it out of line mode. Every signal whose default action ends the
// process puts the found mode back first, the processor faults included;
// SIGTSTP puts it back before the process stops, and SIGCONT enters the
// changed mode again.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <ctime>

#include "blocking_io_posix.h"
#include "terminal.h"

namespace {

// The modes the layer gives the controlling terminal.
enum TerminalMode : int {
  kAsFound,  // the mode it had when the layer took it
  kQuiet,    // no echo: the timed runs and between the entries
  kKeyWait,  // no echo and byte by byte: the key wait
};

// The controlling terminal, or -1 when there is none. Never 0, 1 or 2: a
// closed standard descriptor stays closed.
int terminal = -1;
bool inputIsTerminal = false;  // standard input is that terminal
// The terminal's mode as found, read again after each stretch in it.
termios foundMode;
// The mode the program is in now, and whether the terminal holds a mode of
// ours rather than the found one.
volatile sig_atomic_t currentMode = kAsFound;
volatile sig_atomic_t holdsChangedMode = 0;

// Signals whose default action ends the process (SIGPIPE and SIGXFSZ are
// ignored instead). The real-time signals join them at start (SIGRTMIN is
// not a constant).
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
    SIGPROF, SIGXCPU, SIGSYS,    SIGABRT, SIGTRAP, SIGSEGV, SIGBUS,  SIGILL,
    SIGFPE,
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

// Every signal with a handler here: they are blocked while the mode
// changes, and while any of the handlers runs.
sigset_t handledSignals;

bool InForeground() {
  pid_t group = tcgetpgrp(terminal);
  return group != -1 && group == getpgrp();
}

// Gives the terminal the current mode; only async-signal-safe calls, as the
// signal handlers use it too. The program's own calls come with the
// handlers' signals blocked. A process that is not in the terminal's
// foreground group leaves the terminal alone: it belongs to someone else.
void ApplyCurrentMode() {
  if (terminal < 0 || !InForeground()) return;
  if (currentMode == kAsFound) {
    if (holdsChangedMode && tcsetattr(terminal, TCSANOW, &foundMode) == 0) holdsChangedMode = 0;
    return;
  }
  // Coming from the found mode (at start, after an entry, after a stop):
  // read it again, it may have been changed meanwhile.
  if (!holdsChangedMode && tcgetattr(terminal, &foundMode) != 0) return;
  termios mode = foundMode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (currentMode == kKeyWait) {
    // Byte by byte, as the console's key functions read. TCSANOW keeps
    // what is already typed in the queue.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
  }
  if (tcsetattr(terminal, TCSANOW, &mode) == 0) holdsChangedMode = 1;
}

void ChangeMode(TerminalMode mode) {
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handledSignals, &before);
  currentMode = mode;
  ApplyCurrentMode();
  sigprocmask(SIG_SETMASK, &before, nullptr);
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

// Puts the found mode back and ends the process as the signal would have.
// A fault made by an instruction returns to it with the default action in
// place, so that it faults again and the process ends where it faulted,
// with its core dump; any other signal, a fault sent with kill included,
// is raised again.
void EndOnSignal(int signal, siginfo_t* info, void*) {
  currentMode = kAsFound;
  ApplyCurrentMode();
  SetDefaultAction(signal);
  if (IsRepeatingFault(signal, info)) return;
  RaiseUnblocked(signal);
}

void Install(int signal, void (*handler)(int, siginfo_t*, void*));

// Puts the found mode back and stops as SIGTSTP would have; once continued,
// enters the changed mode again. In an orphaned process group the stop does
// not happen, and the program simply goes on.
void StopOnSignal(int signal, siginfo_t*, void*) {
  int savedErrno = errno;
  sig_atomic_t mode = currentMode;
  currentMode = kAsFound;
  ApplyCurrentMode();
  currentMode = mode;
  SetDefaultAction(signal);
  RaiseUnblocked(signal);
  Install(signal, StopOnSignal);
  ApplyCurrentMode();
  errno = savedErrno;
}

// Continued in the foreground, perhaps long after the stop (bg, then fg):
// the changed mode again.
void ResumeOnSignal(int, siginfo_t*, void*) {
  int savedErrno = errno;
  ApplyCurrentMode();
  errno = savedErrno;
}

void Install(int signal, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_mask = handledSignals;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// A signal the process was started with ignored stays ignored.
void InstallUnlessIgnored(int signal, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  Install(signal, handler);
}

// Calls install for every ending signal, the real-time ones included.
void ForEachEndingSignal(void (*install)(int)) {
  for (int signal : kEndingSignals) install(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) install(signal);
#endif
}

bool BytePending() {
  int pending = 0;
  return ioctl(terminal, FIONREAD, &pending) == 0 && pending > 0;
}

// A read that would block (the terminal's descriptor non-blocking) waits
// for the byte instead of failing.
bool ReadByte(unsigned char* byte) { return ReadWaiting(terminal, byte, 1) == 1; }

// The terminal's own descriptor, above the standard ones: a closed standard
// input or output must stay closed, not become the terminal.
int OpenTerminal() {
  int opened = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (opened < 0 || opened > STDERR_FILENO) return opened;
  int moved = fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(opened);
  return moved;
}

}  // namespace

void TerminalStart() {
  // A reader that has gone away, or a file that has reached the size limit,
  // makes the write fail, as on Windows; neither may end the program.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // The keys come from the controlling terminal, not standard input, which
  // may be a file while a person still presses the key. Without one there
  // is nothing to change.
  terminal = OpenTerminal();
  if (terminal < 0) return;
  // Standard input is that terminal when it is a terminal whose session is
  // ours (the descriptor from /dev/tty does not tell which device it is).
  inputIsTerminal = isatty(STDIN_FILENO) && tcgetsid(STDIN_FILENO) == getsid(0);
  sigemptyset(&handledSignals);
  ForEachEndingSignal([](int signal) { sigaddset(&handledSignals, signal); });
  sigaddset(&handledSignals, SIGTSTP);
  sigaddset(&handledSignals, SIGCONT);
  ForEachEndingSignal([](int signal) { InstallUnlessIgnored(signal, EndOnSignal); });
  InstallUnlessIgnored(SIGTSTP, StopOnSignal);
  Install(SIGCONT, ResumeOnSignal);
  ChangeMode(kQuiet);
}

bool TerminalWrite(const char* bytes, size_t count, size_t* taken) {
  ssize_t written = WriteWaiting(STDOUT_FILENO, bytes, count);
  if (written < 0) return false;
  *taken = static_cast<size_t>(written);
  return true;
}

bool TerminalScreenWidth(int* columns) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return false;
  *columns = size.ws_col;
  return true;
}

bool TerminalCursor(int*, int*) { return false; }
bool TerminalSetCursor(int, int) { return false; }
bool TerminalLargestWindowRows(int*) { return false; }
bool TerminalOutputMode(uint32_t*) { return false; }
bool TerminalSetOutputMode(uint32_t) { return false; }

void TerminalReadingLine(bool reading) {
  if (terminal < 0) return;
  // The terminal echoes an entry typed on it, as the console does while
  // fgets reads; entries from a file or pipe leave it quiet.
  ChangeMode(reading && inputIsTerminal ? kAsFound : kQuiet);
}

bool TerminalOpenKeyboard() {
  if (terminal < 0) return false;
  ChangeMode(kKeyWait);
  return true;
}

bool TerminalKeyPending() {
  int pending = 0;
  if (ioctl(terminal, FIONREAD, &pending) != 0) return true;  // terminal gone
  if (pending > 0) return true;
  // A hung-up terminal will never give a key either.
  pollfd poller{terminal, POLLIN, 0};
  return poll(&poller, 1, 0) > 0 && (poller.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool TerminalReadKey() {
  unsigned char first = 0;
  if (!ReadByte(&first)) return false;
  unsigned char next = 0;
  if (first == 0x1B) {
    // An escape sequence (arrow and function keys): ESC [ ... final byte,
    // or ESC O and one byte; only what has already arrived.
    if (!BytePending() || !ReadByte(&next)) return true;
    if (next == 'O') {
      if (BytePending()) ReadByte(&next);
    } else if (next == '[') {
      while (BytePending() && ReadByte(&next) && !(next >= 0x40 && next <= 0x7E)) {
      }
    }
  } else if (first >= 0xC0) {
    // The continuation bytes of one UTF-8 character.
    int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
    while (more-- > 0 && BytePending() && ReadByte(&next)) {
    }
  }
  return true;
}

void TerminalCloseKeyboard() {
  // The program ends next: the terminal as it was found.
  if (terminal >= 0) ChangeMode(kAsFound);
}

void TerminalSleep(int milliseconds) {
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

void TerminalSetFloatingPoint() {
  // Doubles are SSE arithmetic here; only the rounding mode applies, and
  // floating-point exceptions are masked from process start.
  fesetround(FE_TONEAREST);
}
