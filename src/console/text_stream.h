// SPDX-License-Identifier: MIT
// Standard input as the runtime library's stream in text mode: a carriage
// return followed by a line feed arrives as the line feed alone, also when
// the two come in separate reads, any other carriage return stays, and
// Ctrl-Z (0x1A) ends the input for good, so that what stood before it on
// its line is the last text read. MSVCRT reads this way on Windows
// (text_stream_win32.cpp); the POSIX build does the same itself
// (text_stream_posix.cpp), so one input file gives the same entries on both.
#pragma once

#include <cstdio>

// The stream the entries come from: standard input in text mode. The same
// stream on every call; never closed.
FILE* TextModeStandardInput();
