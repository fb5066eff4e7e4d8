// SPDX-License-Identifier: MIT
// POSIX: the program's text-mode stream over a non-blocking pipe, and over
// an anonymous file (memfd), which can seek.
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "text_input.h"
#include "text_stream_posix.h"

// Feeds given bytes to the text-mode stream, either from a writer thread through a pipe or from a
// file in memory. The writer polls the count of unread bytes and goes on to the next piece only at
// zero, so pieces reach the reader separately. Both threads share this struct: the closing side
// raises readerDone to end the writer's wait, then joins it before closing any descriptor.
struct TextInput {
  int readEnd = -1;
  int writeEnd = -1;
  std::vector<std::string> pieces;
  pthread_t writer{};
  bool writing = false;
  std::atomic<bool> readerDone{false};
};

namespace {

// A failed query counts as empty, so the writer goes on instead of waiting forever.
size_t Unread(int pipeEnd) {
  int unread = 0;
  return ioctl(pipeEnd, FIONREAD, &unread) == 0 ? static_cast<size_t>(unread) : 0;
}

void* WritePieces(void* argument) {
  TextInput* input = static_cast<TextInput*>(argument);
  for (const std::string& piece : input->pieces) {
    while (Unread(input->readEnd) > 0 && !input->readerDone) sched_yield();
    if (input->readerDone) break;
    if (piece.empty()) {
      timespec pause{0, 20000};
      nanosleep(&pause, nullptr);
    }
    // The pipe is empty and a piece is far smaller than it holds: the write
    // takes the piece whole, with no reader able to see a part of it.
    for (size_t at = 0; at < piece.size();) {
      ssize_t taken = write(input->writeEnd, piece.data() + at, piece.size() - at);
      if (taken <= 0) break;
      at += static_cast<size_t>(taken);
    }
  }
  // Closing this end gives the reader its end of file; the -1 keeps CloseTextInput from closing
  // the same number again.
  close(input->writeEnd);
  input->writeEnd = -1;
  return nullptr;
}

}  // namespace

TextInput* OpenTextPipe(const std::vector<std::string>& pieces, FILE** stream) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  TextInput* input = new TextInput;
  input->readEnd = ends[0];
  input->writeEnd = ends[1];
  input->pieces = pieces;
  fcntl(input->readEnd, F_SETFL, fcntl(input->readEnd, F_GETFL) | O_NONBLOCK);
  *stream = OpenTextStream(input->readEnd);
  input->writing =
      *stream != nullptr && pthread_create(&input->writer, nullptr, WritePieces, input) == 0;
  if (!input->writing) {
    CloseTextInput(input, *stream);
    return nullptr;
  }
  return input;
}

TextInput* OpenTextFile(const std::string& bytes, FILE** stream) {
  TextInput* input = new TextInput;
  input->readEnd = memfd_create("text", MFD_CLOEXEC);
  *stream = nullptr;
  // Writing leaves the offset at the end, so without the seek back the stream would find nothing
  // to read.
  if (input->readEnd >= 0 &&
      write(input->readEnd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
      lseek(input->readEnd, 0, SEEK_SET) == 0) {
    *stream = OpenTextStream(input->readEnd);
  }
  if (*stream == nullptr) {
    CloseTextInput(input, nullptr);
    return nullptr;
  }
  return input;
}

void CloseTextInput(TextInput* input, FILE* stream) {
  // Set before the join: a writer still waiting for its bytes to be taken would otherwise never
  // return.
  input->readerDone = true;
  if (input->writing) pthread_join(input->writer, nullptr);
  if (stream != nullptr) std::fclose(stream);
  if (input->writeEnd >= 0) close(input->writeEnd);
  if (input->readEnd >= 0) close(input->readEnd);
  delete input;
}
