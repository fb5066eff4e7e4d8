// SPDX-License-Identifier: MIT
#include "picture.h"

#include <cstring>
#include <string>

#include "output.h"
#include "picture_field.h"

namespace {

constexpr size_t kLiteralRunCapacity = 2048;

// The current template, a private copy, and the next character to read.
// Absent (empty) before the first BeginPicture and after a release.
std::string current;
size_t position = 0;

size_t Remaining() { return current.size() - position; }

bool IsPictureCharacter(char c) {
  switch (c) {
    case '!': case '#': case '$': case '&': case '*': case '+': case ',': case '.': case '\\':
      return true;
    default:
      return false;
  }
}

// A formatted piece is zero-terminated text: it is printed up to its first
// zero byte. Only the console channel is written to.
void WriteToChannel(int32_t channel, const char* bytes, size_t length) {
  if (channel != kConsoleChannel) return;
  const void* zero = std::memchr(bytes, '\0', length);
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
  PrintText(std::string_view(bytes, length), false);
}

// Further items reuse the template from its start.
void RestartIfDone() {
  if (Remaining() == 0) position = 0;
}

void FinishItem(int32_t channel, uint32_t flags) {
  if ((flags & kPictureLastItem) == 0) return;
  if ((flags & kPictureEndLine) != 0 && channel == kConsoleChannel) PrintLineEnd();
  std::string().swap(current);
  position = 0;
}

// Reads the field's picture characters; the character that ends the field
// stays unread. "Previous" is the field character just consumed, "next" the
// template character after the current one.
void ScanNumericField(NumericField* field) {
  const size_t start = position;
  for (; position < current.size(); ++position) {
    const char c = current[position];
    const bool hasNext = position + 1 < current.size();
    const char next = hasNext ? current[position + 1] : '\0';
    const bool hasPrevious = position > start;
    const char previous = hasPrevious ? current[position - 1] : '\0';
    switch (c) {
      case '#':
        if (field->decimalPlaces == -1) {
          ++field->integerPlaces;
        } else {
          ++field->decimalPlaces;
        }
        break;
      case '.':
        field->decimalPlaces = 0;
        break;
      case ',':
        if (hasNext && next == '#') {
          if (!field->grouping) ++field->integerPlaces;
          field->grouping = true;
        } else {
          field->trailingComma = true;
        }
        break;
      case '+':
        if (field->integerPlaces > 0) field->trailingSign = true;
        break;
      case '$':
        if (!((hasNext && next == '$') || (hasPrevious && (previous == '$' || previous == '*')))) {
          return;
        }
        field->currency = true;
        break;
      case '*':
        if (!((hasNext && next == '*') || (hasPrevious && previous == '*'))) return;
        field->fill = '*';
        break;
      case '^':
        ++field->caretCount;
        break;
      default:
        return;
    }
  }
}

// Reads a string field and renders the text through it; any other
// character ends the field with nothing written and stays unread.
void ScanAndWriteStringField(int32_t channel, std::string_view text) {
  if (position >= current.size()) return;
  const char c = current[position];
  if (c == '!') {
    ++position;
    if (!text.empty()) WriteToChannel(channel, text.data(), 1);
  } else if (c == '&') {
    ++position;
    WriteToChannel(channel, text.data(), text.size());
  } else if (c == '\\') {
    size_t close = position + 1;
    while (close < current.size() && current[close] == ' ') ++close;
    size_t blanks = close - position - 1;
    if (blanks == 0 || close >= current.size() || current[close] != '\\') return;
    position = close + 1;
    size_t width = blanks + 2;
    FieldText field;
    ClearFieldText(&field);
    size_t kept = text.size() < width ? text.size() : width;
    AppendToField(&field, text.data(), kept);
    AppendRepeatedToField(&field, ' ', static_cast<int64_t>(width - kept));
    WriteToChannel(channel, field.bytes, field.length);
  }
}

}  // namespace

void BeginPicture(std::string_view templateText) {
  current.assign(templateText);
  position = 0;
}

void PrintLiteralRun(int32_t channel) {
  char run[kLiteralRunCapacity + 1];
  size_t length = 0;
  while (position < current.size() && length < kLiteralRunCapacity) {
    char c = current[position];
    if (IsPictureCharacter(c)) break;
    ++position;
    if (c == '_') {
      // The escaped character is literal whatever it is; an underscore at
      // the very end escapes nothing.
      if (position == current.size()) break;
      c = current[position++];
    }
    run[length++] = c;
  }
  run[length] = '\0';
  if (length > 0) WriteToChannel(channel, run, length);
}

void FormatWithPicture(int32_t channel, double value, uint32_t flags) {
  RestartIfDone();
  PrintLiteralRun(channel);
  NumericField field;
  ScanNumericField(&field);
  FieldText text;
  RenderNumericField(field, value, &text);
  WriteToChannel(channel, text.bytes, text.length);
  PrintLiteralRun(channel);
  FinishItem(channel, flags);
}

void FormatStringWithPicture(int32_t channel, std::string_view text, uint32_t flags) {
  RestartIfDone();
  PrintLiteralRun(channel);
  ScanAndWriteStringField(channel, text);
  PrintLiteralRun(channel);
  FinishItem(channel, flags);
}
