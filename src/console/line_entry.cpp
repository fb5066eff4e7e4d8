// SPDX-License-Identifier: MIT
#include "line_entry.h"

#include <algorithm>
#include <cstring>

#include "output.h"
#include "terminal.h"
#include "text_stream.h"

namespace {

constexpr int kChunkSize = 1024;  // at most 1023 characters and a zero byte

}  // namespace

void ReadEntryLine(FILE* stream, ConsoleText* destination) {
  destination->clear();
  char chunk[kChunkSize];
  // A read error counts as end of input: the entry keeps what it holds.
  while (std::fgets(chunk, kChunkSize, stream) != nullptr) {
    // The chunk ends at its first zero byte, wherever fgets stopped.
    size_t length = std::strlen(chunk);
    if (length > 0 && chunk[length - 1] == '\n') {
      --length;
      if (length > 0 && chunk[length - 1] == '\r') --length;
    } else if (length > 0 && chunk[length - 1] == '\r') {
      --length;
    }
    // Past the limit the line is still read to its end, and dropped.
    destination->append(chunk, std::min(length, kEntryLimit - destination->size()));
    if (length != kChunkSize - 1) break;
  }
}

int ReadPromptedLineFrom(FILE* stream, const ConsoleText& prompt, ConsoleText* destination,
                         bool questionMark, bool stayOnLine) {
  if (!prompt.empty()) PrintText(prompt, false);
  if (questionMark) PrintText("? ", false);
  int column = stayOnLine ? QueryCursorPosition().column : 0;
  TerminalReadingLine(true);
  ReadEntryLine(stream, destination);
  TerminalReadingLine(false);
  if (stayOnLine) {
    // Back to the entry's row, behind the characters the console echoed.
    int width = QueryConsoleWidth();
    int row = QueryCursorPosition().row;
    size_t offset = width > 0 ? destination->size() % static_cast<size_t>(width) : 0;
    MoveCursor(row - 1, column + static_cast<int>(offset));
  }
  return 0;
}

int ReadPromptedLine(const ConsoleText& prompt, ConsoleText* destination,
                     bool questionMark, bool stayOnLine) {
  return ReadPromptedLineFrom(TextModeStandardInput(), prompt, destination, questionMark,
                              stayOnLine);
}
