// SPDX-License-Identifier: MIT
// POSIX: the text-mode rules over read(2), in a stdio stream of its own
// (fopencookie) under which the line reader's fgets works unchanged. The
// stream reads as MSVCRT's does on Windows, so that one input leaves the
// same bytes unread behind the entries on both builds, for whatever reads on
// from the same file or pipe: at most one block of 4096 bytes per read, and
// waiting for input on a descriptor left non-blocking, as on a blocking one.
#include "text_stream_posix.h"

#include <unistd.h>

#include "blocking_io_posix.h"
#include "text_stream.h"

namespace {

constexpr char kCtrlZ = 0x1A;
// Room that a C library may keep before a stream's buffer for ungetc (musl
// keeps 8 bytes of the buffer it is given).
constexpr size_t kPutBackRoom = 8;

struct TextSource {
  int descriptor;
  // A byte read ahead, from a pipe or terminal, to see whether a carriage
  // return at the end of a read is followed by a line feed; it starts the
  // next read. -1 for none.
  int lookahead = -1;
  // Ctrl-Z was met: nothing more is read.
  bool ended = false;
  // The stream's buffer, given to it so that each of its reads asks for a
  // whole block: musl would give such a stream 1 KiB of its own, and leave
  // other bytes unread behind the entries.
  char buffer[kTextBlockSize + kPutBackRoom] = {};
};

// A carriage return stood last in a read: one byte more says whether a line
// feed follows. The return value is what the pair leaves in the text: '\r',
// '\n', or 0 for nothing (the line feed comes with the next read). MSVCRT
// puts the extra byte back in a file by seeking one byte back, so the file
// offset stays where the read ended, and holds it for the next read where
// the descriptor cannot seek. keptBefore: the read yields text before this.
char AfterFinalReturn(TextSource* source, bool keptBefore) {
  char next;
  if (ReadWaiting(source->descriptor, &next, 1) != 1) return '\r';
  // Nothing else to hand out: the pair goes as its line feed, now.
  if (next == '\n' && !keptBefore) return '\n';
  if (lseek(source->descriptor, -1, SEEK_CUR) >= 0) return next == '\n' ? 0 : '\r';
  if (next == '\n') return '\n';
  source->lookahead = static_cast<unsigned char>(next);
  return '\r';
}

// One read of the stream: at most one block from the descriptor, then the
// text-mode rules in place. 0 is the end of input, -1 a read error.
ssize_t ReadText(void* cookie, char* buffer, size_t size) {
  TextSource* source = static_cast<TextSource*>(cookie);
  if (source->ended || size == 0) return 0;
  if (size > kTextBlockSize) size = kTextBlockSize;
  size_t count = 0;
  if (source->lookahead >= 0) {
    buffer[count++] = static_cast<char>(source->lookahead);
    source->lookahead = -1;
  }
  // The runtime library reads on behind a byte held back, and so does this.
  if (size > count) {
    ssize_t got = ReadWaiting(source->descriptor, buffer + count, size - count);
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
    } else if (char left = AfterFinalReturn(source, kept > 0); left != 0) {
      buffer[kept++] = left;
    }
  }
  return static_cast<ssize_t>(kept);
}

int CloseText(void* cookie) {
  delete static_cast<TextSource*>(cookie);
  return 0;
}

FILE* OpenSourceStream(TextSource* source, cookie_close_function_t* close) {
  FILE* stream =
      fopencookie(source, "r", cookie_io_functions_t{ReadText, nullptr, nullptr, close});
  if (stream != nullptr) setvbuf(stream, source->buffer, _IOFBF, sizeof source->buffer);
  return stream;
}

}  // namespace

FILE* OpenTextStream(int descriptor) {
  TextSource* source = new TextSource{descriptor};
  FILE* stream = OpenSourceStream(source, CloseText);
  if (stream == nullptr) delete source;
  return stream;
}

FILE* TextModeStandardInput() {
  // Made once and kept to the end of the process, as stdin is, so its
  // source is static and nothing closes it. Should it fail, the entries
  // come from stdin untranslated.
  static TextSource source{STDIN_FILENO};
  static FILE* stream = OpenSourceStream(&source, nullptr);
  return stream != nullptr ? stream : stdin;
}
