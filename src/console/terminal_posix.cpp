// The terminal layer on a POSIX system: write(2) on standard output, the
// width from TIOCGWINSZ, and the controlling terminal for the key wait.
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
#include <cfenv>
#include <ctime>

#include "terminal.h"

namespace {

int keyboard = -1;
termios savedMode;

bool BytePending() {
  int pending = 0;
  return ioctl(keyboard, FIONREAD, &pending) == 0 && pending > 0;
}

bool ReadByte(unsigned char* byte) {
  for (;;) {
    ssize_t got = read(keyboard, byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

void TerminalStart() {
  // A reader that has gone away makes the write fail, as on Windows; it must
  // not end the program.
  signal(SIGPIPE, SIG_IGN);
}

bool TerminalWrite(const char* bytes, size_t count, size_t* taken) {
  for (;;) {
    ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written >= 0) {
      *taken = static_cast<size_t>(written);
      return true;
    }
    if (errno != EINTR) return false;
  }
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

bool TerminalOpenKeyboard() {
  // The key comes from the controlling terminal, not standard input, which
  // may be a file while a person still presses the key.
  keyboard = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keyboard < 0) return false;
  if (tcgetattr(keyboard, &savedMode) != 0) {
    close(keyboard);
    keyboard = -1;
    return false;
  }
  // Byte by byte and without echo, as the console's key functions read.
  // TCSANOW keeps what is already typed in the queue.
  termios raw = savedMode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(keyboard, TCSANOW, &raw);
  return true;
}

bool TerminalKeyPending() {
  int pending = 0;
  if (ioctl(keyboard, FIONREAD, &pending) != 0) return true;  // terminal gone
  if (pending > 0) return true;
  // A hung-up terminal will never give a key either.
  pollfd poller{keyboard, POLLIN, 0};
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
  if (keyboard < 0) return;
  tcsetattr(keyboard, TCSANOW, &savedMode);
  close(keyboard);
  keyboard = -1;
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
