// The pending error: one text, kept until FetchErrorText takes it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "port_access.h"

const char kRightsRemedy[] = "run as root or grant CAP_SYS_RAWIO";

namespace {

char pendingText[kErrorTextSize];
bool pending = false;

// A missing device or system call is the kernel's doing; the rights are
// needed as well. EACCES comes from the device file's permissions, which
// CAP_SYS_RAWIO alone does not pass.
const char* RemedyFor(int errnum) {
  switch (errnum) {
    case EACCES:
      return "run as root, or grant CAP_SYS_RAWIO and read access to /dev/port";
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOSYS:
      return "needs a kernel with /dev/port and ioperm, and root or CAP_SYS_RAWIO";
    default:
      return kRightsRemedy;
  }
}

}  // namespace

void FormatErrorText(char* text, const char* action, uint16_t first, uint16_t last,
                     const char* reason, const char* remedy) {
  // snprintf cuts what does not fit and always ends with the zero byte, so
  // the text never passes kErrorTextSize whatever the reason's length.
  if (first == last) {
    std::snprintf(text, kErrorTextSize, "%s port &H%X (%u) failed: %s; %s", action,
                  unsigned{first}, unsigned{first}, reason, remedy);
  } else {
    std::snprintf(text, kErrorTextSize, "%s ports &H%X..&H%X (%u..%u) failed: %s; %s", action,
                  unsigned{first}, unsigned{last}, unsigned{first}, unsigned{last}, reason,
                  remedy);
  }
}

void RecordPortError(const char* action, uint16_t first, uint16_t last, const char* reason,
                     const char* remedy) {
  if (pending) return;
  FormatErrorText(pendingText, action, first, last, reason, remedy);
  pending = true;
}

void RecordSystemError(const char* action, uint16_t first, uint16_t last, int errnum) {
  RecordPortError(action, first, last, std::strerror(errnum), RemedyFor(errnum));
}

void ClearPortError() { pending = false; }

bool TakePortError(char* buffer) {
  if (!pending) return false;
  std::memcpy(buffer, pendingText, std::strlen(pendingText) + 1);
  pending = false;
  return true;
}
