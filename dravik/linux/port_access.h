// Our port access library for Linux: what its files share.
//
// Normal-mode reads go through /dev/port, one pread per read; a range that
// AllowPortRange opened with ioperm is read with IN in fast mode. Every
// failure is kept as one error text until FetchErrorText hands it over.
#pragma once

#include <cstddef>
#include <cstdint>

// The error buffer of the caller: 199 characters and the zero byte.
constexpr size_t kErrorTextSize = 200;

// What to do about a missing right.
extern const char kRightsRemedy[];

// Writes "<action> port &HP (P) failed: <reason>; <remedy>" (or "ports
// &HA..&HB (A..B)" for a range) into text, cut to fit kErrorTextSize with its
// zero byte.
void FormatErrorText(char* text, const char* action, uint16_t first, uint16_t last,
                     const char* reason, const char* remedy);

// Keeps an error for FetchErrorText, unless one is already pending: the
// first failure is the cause the operator needs to see.
void RecordPortError(const char* action, uint16_t first, uint16_t last, const char* reason,
                     const char* remedy);
// Same, with strerror(errnum) as the reason and the remedy that fits it.
void RecordSystemError(const char* action, uint16_t first, uint16_t last, int errnum);
// Forgets a pending error.
void ClearPortError();
// Copies the pending error into buffer (at most kErrorTextSize bytes) and
// clears it; false when none is pending.
bool TakePortError(char* buffer);

// One read of the port through the port device (/dev/port), opened once,
// read-only. False on failure, after recording the error.
bool ReadThroughPortDevice(uint16_t port, uint8_t* value);
// Makes later reads use the device at path (tests use plain files); the open
// device is closed.
void UsePortDevice(const char* path);

// Whether this kernel has ioperm at all (not whether we may use it).
bool KernelHasIoperm();
// ioperm on first..last; records the error and returns false on failure.
bool GrantPorts(uint16_t first, uint16_t last);
bool RevokePorts(uint16_t first, uint16_t last);
// Whether GrantPorts opened the port and RevokePorts has not closed it.
bool PortGranted(uint16_t port);
