// POSIX: the text-mode rules over read(2), in a stdio stream of its own
// (fopencookie) under which the line reader's fgets works unchanged.
#include "text_stream.h"

#include <errno.h>
#include <unistd.h>

#include <cstddef>

namespace {

constexpr char kCtrlZ = 0x1A;

struct TextSource {
  int fd;
  // A byte read ahead to see whether a carriage return at the end of a read
  // is followed by a line feed; it starts the next read. -1 for none.
  int lookahead = -1;
  // Ctrl-Z was met: nothing more is read.
  bool ended = false;
};

ssize_t ReadRetrying(int fd, char* buffer, size_t size) {
  ssize_t got;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// One read of the stream: at most size bytes from the descriptor, then the
// text-mode rules in place. 0 is the end of input, -1 a read error.
ssize_t ReadText(void* cookie, char* buffer, size_t size) {
  TextSource* source = static_cast<TextSource*>(cookie);
  if (source->ended || size == 0) return 0;
  size_t count = 0;
  if (source->lookahead >= 0) {
    buffer[count++] = static_cast<char>(source->lookahead);
    source->lookahead = -1;
  }
  // The runtime library reads on behind a byte held back, and so does this.
  if (size > count) {
    ssize_t got = ReadRetrying(source->fd, buffer + count, size - count);
    if (got < 0 && count == 0) return -1;
    if (got > 0) count += static_cast<size_t>(got);
  }
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = buffer[i];
    if (c == kCtrlZ) {
      source->ended = true;
      break;
    }
    if (c != '\r') {
      buffer[kept++] = c;
    } else if (i + 1 < count) {
      if (buffer[i + 1] != '\n') buffer[kept++] = c;  // a CR before LF goes
    } else {
      // A CR at the end of the read: one byte more says whether a LF
      // follows. If not, that byte starts the next read.
      char next;
      if (ReadRetrying(source->fd, &next, 1) == 1) {
        if (next == '\n') {
          buffer[kept++] = '\n';
        } else {
          source->lookahead = static_cast<unsigned char>(next);
          buffer[kept++] = '\r';
        }
      } else {
        buffer[kept++] = '\r';
      }
    }
  }
  return static_cast<ssize_t>(kept);
}

}  // namespace

FILE* TextModeStandardInput() {
  // Made once and kept to the end of the process, as stdin is, so its
  // source is static and nothing closes it. Should it fail, the entries
  // come from stdin untranslated.
  static TextSource source{STDIN_FILENO};
  static FILE* stream =
      fopencookie(&source, "r", cookie_io_functions_t{ReadText, nullptr, nullptr, nullptr});
  return stream != nullptr ? stream : stdin;
}
