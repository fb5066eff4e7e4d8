#include "line_entry.h"

#include <cstring>

#include "output.h"

void ReadEntryLine(FILE* stream, ConsoleText* destination) {
  destination->clear();
  char chunk[1024];
  while (fgets(chunk, sizeof chunk, stream) != nullptr) {
    size_t length = strlen(chunk);
    if (length > 0 && chunk[length - 1] == '\n') {
      --length;
      if (length > 0 && chunk[length - 1] == '\r') --length;
    } else if (length > 0 && chunk[length - 1] == '\r') {
      --length;
    }
    destination->append(chunk, length);
    if (length != sizeof chunk - 1) break;
  }
}

int ReadPromptedLine(const ConsoleText& prompt, ConsoleText* destination,
                     bool questionMark, bool stayOnLine) {
  if (!prompt.empty()) PrintText(prompt, false);
  if (questionMark) PrintText("? ", false);
  int column = stayOnLine ? QueryCursorPosition().column : 0;
  ReadEntryLine(stdin, destination);
  if (stayOnLine) {
    int width = QueryConsoleWidth();
    int row = QueryCursorPosition().row;
    MoveCursor(row - 1, column + static_cast<int>(destination->size() % static_cast<size_t>(width)));
  }
  return 0;
}
