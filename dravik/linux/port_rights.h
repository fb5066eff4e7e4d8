// SPDX-License-Identifier: MIT
// Fast mode's port rights: ports opened to the process with ioperm, and the
// record of which ones are.
#pragma once

#include <cstdint>

// Whether this kernel has ioperm at all (not whether we may use it).
bool KernelHasIoperm();
// ioperm on first..last; records the error and returns false on failure.
bool GrantPorts(uint16_t first, uint16_t last);
bool RevokePorts(uint16_t first, uint16_t last);
// Whether GrantPorts opened the port and RevokePorts has not closed it.
bool PortGranted(uint16_t port);
