// SPDX-License-Identifier: MIT
// The pending error: one text, kept until FetchErrorText takes it.
#include "error_text.h"

#include <cstdio>
#include <cstring>

#include "dravik.h"
#include "refusal_cause.h"

namespace {

char pendingText[kErrorBufferLength];
bool pending = false;

}  // namespace

void FormatErrorText(char* text, const char* action, uint16_t first, uint16_t last,
                     const char* reason, const char* cause) {
  // snprintf cuts what does not fit and always ends with the zero byte, so
  // the text never passes kErrorBufferLength whatever the reason's length.
  if (first == last) {
    std::snprintf(text, kErrorBufferLength, "%s port &H%X (%u) failed: %s; %s", action,
                  unsigned{first}, unsigned{first}, reason, cause);
  } else {
    std::snprintf(text, kErrorBufferLength, "%s ports &H%X..&H%X (%u..%u) failed: %s; %s", action,
                  unsigned{first}, unsigned{last}, unsigned{first}, unsigned{last}, reason, cause);
  }
}

void RecordPortError(PortCall call, uint16_t first, uint16_t last, const char* reason,
                     const char* cause) {
  if (pending) return;
  FormatErrorText(pendingText, PortCallAction(call), first, last, reason, cause);
  pending = true;
}

void RecordRefusal(PortCall call, uint16_t first, uint16_t last, int errnum,
                   const char* devicePath) {
  if (pending) return;
  RefusalFacts facts = GatherRefusalFacts(call, errnum, devicePath);
  char cause[kErrorBufferLength];
  DescribeRefusalCause(facts, cause, sizeof cause);
  RecordPortError(call, first, last, std::strerror(errnum), cause);
}

void ClearPortError() { pending = false; }

bool TakePortError(char* buffer) {
  if (!pending) return false;
  std::memcpy(buffer, pendingText, std::strlen(pendingText) + 1);
  pending = false;
  return true;
}
