// SPDX-License-Identifier: MIT
#include "output.h"

#include <cstdint>

#include "terminal.h"

namespace {

constexpr char kLineEnd = 0x0A;

// The bottom row of the output area: the largest window height plus one,
// fixed by the first write of the run.
bool bottomRowFixed = false;
int bottomRow = 0;

int BottomRow() {
  if (!bottomRowFixed) {
    int rows = 0;
    if (!TerminalLargestWindowRows(&rows)) rows = 0;
    bottomRow = rows + 1;
    bottomRowFixed = true;
  }
  return bottomRow;
}

}  // namespace

void ForgetBottomRow() { bottomRowFixed = false; }

int QueryConsoleWidth() {
  int columns = 0;
  if (!TerminalScreenWidth(&columns)) return 80;
  return columns;
}

ConsoleCell QueryCursorPosition() {
  // Where the platform cannot tell, the top-left cell.
  int row = 1;
  int column = 1;
  if (!TerminalCursor(&row, &column)) return ConsoleCell{1, 1};
  return ConsoleCell{row, column};
}

void MoveCursor(int row, int column) {
  ConsoleCell current = QueryCursorPosition();
  if (row <= 0) row = current.row;
  if (column <= 0) column = current.column;
  TerminalSetCursor(row, column);
}

void WriteConsoleBytes(const char* bytes, size_t count, bool lineEnd) {
  int width = QueryConsoleWidth();
  ConsoleCell cursor = QueryCursorPosition();
  int bottom = BottomRow();

  // A text whose last byte fills the last column of the bottom row would
  // carry the cursor to a new row; with wrapping off for this one write the
  // cursor stays in that column and the next line end starts the next row.
  bool restoreMode = false;
  uint32_t mode = 0;
  if (!lineEnd && cursor.row == bottom &&
      static_cast<int64_t>(cursor.column) + static_cast<int64_t>(count) - 1 == width) {
    if (TerminalOutputMode(&mode) && TerminalSetOutputMode(mode & ~kWrapAtEolOutput)) {
      restoreMode = true;
    }
  }

  // Short writes are continued; a failed write drops the rest. A write that
  // succeeds but takes nothing would repeat forever, so it ends the text too.
  size_t done = 0;
  while (done < count) {
    size_t taken = 0;
    if (!TerminalWrite(bytes + done, count - done, &taken) || taken == 0) break;
    done += taken;
  }

  if (restoreMode) TerminalSetOutputMode(mode);
}

void PrintText(std::string_view text, bool lineEnd) {
  if (!text.empty()) WriteConsoleBytes(text.data(), text.size(), false);
  if (lineEnd) PrintLineEnd();
}

void PrintLineEnd() { WriteConsoleBytes(&kLineEnd, 1, true); }
