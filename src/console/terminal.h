// SPDX-License-Identifier: MIT
// The platform's terminal: the few primitives under the portable console
// logic. terminal_win32.cpp is the Windows console and MSVCRT,
// terminal_posix.cpp a POSIX terminal; the unit tests link a fake.
//
// Queries return false when the platform cannot answer (output redirected
// to a file or pipe, say); the portable logic then falls back as the
// console would.
#pragma once

#include <cstddef>
#include <cstdint>

// Console output mode bit that makes a write into the last column move the
// cursor to the next row.
constexpr uint32_t kWrapAtEolOutput = 0x2;

// Takes the standard output handle for every later write and query. On a
// POSIX terminal it also takes the controlling terminal, whose mode the layer
// changes while the program runs in its foreground and restores however the
// process ends.
void TerminalStart();

// One platform write of up to count bytes; *taken is how many it took.
// False when the write failed.
bool TerminalWrite(const char* bytes, size_t count, size_t* taken);

bool TerminalScreenWidth(int* columns);
// The cursor's cell, and a move of the cursor to a cell: the row, then the
// column, counted from 1 at the top-left of the screen buffer, as the
// console's own calls count (output.h). A platform that counts otherwise
// converts in its own file.
bool TerminalCursor(int* row, int* column);
bool TerminalSetCursor(int row, int column);
// The largest window height, in rows, that the platform allows.
bool TerminalLargestWindowRows(int* rows);
bool TerminalOutputMode(uint32_t* mode);
bool TerminalSetOutputMode(uint32_t mode);

// Called with true before a line of standard input is read and with false
// after it. The Windows console shows typed keys only while a program reads
// a line; a POSIX terminal echoes them whenever they are typed, so there the
// layer keeps echo off at all other times while the output goes to it.
void TerminalReadingLine(bool reading);

// Key input for the final wait. TerminalOpenKeyboard is false when there is
// no keyboard to wait on: no console input, no controlling terminal, or one
// that is not porttime's to read (on a POSIX terminal, while another program
// of its job is there: see terminal_mode_rule.h). TerminalKeyPending is true
// when a key waits to be read, or when the keyboard's end is (a terminal hung
// up, or no longer porttime's to read), where TerminalReadKey reads nothing.
bool TerminalOpenKeyboard();
bool TerminalKeyPending();
// Consumes one whole key press, however many codes it reports; false when
// nothing could be read.
bool TerminalReadKey();
// Ends the key wait. The Windows console leaves the key that ended it for
// whoever reads next; a POSIX terminal consumes it, as a key typed ahead,
// so that no key (a Ctrl-D, say) reaches the shell.
void TerminalCloseKeyboard();
