// SPDX-License-Identifier: MIT
// Windows has no stream over memory: bytes go into a temporary file that
// the system deletes when its handle is closed, also when the process ends
// without closing it.
#pragma once

#include <cstddef>

// A descriptor of the runtime library, opened with mode (_O_BINARY or
// _O_TEXT) on a temporary file that holds the size bytes, read from its
// start; -1 when it cannot be made. Closing it deletes the file.
int OpenTemporaryFile(const char* bytes, size_t size, int mode);
