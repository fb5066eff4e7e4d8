// Windows has no stream over memory: the bytes go into a temporary file,
// opened in binary mode and read from its start. The system deletes the file
// when its handle is closed, also when the process ends without closing it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "byte_stream.h"

FILE* OpenByteStream(char* bytes, size_t size) {
  char folder[MAX_PATH + 1];
  char path[MAX_PATH + 1];
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "ptm", 0, path) == 0) {
    return nullptr;
  }
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileA(path);
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  if (fd == -1) {
    CloseHandle(file);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, "w+b");
  if (stream == nullptr) {
    _close(fd);
    return nullptr;
  }
  if (std::fwrite(bytes, 1, size, stream) != size || std::fflush(stream) != 0) {
    std::fclose(stream);
    return nullptr;
  }
  std::rewind(stream);
  return stream;
}
