// SPDX-License-Identifier: MIT
// Windows: MSVCRT's text mode over an anonymous pipe (whose reads block:
// Windows has no non-blocking pipe handles) and over a temporary file.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "temporary_file_win32.h"
#include "text_input.h"

struct TextInput {
  HANDLE readHandle = INVALID_HANDLE_VALUE;
  int writeEnd = -1;
  std::vector<std::string> pieces;
  HANDLE writer = nullptr;
  volatile LONG readerDone = 0;
};

namespace {

DWORD Unread(HANDLE pipe) {
  DWORD unread = 0;
  return PeekNamedPipe(pipe, nullptr, 0, nullptr, &unread, nullptr) ? unread : 0;
}

DWORD WINAPI WritePieces(void* argument) {
  TextInput* input = static_cast<TextInput*>(argument);
  for (const std::string& piece : input->pieces) {
    while (Unread(input->readHandle) > 0 && !input->readerDone) Sleep(0);
    if (input->readerDone) break;
    if (piece.empty()) Sleep(1);
    for (size_t at = 0; at < piece.size();) {
      int taken = _write(input->writeEnd, piece.data() + at, static_cast<unsigned>(piece.size() - at));
      if (taken <= 0) break;
      at += static_cast<size_t>(taken);
    }
  }
  _close(input->writeEnd);
  input->writeEnd = -1;
  return 0;
}

}  // namespace

TextInput* OpenTextPipe(const std::vector<std::string>& pieces, FILE** stream) {
  int ends[2];
  *stream = nullptr;
  // Binary at both ends, so that the writer's bytes go in unchanged; the
  // reading end then goes into text mode, as standard input is.
  if (_pipe(ends, 65536, _O_BINARY | _O_NOINHERIT) != 0) return nullptr;
  TextInput* input = new TextInput;
  input->writeEnd = ends[1];
  input->pieces = pieces;
  input->readHandle = reinterpret_cast<HANDLE>(_get_osfhandle(ends[0]));
  _setmode(ends[0], _O_TEXT);
  *stream = _fdopen(ends[0], "rt");
  if (*stream == nullptr) _close(ends[0]);
  if (*stream != nullptr) input->writer = CreateThread(nullptr, 0, WritePieces, input, 0, nullptr);
  if (input->writer == nullptr) {
    CloseTextInput(input, *stream);
    return nullptr;
  }
  return input;
}

TextInput* OpenTextFile(const std::string& bytes, FILE** stream) {
  *stream = nullptr;
  int fd = OpenTemporaryFile(bytes.data(), bytes.size(), _O_TEXT);
  if (fd == -1) return nullptr;
  *stream = _fdopen(fd, "rt");
  if (*stream == nullptr) {
    _close(fd);
    return nullptr;
  }
  return new TextInput;
}

void CloseTextInput(TextInput* input, FILE* stream) {
  InterlockedExchange(&input->readerDone, 1);
  if (input->writer != nullptr) {
    WaitForSingleObject(input->writer, INFINITE);
    CloseHandle(input->writer);
  }
  if (input->writeEnd >= 0) _close(input->writeEnd);
  if (stream != nullptr) std::fclose(stream);
  delete input;
}
