// SPDX-License-Identifier: MIT
// Windows: MSVCRT's own streams are in text mode.
#include "text_stream.h"

FILE* TextModeStandardInput() { return stdin; }

