// SPDX-License-Identifier: MIT
// The terminal layer on a POSIX system: write(2) on standard output, the
// width from TIOCGWINSZ, and the controlling terminal for the key wait. The
// mode of that terminal is terminal_mode_posix.cpp's, by the rule of
// terminal_mode_rule.h (start reading there: porttime changes the mode and
// takes keys only while alone in its job); the signals that must leave it
// as found are terminal_signals_posix.cpp's. What porttime does with the terminal is the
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

// The controlling terminal, or -1 when there is none. Never 0, 1 or 2: a
// closed standard descriptor stays closed.
int terminal = -1;
bool inputIsTerminal = false;   // standard input is that terminal
bool outputIsTerminal = false;  // so is standard output
// The key wait can take no key: the terminal is gone, porttime may no
// longer read it, or it is no longer alone in its job.
bool keyboardGone = false;

bool BytePending() {
  int pending = 0;
  return ioctl(terminal, FIONREAD, &pending) == 0 && pending > 0;
}

// A read that would block (the terminal's descriptor non-blocking) waits
// for the byte instead of failing.
bool ReadByte(unsigned char* byte) { return ReadWaiting(terminal, byte, 1) == 1; }

// Whether a key can come for porttime: the key wait's mode in place in the
// foreground. Sets keyboardGone where none ever can.
bool TakeKeyboard() {
  termios mode;
  if (tcgetattr(terminal, &mode) != 0) {
    keyboardGone = true;  // hung up
    return false;
  }
  if (!InTerminalForeground()) {
    ChangeTerminalMode(WantedMode::kKeyWait);  // the saved mode back
    // A read from the background stops the process with SIGTTIN, as any
    // reader of the terminal, and once continued the key wait's mode is
    // set again. Where the process cannot be stopped (its process group
    // orphaned, SIGTTIN ignored or blocked) the read fails with EIO: no key
    // can ever come. A read of no bytes makes that check and takes nothing.
    char none;
    if (read(terminal, &none, 0) < 0 && errno == EIO) {
      keyboardGone = true;
      return false;
    }
  }
  // Set again after a stop or the background, if porttime is still alone.
  if (!HoldingMode(WantedMode::kKeyWait) &&
      ChangeTerminalMode(WantedMode::kKeyWait) == ModeAction::kNoKeys) {
    keyboardGone = true;
    return false;
  }
  return HoldingMode(WantedMode::kKeyWait) && InTerminalForeground();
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
  InstallTerminalSignals({LeaveTerminalAsFound, ResumeTerminalMode});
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
  if (ChangeTerminalMode(WantedMode::kKeyWait) == ModeAction::kNoKeys) {
    // The output is complete: closed, a program of the job that reads it
    // (a pager, vim -, sort) comes to its end, and to the end of its hold on
    // the terminal, while porttime ends at once.
    close(STDOUT_FILENO);
    return false;
  }
  return true;
}

bool TerminalKeyPending() {
  if (keyboardGone) return true;
  if (!TakeKeyboard()) return keyboardGone;
  if (BytePending()) return true;
  // A hung-up terminal ends the wait too: its end is pending.
  pollfd poller{terminal, POLLIN, 0};
  return poll(&poller, 1, 0) > 0 && (poller.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool TerminalReadKey() {
  // A keyboard that is gone has no key to read.
  if (keyboardGone || !BytePending()) return false;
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
  // The key that ended the wait is porttime's: read with its whole sequence,
  // it reaches neither the shell nor the next command (a Ctrl-D there would
  // end the shell).
  if (HoldingMode(WantedMode::kKeyWait)) TerminalReadKey();
  LeaveTerminalAsFound();
}
