// The terminal layer on a POSIX system: write(2) on standard output, the
// width from TIOCGWINSZ, and the controlling terminal for the key wait.
//
// A VT terminal defers its own wrap at the last column, so there is no wrap
// mode to switch and no cursor to query: those report failure, as the
// Windows console does for redirected output.
//
// The controlling terminal is left as it was found, and the layer changes
// its mode only while the process is in the terminal's foreground, as a
// well-mannered terminal program does. While the output goes to that
// terminal, the layer keeps its echo off, except while an entry is typed on
// it, so that keys typed during the timed runs do not appear in the result
// lines (the Windows console shows nothing of them either); output to a file
// or pipe needs no quiet terminal. The key wait takes the terminal out of
// line mode as well. Every signal whose default action ends the process puts
// the found mode back first, the processor faults included; SIGTSTP puts it
// back before the process stops, and SIGCONT enters the changed mode again.
//
// Other programs share the terminal: the shell and its jobs, a pager that
// reads the output, another porttime. A mode that serves already (no echo,
// say) is used as found, and changed by nobody. The layer sets no mode over
// another program's: when a program started meanwhile (a pager) has set one
// of its own, having put the layer's away to set it again when it ends, the
// layer leaves it alone, and takes the keys in it as they come; when its
// wait ends, it closes its output, so that a pager comes to the end of it,
// and puts the found mode back only once the other program has put the
// layer's back. A process that loses the foreground puts the found mode
// back at once. In the background the key wait stops as any terminal reader
// does, and gives up as one does where it cannot be stopped.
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
  kQuiet,    // no echo: the timed runs and between the entries, while the
             // output goes to the terminal
  kKeyWait,  // no echo and byte by byte: the key wait
};

// Whether the key wait can take a key from the terminal now.
enum KeyboardState {
  kKeyboardLost,   // never again: no terminal, or one it may no longer read
  kKeyboardBusy,   // not now: the process is in the background
  kKeyboardReady,  // in the foreground
};

// The controlling terminal, or -1 when there is none. Never 0, 1 or 2: a
// closed standard descriptor stays closed.
int terminal = -1;
bool inputIsTerminal = false;   // standard input is that terminal
bool outputIsTerminal = false;  // so is standard output
// A stretch in a changed mode begins when the layer leaves the found mode
// and ends when it puts it back (an entry typed, a stop, the end). The
// terminal's mode as found, read at the start of each stretch; and the mode
// the layer works in during the stretch: the one it set, or the one it found
// when that one served already.
termios foundMode;
termios ownMode;
// The mode the program wants now; whether a stretch has begun (ownMode is
// known); whether the layer set ownMode in place of foundMode, and must put
// that back.
volatile sig_atomic_t currentMode = kAsFound;
volatile sig_atomic_t inStretch = 0;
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

bool SameMode(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag || a.c_line != b.c_line || cfgetispeed(&a) != cfgetispeed(&b) ||
      cfgetospeed(&a) != cfgetospeed(&b)) {
    return false;
  }
  for (size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

// Whether the terminal's mode already keeps typed keys from showing, and for
// the key wait also hands them over one by one.
bool Serves(const termios& mode, TerminalMode wanted) {
  tcflag_t lflag = mode.c_lflag;
  if (lflag & ECHO) return false;
  if (wanted == kKeyWait) return !(lflag & ICANON);
  return !(lflag & ICANON) || !(lflag & ECHONL);
}

termios ChangedMode(const termios& found, TerminalMode wanted) {
  termios mode = found;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (wanted == kKeyWait) {
    // Byte by byte, as the console's key functions read. TCSANOW keeps
    // what is already typed in the queue.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
  }
  return mode;
}

// Puts the found mode back, from the background too: there SIGTTOU would
// stop the process first, and the mode belongs back at once.
bool PutFoundModeBack() {
  sigset_t before;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTTOU);
  sigprocmask(SIG_BLOCK, &stop, &before);
  bool done = tcsetattr(terminal, TCSANOW, &foundMode) == 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return done;
}

// Whether another program has set a mode of its own over the layer's.
bool Displaced(const termios& now) {
  return inStretch && holdsChangedMode && !SameMode(now, ownMode);
}

// Gives the terminal the current mode; only async-signal-safe calls, as the
// signal handlers use it too. The program's own calls come with the
// handlers' signals blocked. True when the process is in the foreground,
// the terminal in the layer's mode or in another program's that it leaves.
bool ApplyCurrentMode() {
  termios now;
  if (terminal < 0 || tcgetattr(terminal, &now) != 0) return false;
  if (currentMode == kAsFound || !InForeground()) {
    // The end of the stretch; out of the foreground the terminal belongs to
    // someone else. A mode that another program has set stays.
    if (inStretch && holdsChangedMode && !Displaced(now) && !PutFoundModeBack()) return false;
    inStretch = 0;
    holdsChangedMode = 0;
    return false;
  }
  TerminalMode wanted = static_cast<TerminalMode>(currentMode);
  if (!inStretch) {
    foundMode = now;
    holdsChangedMode = 0;
    if (Serves(now, wanted)) {
      // It serves as found: nothing to change, nothing to put back.
      ownMode = now;
      inStretch = 1;
      return true;
    }
  } else if (Serves(now, wanted)) {
    return true;  // the layer's mode, or another program's that serves too
  } else if (SameMode(now, ownMode)) {
    // The layer's mode for a stretch, of which the next needs more.
    if (!holdsChangedMode) foundMode = now;
  } else if (!SameMode(now, foundMode)) {
    // Another program's line mode: it stays, and keys come as lines.
    return true;
  }
  // Otherwise another program has ended and put the found mode back.
  termios mode = ChangedMode(foundMode, wanted);
  // The terminal may not take every flag; the layer's mode is what it holds.
  if (tcsetattr(terminal, TCSANOW, &mode) != 0 || tcgetattr(terminal, &ownMode) != 0) {
    return false;
  }
  inStretch = 1;
  holdsChangedMode = 1;
  return true;
}

bool ChangeMode(TerminalMode mode) {
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handledSignals, &before);
  currentMode = mode;
  bool inMode = ApplyCurrentMode();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return inMode;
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

bool Ignored(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// A signal the process was started with ignored stays ignored.
void InstallUnlessIgnored(int signal, void (*handler)(int, siginfo_t*, void*)) {
  if (!Ignored(signal)) Install(signal, handler);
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

// Where the key wait stands with the terminal. In the background it stops
// until it is in the foreground again, as any reader of the terminal does.
KeyboardState TakeKeyboard() {
  termios mode;
  if (tcgetattr(terminal, &mode) != 0) return kKeyboardLost;  // hung up
  if (!InForeground()) {
    ChangeMode(kKeyWait);  // puts the found mode back, if the layer still holds its own
    // A read from the background stops the process with SIGTTIN, and once
    // continued the read is made again. Where the process cannot be
    // stopped (its process group orphaned, SIGTTIN ignored or blocked) the
    // read fails with EIO: no key can ever come. A read of no bytes makes
    // that check and takes nothing.
    char none;
    if (read(terminal, &none, 0) < 0 && errno == EIO) return kKeyboardLost;
  }
  return ChangeMode(kKeyWait) ? kKeyboardReady : kKeyboardBusy;
}

// Whether another program that has set a mode of its own over the layer's
// still has the terminal in it, the process in the foreground.
bool WaitingForAnotherProgram() {
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handledSignals, &before);
  termios now;
  bool waiting = tcgetattr(terminal, &now) == 0 && Displaced(now) &&
                 !SameMode(now, foundMode) && InForeground();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return waiting;
}

// Whether the descriptor is the controlling terminal: a terminal whose
// session is ours (the descriptor from /dev/tty does not tell which device
// it is).
bool IsOurTerminal(int descriptor) {
  return isatty(descriptor) && tcgetsid(descriptor) == getsid(0);
}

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
  // A shell without job control (a script) starts a command with "&"
  // with SIGINT and SIGQUIT ignored. That command shares the foreground
  // with the script, but the terminal is not its own: the script's other
  // commands read it, and so does the shell that ran the script once the
  // script has ended, keeping whatever mode the terminal then has. Such a
  // command has no terminal here: it changes no mode, and its key wait,
  // which could never be sure of the key, ends at once.
  if (Ignored(SIGINT) && Ignored(SIGQUIT)) return;
  // The keys come from the controlling terminal, not standard input, which
  // may be a file while a person still presses the key. Without one there
  // is nothing to change.
  terminal = OpenTerminal();
  if (terminal < 0) return;
  inputIsTerminal = IsOurTerminal(STDIN_FILENO);
  outputIsTerminal = IsOurTerminal(STDOUT_FILENO);
  sigemptyset(&handledSignals);
  ForEachEndingSignal([](int signal) { sigaddset(&handledSignals, signal); });
  sigaddset(&handledSignals, SIGTSTP);
  sigaddset(&handledSignals, SIGCONT);
  ForEachEndingSignal([](int signal) { InstallUnlessIgnored(signal, EndOnSignal); });
  InstallUnlessIgnored(SIGTSTP, StopOnSignal);
  Install(SIGCONT, ResumeOnSignal);
  // The mode stays as found up to the first entry: nothing runs before it
  // that keys typed ahead could disturb, and they show as typed.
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
  // Keys typed while the program computes must not show among its output
  // on the terminal; the terminal echoes an entry typed on it, as the
  // console does while fgets reads.
  ChangeMode(outputIsTerminal && !(reading && inputIsTerminal) ? kQuiet : kAsFound);
}

bool TerminalOpenKeyboard() {
  if (terminal < 0) return false;
  ChangeMode(kKeyWait);
  return true;
}

bool TerminalKeyPending() {
  KeyboardState state = TakeKeyboard();
  if (state != kKeyboardReady) return state == kKeyboardLost;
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
  if (terminal < 0) return;
  // The program ends next: the terminal as it was found. A program that
  // has put the layer's mode away waits for the end of the output, perhaps,
  // and sets that mode again when it ends; the found mode comes back after.
  if (WaitingForAnotherProgram()) {
    close(STDOUT_FILENO);
    while (WaitingForAnotherProgram()) TerminalSleep(50);
  }
  ChangeMode(kAsFound);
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
