// SPDX-License-Identifier: MIT
// The port access library: the six operations the timed runs call.
//
// On Windows these are bound by ordinal to dravik.dll (see dravik.def) with
// the __stdcall convention of Windows DLLs; on Linux they are plain C symbols
// of libdravik.so. Every argument and result is a plain integer, apart from
// the error buffer of FetchErrorText.
#pragma once

#include <cstddef>
#include <cstdint>

// The length in bytes of the error buffer that the caller hands to
// FetchErrorText, and the most the library writes into it.
constexpr size_t kErrorBufferLength = 200;

#if defined(_WIN32)
#define DRAVIK_CALL __stdcall
#else
#define DRAVIK_CALL
#endif

#if defined(DRAVIK_BUILDING_LIBRARY)
#if defined(_WIN32)
#define DRAVIK_API __declspec(dllexport)
#else
#define DRAVIK_API __attribute__((visibility("default")))
#endif
#else
#define DRAVIK_API
#endif

extern "C" {

// Ordinal 1: one read of the port through the library; the byte read.
DRAVIK_API int16_t DRAVIK_CALL ReadPortValue(uint16_t port);

// Ordinal 13: nonzero when an error is pending; its text has then been
// written into buffer, within kErrorBufferLength bytes (zero byte
// included).
DRAVIK_API int32_t DRAVIK_CALL FetchErrorText(char* buffer);

// Ordinal 14: zero when this platform cannot open ports to the process.
DRAVIK_API int32_t DRAVIK_CALL PlatformSupportsDirectAccess(void);

// Ordinal 15: opens ports first..last to the process (result not used).
DRAVIK_API int32_t DRAVIK_CALL AllowPortRange(uint16_t first, uint16_t last);

// Ordinal 16: closes what AllowPortRange opened (result not used).
DRAVIK_API int32_t DRAVIK_CALL RevokePortRange(uint16_t first, uint16_t last);

// Ordinal 19: 1 selects fast mode, 0 normal mode (result not used).
DRAVIK_API int32_t DRAVIK_CALL SelectAccessMode(int32_t mode);

}  // extern "C"
