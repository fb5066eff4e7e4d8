// SPDX-License-Identifier: MIT
// Text-mode streams over given bytes, as the platform's standard input
// would read them: from a pipe that a writer fills piece by piece, and from
// a file. On POSIX systems this is the program's own text-mode layer, on
// Windows MSVCRT's, so the same seeds check both against one model.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct TextInput;

// A pipe whose writer, a thread of its own, writes each piece once the
// reader has taken everything before it; an empty piece is a pause, the
// pipe left empty a moment. Where the platform has them, the reading end is
// non-blocking, so that the reader finds the pipe empty ("try again") and
// must wait. nullptr when it cannot be made.
TextInput* OpenTextPipe(const std::vector<std::string>& pieces, FILE** stream);

// A file that holds bytes, read from its start.
TextInput* OpenTextFile(const std::string& bytes, FILE** stream);

// Closes the stream, stops the writer (also when the reader stopped before
// the end) and releases everything.
void CloseTextInput(TextInput* input, FILE* stream);
