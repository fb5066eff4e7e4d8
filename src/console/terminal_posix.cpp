// The terminal layer on a POSIX system: write(2) on standard output, the
// width from TIOCGWINSZ, and the controlling terminal for the key wait. The
// mode of that terminal is terminal_mode_posix.cpp's, by the rule of
// terminal_mode_rule.cpp; the signals that must leave it as found are
// terminal_signals_posix.cpp's. What porttime does with the terminal is the
// manual page's to say; here is why.
//
// A VT terminal defers its own wrap at the last column, so there is no wrap
// mode to switch and no cursor to query: those report failure, as the
// Windows console does for redirected output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "blocking_io_posix.h"
#include "terminal.h"
#include "terminal_mode_posix.h"
#include "terminal_signals_posix.h"

namespace {

// Where the key wait stands with the terminal.
enum class KeyboardState {
  kKeysCanCome,     // in the foreground, in porttime's mode or the found one
  kModeNotInPlace,  // in the background, or the key wait's mode could not be set
  kKeysForAnother,  // another program holds the terminal: the keys are its own
  kWaitOver,        // no key will come for porttime: no terminal, one it may no
                    // longer read, or another program has had the keys meanwhile
};

// The controlling terminal, or -1 when there is none. Never 0, 1 or 2: a
// closed standard descriptor stays closed.
int terminal = -1;
bool inputIsTerminal = false;   // standard input is that terminal
bool outputIsTerminal = false;  // so is standard output
// Another program held the terminal during the key wait: the key was its.
bool anotherHadTheKeys = false;
// Where the key wait stood at its last test.
KeyboardState keyboard = KeyboardState::kModeNotInPlace;

bool BytePending() {
  int pending = 0;
  return ioctl(terminal, FIONREAD, &pending) == 0 && pending > 0;
}

// A read that would block (the terminal's descriptor non-blocking) waits
// for the byte instead of failing.
bool ReadByte(unsigned char* byte) { return ReadWaiting(terminal, byte, 1) == 1; }

KeyboardState TakeKeyboard() {
  termios mode;
  if (tcgetattr(terminal, &mode) != 0) return KeyboardState::kWaitOver;  // hung up
  if (!InTerminalForeground()) {
    ChangeTerminalMode(WantedMode::kKeyWait);  // the found mode back, if porttime's is in place
    // A read from the background stops the process with SIGTTIN, as any
    // reader of the terminal, and once continued the read is made again.
    // Where the process cannot be stopped (its process group orphaned,
    // SIGTTIN ignored or blocked) the read fails with EIO: no key can ever
    // come. A read of no bytes makes that check and takes nothing.
    char none;
    if (read(terminal, &none, 0) < 0 && errno == EIO) return KeyboardState::kWaitOver;
  }
  ModeDecision decision = ChangeTerminalMode(WantedMode::kKeyWait);
  if (decision.action == ModeAction::kWaitForOther) {
    anotherHadTheKeys = true;
    return KeyboardState::kKeysForAnother;
  }
  // The keys typed while another program held the terminal were that
  // program's, and so was the one that ended its hold. A program whose mode
  // was in place before the wait (a pager reading the output) has the keys
  // all along: porttime may not read them, and has nothing to put back; its
  // wait would only hold up that program, waiting for the output's end.
  if (anotherHadTheKeys || decision.next == TerminalHold::kOtherFromStart) {
    return KeyboardState::kWaitOver;
  }
  bool inMode = decision.next == TerminalHold::kOwnMode ||
                decision.next == TerminalHold::kFoundAsWanted;
  return inMode && InTerminalForeground() ? KeyboardState::kKeysCanCome
                                          : KeyboardState::kModeNotInPlace;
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

// A shell without job control (a script) starts a command given with "&"
// with SIGINT and SIGQUIT ignored, in its own process group, which it does
// not hand the terminal. That command shares the foreground with the script,
// but the terminal is not its own: the script's other commands read it, and
// so does the shell that ran the script once the script has ended, keeping
// whatever mode the terminal then has. A shell with job control gives each
// job a group of its own, led by its first process; one without never does.
// So such a command is one that leads no group, and whose parent is in its
// group (the script) or gone (a subshell that started it and ended: the
// parent is then another session's).
bool StartedInScriptBackground() {
  if (!StartedIgnoring(SIGINT) || !StartedIgnoring(SIGQUIT)) return false;
  if (getpgrp() == getpid()) return false;
  pid_t parent = getppid();
  return getpgid(parent) == getpgrp() || getsid(parent) != getsid(0);
}

}  // namespace

void TerminalStart() {
  IgnoreFailedWriteSignals();
  // Such a command has no terminal here: it changes no mode, and its key
  // wait, which could never be sure of the key, ends at once.
  if (StartedInScriptBackground()) return;
  // The keys come from the controlling terminal, not standard input, which
  // may be a file while a person still presses the key. Without one there
  // is nothing to change.
  terminal = OpenTerminal();
  if (terminal < 0) return;
  inputIsTerminal = IsOurTerminal(STDIN_FILENO);
  outputIsTerminal = IsOurTerminal(STDOUT_FILENO);
  StartTerminalMode(terminal);
  InstallTerminalSignals({LeaveTerminalAsFound, LeaveTerminalForStop, ResumeTerminalMode});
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
  // console does while fgets reads. Output to a file or pipe needs no
  // quiet terminal.
  bool quiet = outputIsTerminal && !(reading && inputIsTerminal);
  ChangeTerminalMode(quiet ? WantedMode::kQuiet : WantedMode::kFound);
}

bool TerminalOpenKeyboard() {
  if (terminal < 0) return false;
  ChangeTerminalMode(WantedMode::kKeyWait);
  return true;
}

bool TerminalKeyPending() {
  keyboard = TakeKeyboard();
  if (keyboard != KeyboardState::kKeysCanCome) return keyboard == KeyboardState::kWaitOver;
  int pending = 0;
  if (ioctl(terminal, FIONREAD, &pending) != 0) return true;  // terminal gone
  if (pending > 0) return true;
  // A hung-up terminal will never give a key either.
  pollfd poller{terminal, POLLIN, 0};
  return poll(&poller, 1, 0) > 0 && (poller.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool TerminalReadKey() {
  // A wait that is over has no key of porttime's to read.
  if (keyboard != KeyboardState::kKeysCanCome || !BytePending()) return false;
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
  LeaveTerminalAsFound();
}
