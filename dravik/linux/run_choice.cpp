// SPDX-License-Identifier: MIT
// scripts/run's choice between real ports here, the guest, and a line saying
// what is missing. Lockdown, seccomp and the capabilities are the library's
// own refusal facts, so this choice and the library's error texts agree.
#include "run_choice.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "refusal_cause.h"

namespace {

const char kEmulated[] =
    "its times are those of an emulated machine, not of this machine's hardware "
    "(about 3 s to start)";
const char kGuestWay[] = "scripts/run --guest runs an emulated machine instead";

RunChoice Guest(const std::string& line) { return {RunPlace::kGuest, line}; }
RunChoice Refused(const std::string& line) { return {RunPlace::kRefused, line}; }

}  // namespace

RunChoice ChooseWhereToRun(bool guestAsked, const PortProbes& probes, const RefusalFacts& facts) {
  if (guestAsked) {
    return Guest(std::string("scripts/run: porttime in a QEMU guest, as asked; ") + kEmulated);
  }
  if (probes.deviceOpenError == 0 || probes.iopermError == 0) return {RunPlace::kHere, ""};
  // Machines that give no port access without a reboot or a new kernel (or
  // container): the guest instead, said in one line.
  if (LockedDown(facts)) {
    return Guest(std::string("scripts/run: kernel lockdown (") + LockdownName(facts.lockdown) +
                 ") keeps ports shut until the kernel boots without it; porttime runs in a "
                 "QEMU guest instead: " + kEmulated);
  }
  if (!facts.deviceExists) {
    std::string why;
    if (probes.iopermError == ENOSYS) {
      why = "this kernel has neither";
    } else if (facts.euid == 0) {
      why = std::string("ioperm refused to root: ") + std::strerror(probes.iopermError) +
            ", as in a container";
    }
    // Otherwise root might be granted ioperm: the rights are missing.
    if (!why.empty()) {
      return Guest("scripts/run: no /dev/port and no ioperm here (" + why +
                   "); porttime runs in a QEMU guest instead: " + kEmulated);
    }
  }
  // The kernel offers port access; this process lacks what it takes.
  if (HasRawIo(facts)) {
    return Refused("scripts/run: port access refused although this process has CAP_SYS_RAWIO (" +
                   RefusersDespiteRawIo(facts) + "); " + kGuestWay);
  }
  if (facts.euid == 0) {
    return Refused(std::string("scripts/run: this process runs as root but lacks CAP_SYS_RAWIO (a "
                               "container, or a reduced capability bounding set), which real "
                               "ports need; grant it, or ") +
                   kGuestWay);
  }
  return Refused(std::string("scripts/run: real ports need root (or CAP_SYS_RAWIO and read access "
                             "to /dev/port), which this user lacks: sudo scripts/run; or ") +
                 kGuestWay);
}

const char* RunPlaceName(RunPlace place) {
  switch (place) {
    case RunPlace::kHere:
      return "here";
    case RunPlace::kRefused:
      return "refused";
    case RunPlace::kGuest:
      break;
  }
  return "guest";
}
