// SPDX-License-Identifier: MIT
// POSIX: a stream over the bytes in memory.
#include <stdio.h>

#include "byte_stream.h"

FILE* OpenByteStream(char* bytes, size_t size) { return fmemopen(bytes, size, "r"); }
