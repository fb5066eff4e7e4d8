// Windows: MSVCRT's own streams are in text mode.
#include "text_stream.h"

#include <fcntl.h>
#include <io.h>

FILE* TextModeStandardInput() { return stdin; }

FILE* OpenTextStream(int fd) {
  if (_setmode(fd, _O_TEXT) == -1) return nullptr;
  return _fdopen(fd, "r");
}
