// SPDX-License-Identifier: MIT
// A stream that reads given bytes, exactly as they are (no text-mode
// rules), for checks of the readers that take a stream.
#pragma once

#include <cstddef>
#include <cstdio>

// A stream over the size bytes at bytes, which must stay in place until the
// stream is closed; bytes[size] must exist (a zero byte, say), so that an
// empty input has a buffer too. nullptr when it cannot be made. fclose
// releases everything.
FILE* OpenByteStream(char* bytes, size_t size);
