// SPDX-License-Identifier: MIT
// Reads and writes on a descriptor that behave as on a blocking one, also
// when the descriptor was left non-blocking: standard input and output share
// their flags with the shell and whatever else runs on the same terminal or
// pipe, so the program waits with poll(2) for the descriptor to be ready
// instead of changing those flags. Interrupted calls are repeated.
#pragma once

#include <sys/types.h>

#include <cstddef>

// One read(2) of at most size bytes: the count read, 0 at end of input, -1
// on an error other than "try again".
ssize_t ReadWaiting(int descriptor, void* buffer, size_t size);

// One write(2) of at most count bytes: the count taken, or -1 on an error
// other than "try again".
ssize_t WriteWaiting(int descriptor, const void* bytes, size_t count);
