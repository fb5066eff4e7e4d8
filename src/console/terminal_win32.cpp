// SPDX-License-Identifier: MIT
// The terminal layer on Windows: the Win32 console functions on the
// standard output handle, and MSVCRT's _kbhit and _getch for the key wait.
//
// For output redirected to a file or pipe the console queries fail; the
// portable writer then counts 80 columns and changes no mode, and WriteFile
// hands the bytes on untranslated, line ends as single 0x0A bytes.
#include <windows.h>

#include <conio.h>

#include "terminal.h"

static_assert(kWrapAtEolOutput == ENABLE_WRAP_AT_EOL_OUTPUT);

namespace {

HANDLE output = INVALID_HANDLE_VALUE;

bool ReadScreenBuffer(CONSOLE_SCREEN_BUFFER_INFO* info) {
  return GetConsoleScreenBufferInfo(output, info) != 0;
}

}  // namespace

void TerminalStart() { output = GetStdHandle(STD_OUTPUT_HANDLE); }

bool TerminalWrite(const char* bytes, size_t count, size_t* taken) {
  // One WriteFile takes at most a DWORD's worth; the writer offers the rest
  // again.
  DWORD offered = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
  DWORD written = 0;
  if (!WriteFile(output, bytes, offered, &written, nullptr)) return false;
  *taken = written;
  return true;
}

bool TerminalScreenWidth(int* columns) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ReadScreenBuffer(&info)) return false;
  *columns = info.dwSize.X;
  return true;
}

// The Win32 console counts columns (X) and rows (Y) from 0; this layer's
// callers count from 1. These two functions are the one place that
// converts.
bool TerminalCursor(int* row, int* column) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ReadScreenBuffer(&info)) return false;
  *row = info.dwCursorPosition.Y + 1;
  *column = info.dwCursorPosition.X + 1;
  return true;
}

bool TerminalSetCursor(int row, int column) {
  COORD cell;
  cell.X = static_cast<SHORT>(column - 1);
  cell.Y = static_cast<SHORT>(row - 1);
  return SetConsoleCursorPosition(output, cell) != 0;
}

bool TerminalLargestWindowRows(int* rows) {
  // A size of 0 rows is how the console reports failure.
  COORD largest = GetLargestConsoleWindowSize(output);
  if (largest.Y == 0) return false;
  *rows = largest.Y;
  return true;
}

bool TerminalOutputMode(uint32_t* mode) {
  DWORD current = 0;
  if (!GetConsoleMode(output, &current)) return false;
  *mode = current;
  return true;
}

bool TerminalSetOutputMode(uint32_t mode) { return SetConsoleMode(output, mode) != 0; }

// The console echoes typed keys itself while fgets reads a line, and at no
// other time; nothing to change.
void TerminalReadingLine(bool) {}

bool TerminalOpenKeyboard() {
  // _kbhit and _getch open the console input themselves; this only asks
  // whether there is one. Without it (no console at all, as for a program
  // started from a service or with a detached console) no key can come.
  HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  CloseHandle(input);
  return true;
}

bool TerminalKeyPending() { return _kbhit() != 0; }

bool TerminalReadKey() {
  // Arrow, function and similar keys report 0 or 224 and then a second
  // code; both belong to the one key press.
  int code = _getch();
  if (code == 0 || code == 224) _getch();
  return true;
}

void TerminalCloseKeyboard() {}
