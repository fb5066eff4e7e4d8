// SPDX-License-Identifier: MIT
// Where scripts/run runs porttime: here on this machine's real ports, in a
// QEMU guest, or nowhere, with the one line that says why. The choice is
// made from the probes of port access and the refusal facts alone, so every
// configuration can be checked without being on it.
#pragma once

#include <string>

#include "refusal_facts.h"

enum class RunPlace { kHere, kGuest, kRefused };

// What trying the two ways into the ports gave: 0 where the call succeeded,
// else its errno.
struct PortProbes {
  int deviceOpenError;  // opening /dev/port for reading
  int iopermError;      // ioperm on one port
};

struct RunChoice {
  RunPlace place;
  std::string line;  // the line to show; empty for kHere
};

// guestAsked: the guest on purpose (--guest), whatever the machine offers.
RunChoice ChooseWhereToRun(bool guestAsked, const PortProbes& probes, const RefusalFacts& facts);

// "here", "guest" or "refused".
const char* RunPlaceName(RunPlace place);
