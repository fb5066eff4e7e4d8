// SPDX-License-Identifier: MIT
// The facts of this process that tell why the kernel refused a port call:
// what refusal_facts.cpp gathers from the live system, and the parsers of
// the kernel's files it reads. Only facts go into the description of a
// cause (refusal_cause.h), so every configuration can be checked without
// being on it.
#pragma once

#include <cstddef>
#include <cstdint>

// The library's calls that the kernel can refuse.
enum class PortCall { kOpenDevice, kReadDevice, kOpenPorts, kClosePorts };

// Kernel lockdown as /sys/kernel/security/lockdown shows it or, where that
// file cannot be read (securityfs is not mounted there), as the kernel
// command line asks for it. kUnseen: neither tells.
enum class Lockdown { kUnseen, kNone, kIntegrity, kConfidentiality };

// Room for a user or group name in the device's description; a longer name
// is shown as its number.
constexpr size_t kOwnerNameSize = 20;

struct RefusalFacts {
  PortCall call;
  int errnum;  // what the call failed with
  uint32_t euid;
  uint64_t capEffective;  // bit N: capability N is in the effective set
  Lockdown lockdown;
  int seccomp;  // the Seccomp: field of /proc/self/status (0 none, 1 strict, 2 filter); -1 unseen
  // The port device file, as stat shows it.
  bool deviceExists;
  uint32_t deviceMode;  // st_mode
  uint32_t deviceUid, deviceGid;
  bool inDeviceGroup;  // the device's group is one of the process's groups
  char deviceOwner[kOwnerNameSize], deviceGroup[kOwnerNameSize];  // names, or numbers
};

// The facts of this process now, for a call that failed with errnum;
// devicePath is the port device the library reads.
RefusalFacts GatherRefusalFacts(PortCall call, int errnum, const char* devicePath);

// The mode in brackets of the lockdown file's text ("none [integrity]
// confidentiality"); kUnseen when none is marked.
Lockdown ParseLockdown(const char* text);
// The lockdown that the kernel command line asks for with lockdown=; kUnseen
// when it asks for none.
Lockdown ParseLockdownParameter(const char* cmdline);
// The lockdown the kernel shows: the lockdown file's text (nullptr where it
// cannot be read), else none where securityfs is mounted without that file,
// else what the kernel command line (nullptr where unread) asks for.
Lockdown LockdownFrom(const char* lockdownFile, bool securityFsMounted, const char* cmdline);
// The Seccomp: field of a /proc/PID/status text; -1 when it has none.
int ParseSeccompField(const char* status);

// The Seccomp: field of the status file at statusPath (/proc/self/status);
// -1 when it cannot be read or has none.
int ReadSeccompField(const char* statusPath);
