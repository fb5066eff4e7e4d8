// Prompted line entry: shows a prompt and reads one line of standard input.
#pragma once

#include <cstdio>

#include "text.h"

// Prints the prompt (and "? " when questionMark is set), reads one line into
// destination without its line end, empty at end of input. With stayOnLine
// set the cursor goes back up to the row of the entry afterwards.
// Always returns 0.
int ReadPromptedLine(const ConsoleText& prompt, ConsoleText* destination,
                     bool questionMark, bool stayOnLine);

// The reading part alone, from any stream: what ReadPromptedLine does with
// standard input.
void ReadEntryLine(FILE* stream, ConsoleText* destination);
