// SPDX-License-Identifier: MIT
// Prompted line entry: shows a prompt and reads one line of standard input,
// the text-mode stream of text_stream.h.
#pragma once

#include <cstdio>

#include "text.h"

// Prints the prompt (and "? " when questionMark is set), reads one line into
// destination without its line end, empty at end of input. With stayOnLine
// set the cursor goes back up to the row of the entry afterwards.
// Always returns 0.
int ReadPromptedLine(const ConsoleText& prompt, ConsoleText* destination,
                     bool questionMark, bool stayOnLine);

// ReadPromptedLine over any stream instead of standard input.
int ReadPromptedLineFrom(FILE* stream, const ConsoleText& prompt, ConsoleText* destination,
                         bool questionMark, bool stayOnLine);

// The reading part alone, from any stream: what ReadPromptedLine does with
// standard input. The line is read in chunks of at most 1023 characters;
// a chunk loses its line end (LF, CR LF or a lone CR) at its end only, and
// the line goes on while a chunk still holds 1023 characters after that. A
// zero byte ends the entry and drops the rest of its chunk. At end of input
// the entry is empty, or keeps what the earlier chunks of the line gave. An
// entry keeps at most kEntryLimit characters: the rest of a longer line is
// read and dropped, so the next entry starts on the next line.
void ReadEntryLine(FILE* stream, ConsoleText* destination);

// The most characters an entry holds, 16 MiB, the same on every build: far
// beyond any number typed, and well within what a 32-bit process can hold
// while it reads on.
constexpr size_t kEntryLimit = size_t{16} << 20;
