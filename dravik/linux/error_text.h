// SPDX-License-Identifier: MIT
// The library's pending error: every failure is kept as one error text
// until FetchErrorText hands it over.
#pragma once

#include <cstdint>

#include "refusal_facts.h"

// Writes "<action> port &HP (P) failed: <reason>; <cause>" (or "ports
// &HA..&HB (A..B)" for a range) into text, cut to fit kErrorBufferLength
// with its zero byte. The cause says why, and what to do.
void FormatErrorText(char* text, const char* action, uint16_t first, uint16_t last,
                     const char* reason, const char* cause);

// Keeps an error for FetchErrorText, unless one is already pending: the
// first failure is the cause the operator needs to see.
void RecordPortError(PortCall call, uint16_t first, uint16_t last, const char* reason,
                     const char* cause);
// Same for a call the kernel refused with errnum: strerror(errnum) as the
// reason, and the cause told from what this process can see, devicePath
// being the port device the library reads.
void RecordRefusal(PortCall call, uint16_t first, uint16_t last, int errnum,
                   const char* devicePath);
// Forgets a pending error.
void ClearPortError();
// Copies the pending error into buffer (at most kErrorBufferLength bytes)
// and clears it; false when none is pending.
bool TakePortError(char* buffer);
