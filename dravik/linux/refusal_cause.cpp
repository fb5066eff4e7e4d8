// SPDX-License-Identifier: MIT
// The one place that tells why the kernel refused a port call.
//
// How the kernel decides: opening /dev/port first passes the file's
// permissions (EACCES), then needs CAP_SYS_RAWIO (EPERM) and no lockdown
// (EPERM); ioperm needs CAP_SYS_RAWIO and no lockdown (EPERM). A seccomp
// filter or a security module may refuse either call before or after those
// checks. The checks below follow that order, but for lockdown, which comes
// first: while it is on, no right would help, so it is the cause for all.
#include "refusal_cause.h"

#include <linux/capability.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

const char kNotThePortDevice[] =
    "the device gave no byte: /dev/port must be the kernel's port device (char 1,4)";

namespace {

bool HasCapability(const RefusalFacts& facts, int capability) {
  return (facts.capEffective >> capability) & 1;
}

// Whether the file's permissions let the process open the device for
// reading, as the kernel checks them before anything else.
bool DeviceReadable(const RefusalFacts& facts) {
  if (HasCapability(facts, CAP_DAC_OVERRIDE) || HasCapability(facts, CAP_DAC_READ_SEARCH)) {
    return true;
  }
  uint32_t bit = facts.euid == facts.deviceUid ? S_IRUSR : facts.inDeviceGroup ? S_IRGRP : S_IROTH;
  return (facts.deviceMode & bit) != 0;
}

// "root:kmem 0640"
std::string DeviceOwnerAndMode(const RefusalFacts& facts) {
  char text[2 * kOwnerNameSize + 8];
  std::snprintf(text, sizeof text, "%s:%s %04o", facts.deviceOwner, facts.deviceGroup,
                unsigned{facts.deviceMode & 07777});
  return text;
}

// A refusal that none of the known causes explains: the facts as they are.
std::string KnownFacts(const RefusalFacts& facts) {
  std::string seccomp = facts.seccomp < 0 ? "unseen" : facts.seccomp == 0 ? "none" : "on";
  return "uid " + std::to_string(facts.euid) + (HasRawIo(facts) ? " with" : " without") +
         " CAP_SYS_RAWIO; lockdown " + LockdownName(facts.lockdown) + "; seccomp filter " + seccomp;
}

// EACCES from the open: the file's permissions, or a security module.
std::string DeviceAccessCause(const RefusalFacts& facts) {
  if (!facts.deviceExists) return KnownFacts(facts);
  std::string device = "/dev/port (" + DeviceOwnerAndMode(facts) + ")";
  std::string uid = "uid " + std::to_string(facts.euid);
  if (DeviceReadable(facts)) {
    return "refused although " + device + " lets " + uid +
           " read it: a security module (AppArmor, SELinux) must allow it";
  }
  if (HasRawIo(facts)) {
    return uid + " has CAP_SYS_RAWIO but may not read " + device + ": run as root, or give " + uid +
           " read access to it";
  }
  if (facts.euid == 0) {
    return "root without CAP_SYS_RAWIO may not read " + device +
           " either: grant the process CAP_SYS_RAWIO and read access";
  }
  return uid + " may not read " + device +
         " and lacks CAP_SYS_RAWIO: run as root, or grant both";
}

// EPERM: a missing CAP_SYS_RAWIO, or, when the process has it, whatever else
// may refuse: said as far as it can be seen.
std::string PermissionCause(const RefusalFacts& facts) {
  if (!HasRawIo(facts)) {
    if (facts.euid == 0) {
      return "root without CAP_SYS_RAWIO (a container, or a reduced capability bounding set): "
             "grant the process CAP_SYS_RAWIO";
    }
    return "uid " + std::to_string(facts.euid) +
           " is not root and lacks CAP_SYS_RAWIO: run as root, or grant CAP_SYS_RAWIO";
  }
  if (facts.lockdown == Lockdown::kNone && facts.seccomp == 0) {
    return "refused despite CAP_SYS_RAWIO, with no lockdown or seccomp filter: "
           "a security module (AppArmor, SELinux) must allow it";
  }
  return "refused despite CAP_SYS_RAWIO by " + RefusersDespiteRawIo(facts) + ": run without them";
}

std::string Cause(const RefusalFacts& facts) {
  const int errnum = facts.errnum;
  switch (facts.call) {
    case PortCall::kReadDevice:
      return kNotThePortDevice;
    case PortCall::kOpenDevice:
      if (errnum == ENOENT) {
        return "no /dev/port here (a container without the device, or a kernel without it): "
               "add the device, or use a kernel with it";
      }
      if (errnum == ENXIO || errnum == ENODEV) {
        return "/dev/port is there but this kernel has no port device behind it: "
               "use a kernel with /dev/port";
      }
      break;
    case PortCall::kOpenPorts:
      if (errnum == ENOSYS) return "this kernel has no ioperm: fast mode needs a kernel with it";
      break;
    case PortCall::kClosePorts:
      return KnownFacts(facts);
  }
  if (errnum != EPERM && errnum != EACCES) return KnownFacts(facts);
  // Lockdown refuses everyone, so no right helps while it is on.
  if (LockedDown(facts)) {
    return std::string("kernel lockdown (") + LockdownName(facts.lockdown) +
           ") keeps ports closed even to root, until the kernel boots without lockdown";
  }
  if (errnum == EACCES && facts.call == PortCall::kOpenDevice) return DeviceAccessCause(facts);
  return PermissionCause(facts);
}

}  // namespace

bool HasRawIo(const RefusalFacts& facts) { return HasCapability(facts, CAP_SYS_RAWIO); }

const char* LockdownName(Lockdown lockdown) {
  switch (lockdown) {
    case Lockdown::kNone:
      return "none";
    case Lockdown::kIntegrity:
      return "integrity";
    case Lockdown::kConfidentiality:
      return "confidentiality";
    case Lockdown::kUnseen:
      break;
  }
  return "unseen";
}

bool LockedDown(const RefusalFacts& facts) {
  return facts.lockdown == Lockdown::kIntegrity || facts.lockdown == Lockdown::kConfidentiality;
}

std::string RefusersDespiteRawIo(const RefusalFacts& facts) {
  // What may have refused, as far as it can be seen: a filter the process
  // has is named as its own.
  std::string candidates[3];
  int count = 0;
  if (facts.lockdown == Lockdown::kUnseen) {
    candidates[count++] = "kernel lockdown (no securityfs)";
  }
  if (facts.seccomp > 0) {
    candidates[count++] = "its seccomp filter";
  } else if (facts.seccomp < 0) {
    candidates[count++] = "a seccomp filter";
  }
  candidates[count++] = "a security module";
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += (i == 0 ? "" : i == count - 1 ? " or " : ", ") + candidates[i];
  }
  return text;
}

const char* PortCallAction(PortCall call) {
  switch (call) {
    case PortCall::kOpenDevice:
      return "opening /dev/port to read";
    case PortCall::kReadDevice:
      return "reading /dev/port at";
    case PortCall::kOpenPorts:
      return "ioperm to open";
    case PortCall::kClosePorts:
      break;
  }
  return "ioperm to close";
}

void DescribeRefusalCause(const RefusalFacts& facts, char* cause, size_t size) {
  std::snprintf(cause, size, "%s", Cause(facts).c_str());
}
