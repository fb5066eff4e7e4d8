// SPDX-License-Identifier: MIT
// Run on a Wine console: the console writer and the cursor operations over
// the real console. A text that fills the last column of the bottom row of
// the output area (the largest window height plus one) is followed directly
// by the next row; the same text on another row leaves an empty row. Every
// failure is one line on standard error; the exit status is 1 if any.
#include <windows.h>

#include <cstdio>
#include <string>

#include "output.h"
#include "program.h"

namespace {

int failures = 0;

void Fail(const char* what, const char* detail, int got, int expected) {
  std::fprintf(stderr, "%s: %s is %d, expected %d\n", what, detail, got, expected);
  ++failures;
}

CONSOLE_SCREEN_BUFFER_INFO ScreenBuffer(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(output, &info);
  return info;
}

std::string RowText(HANDLE output, int row, int width) {
  std::string text(width, '\0');
  DWORD read = 0;
  COORD start{0, static_cast<SHORT>(row - 1)};
  ReadConsoleOutputCharacterA(output, text.data(), width, start, &read);
  text.resize(read);
  return text;
}

}  // namespace

int main() {
  StartProgram();
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO start = ScreenBuffer(output);
  int width = start.dwSize.X;
  int bottom = GetLargestConsoleWindowSize(output).Y + 1;
  DWORD mode = 0;
  GetConsoleMode(output, &mode);
  if (QueryConsoleWidth() != width) Fail("width", "QueryConsoleWidth", QueryConsoleWidth(), width);

  // A screen buffer taller than the largest window, so that the bottom row
  // of the output area lies inside it, as on a console with scroll-back.
  SetConsoleScreenBufferSize(output, COORD{static_cast<SHORT>(width),
                                           static_cast<SHORT>(bottom + 10)});

  // Coordinates count from 1 here and from 0 in the console.
  MoveCursor(3, 5);
  CONSOLE_SCREEN_BUFFER_INFO moved = ScreenBuffer(output);
  if (moved.dwCursorPosition.X != 4) Fail("MoveCursor(3, 5)", "console column", moved.dwCursorPosition.X, 4);
  if (moved.dwCursorPosition.Y != 2) Fail("MoveCursor(3, 5)", "console row", moved.dwCursorPosition.Y, 2);
  MoveCursor(0, 7);
  ConsoleCell kept = QueryCursorPosition();
  if (kept.row != 3) Fail("MoveCursor(0, 7)", "row", kept.row, 3);
  if (kept.column != 7) Fail("MoveCursor(0, 7)", "column", kept.column, 7);

  struct Case {
    const char* what;
    int row;
    int length;
    int rowsDown;  // where the line end leaves the cursor, from the text's row
  };
  const Case cases[] = {
      {"text filling the bottom row", bottom, width, 1},
      {"text filling another row", 5, width, 2},
      {"text ending before the last column of the bottom row", bottom + 2, width - 1, 1},
      {"text running past the last column of the bottom row", bottom + 4, width + 1, 2},
  };
  char letter = 'a';
  for (const Case& c : cases) {
    std::string text(c.length, letter++);
    MoveCursor(c.row, 1);
    PrintText(text, true);
    ConsoleCell after = QueryCursorPosition();
    if (after.row != c.row + c.rowsDown) Fail(c.what, "row after the line end", after.row, c.row + c.rowsDown);
    if (after.column != 1) Fail(c.what, "column after the line end", after.column, 1);
    DWORD now = 0;
    GetConsoleMode(output, &now);
    if (now != mode) Fail(c.what, "output mode afterwards", static_cast<int>(now), static_cast<int>(mode));
    std::string shown = RowText(output, c.row, width).substr(0, text.size());
    if (shown != text.substr(0, width)) {
      std::fprintf(stderr, "%s: row %d shows \"%s\"\n", c.what, c.row, shown.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
