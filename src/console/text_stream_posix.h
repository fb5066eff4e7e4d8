// SPDX-License-Identifier: MIT
// POSIX: the text-mode stream of text_stream.h over any descriptor, for
// standard input and for checks that feed the stream through a pipe.
#pragma once

#include <cstdio>

// A stream that reads the descriptor under the text-mode rules, as MSVCRT
// reads a handle: blocks of at most kTextBlockSize bytes, and a byte looked
// at past a block's end put back where it came from. nullptr when it cannot
// be made. fclose releases the stream and leaves the descriptor open.
FILE* OpenTextStream(int descriptor);

// MSVCRT's stream buffer for standard input, and so the most one read takes.
constexpr size_t kTextBlockSize = 4096;
