// SPDX-License-Identifier: MIT
// Why the kernel refused a port call, told from the facts of refusal_facts.h:
// DescribeRefusalCause turns them into the cause and its remedy, the part of
// an error text after the system's reason.
#pragma once

#include <cstddef>
#include <string>

#include "refusal_facts.h"

// Whether the process has CAP_SYS_RAWIO in its effective set.
bool HasRawIo(const RefusalFacts& facts);
// Whether kernel lockdown is on (integrity or confidentiality), as far as
// it can be seen.
bool LockedDown(const RefusalFacts& facts);
// "none", "integrity", "confidentiality" or "unseen".
const char* LockdownName(Lockdown lockdown);
// What may refuse a process that has CAP_SYS_RAWIO, as far as the facts
// show: "kernel lockdown (no securityfs), its seccomp filter or a security
// module", down to "a security module" where neither can be.
std::string RefusersDespiteRawIo(const RefusalFacts& facts);

// What each call was doing, as the error text names it.
const char* PortCallAction(PortCall call);

// The cause of a failed read of an opened device: it is not the kernel's
// port device, which always gives the byte asked for.
extern const char kNotThePortDevice[];

// Writes the cause and its remedy for the refusal into cause (size bytes,
// zero byte included). It never names a missing right the process has.
void DescribeRefusalCause(const RefusalFacts& facts, char* cause, size_t size);
