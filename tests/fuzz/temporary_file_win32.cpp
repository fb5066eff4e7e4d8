// SPDX-License-Identifier: MIT
#include "temporary_file_win32.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

// Creates a uniquely named file, fills and rewinds it through a delete-on-close handle, then wraps
// that handle in a runtime descriptor.
int OpenTemporaryFile(const char* bytes, size_t size, int mode) {
  char folder[MAX_PATH + 1];
  char path[MAX_PATH + 1];
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "ptm", 0, path) == 0) {
    return -1;
  }
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // GetTempFileNameA has already created the file, and without an open handle nothing else would
    // delete it.
    DeleteFileA(path);
    return -1;
  }
  DWORD written = 0;
  bool filled = (size == 0 || (WriteFile(file, bytes, static_cast<DWORD>(size), &written,
                                         nullptr) &&
                               written == size)) &&
                SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0;
  int fd = filled ? _open_osfhandle(reinterpret_cast<intptr_t>(file), mode | _O_RDONLY) : -1;
  // Only after a failure is the handle still owned here; once wrapped, it closes with the
  // descriptor.
  if (fd == -1) CloseHandle(file);
  return fd;
}
