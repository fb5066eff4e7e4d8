// Placeholder until the full formatter lands.
#include "picture.h"

#include <cstdio>
#include <string>

#include "output.h"

namespace {
std::string current;
}

void BeginPicture(std::string_view templateText) { current.assign(templateText); }
void PrintLiteralRun(int32_t) {}
void FormatWithPicture(int32_t, double value, uint32_t flags) {
  size_t hash = current.find('#');
  char field[64];
  snprintf(field, sizeof field, "%9.4f", value);
  PrintText(current.substr(0, hash), false);
  PrintText(field, false);
  PrintText("ms", false);
  if ((flags & kPictureLastItem) && (flags & kPictureEndLine)) PrintLineEnd();
}
void FormatStringWithPicture(int32_t, std::string_view, uint32_t) {}
