// SPDX-License-Identifier: MIT
// Where scripts/run runs porttime: here on real ports, in the QEMU guest, or
// nowhere, with one line that says why.
//
//   where_to_run [--guest]
//
// Prints two lines: "here", "guest" or "refused", then the line to show
// (empty for "here"). The facts are those this process can see: whether
// /dev/port opens, whether ioperm grants a port, and the library's refusal
// facts (the effective user and capabilities, the seccomp mode and kernel
// lockdown). Built beside porttime for scripts/run, and never installed.
#include <fcntl.h>
#include <sys/io.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "port_device.h"
#include "refusal_facts.h"
#include "run_choice.h"

namespace {

constexpr unsigned kTestPort = 0x80;  // the POST diagnostic port: reading it changes nothing

PortProbes ProbePortAccess() {
  PortProbes probes = {};
  int device = open(PortDevicePath(), O_RDONLY | O_CLOEXEC);
  probes.deviceOpenError = device < 0 ? errno : 0;
  if (device >= 0) close(device);
  if (ioperm(kTestPort, 1, 1) == 0) {
    ioperm(kTestPort, 1, 0);
  } else {
    probes.iopermError = errno;
  }
  return probes;
}

}  // namespace

int main(int argc, char** argv) {
  bool guestAsked = argc == 2 && std::strcmp(argv[1], "--guest") == 0;
  if (argc > 2 || (argc == 2 && !guestAsked)) {
    std::fputs("usage: scripts/run [--guest]\n", stderr);
    return 2;
  }
  RunChoice choice;
  if (guestAsked) {
    choice = ChooseWhereToRun(true, {}, {});
  } else {
    PortProbes probes = ProbePortAccess();
    choice = ChooseWhereToRun(
        false, probes,
        GatherRefusalFacts(PortCall::kOpenDevice, probes.deviceOpenError, PortDevicePath()));
  }
  std::printf("%s\n%s\n", RunPlaceName(choice.place), choice.line.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
