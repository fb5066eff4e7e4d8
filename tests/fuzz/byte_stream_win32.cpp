// SPDX-License-Identifier: MIT
// Windows: the bytes in a temporary file, read in binary mode.
#include <fcntl.h>
#include <io.h>

#include "byte_stream.h"
#include "temporary_file_win32.h"

FILE* OpenByteStream(char* bytes, size_t size) {
  int fd = OpenTemporaryFile(bytes, size, _O_BINARY);
  if (fd == -1) return nullptr;
  FILE* stream = _fdopen(fd, "rb");
  if (stream == nullptr) _close(fd);
  return stream;
}
