// SPDX-License-Identifier: MIT
// Console output: every printed byte goes through WriteConsoleBytes, which
// hands it to the terminal at once (nothing is buffered) and keeps the
// console from wrapping when a text fills the last cell of the bottom row.
#pragma once

#include <cstddef>
#include <string_view>

// A console cell, counted from 1 at the top-left of the screen buffer; the
// row comes first here as everywhere in the console's cursor calls.
struct ConsoleCell {
  int row;
  int column;
};

// The text's bytes in one write (none for an empty text), then, when
// wanted, the line end 0x0A in a second write.
void PrintText(std::string_view text, bool lineEnd);

// The line end alone: one write of the byte 0x0A.
void PrintLineEnd();

// The screen buffer's width in columns; 80 when the console cannot say.
int QueryConsoleWidth();

// The cursor's cell; (1, 1) when the console cannot say.
ConsoleCell QueryCursorPosition();

// Puts the cursor on the cell; a row or column of 0 or less keeps the
// cursor's current one.
void MoveCursor(int row, int column);

// Writes count bytes (at least 1). lineEnd says the bytes are the line end.
void WriteConsoleBytes(const char* bytes, size_t count, bool lineEnd);

// Forgets the bottom row of the output area, so that the next write fixes
// it again. Only tests need this; a run of the program fixes it once.
void ForgetBottomRow();
