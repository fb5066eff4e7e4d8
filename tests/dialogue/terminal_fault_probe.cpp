// SPDX-License-Identifier: MIT
// Run on a controlling terminal beside the simulated library, with the
// terminal layer's signal handlers under the library's IN trap, as in
// porttime: an IN on a granted port is emulated; an IN on a port that is not
// granted, made in the key wait's mode, is logged and still ends the process
// with SIGSEGV, and the terminal's mode is put back first. With "overflow",
// the stack overflows in the key wait's mode instead: the handlers, on a
// stack of their own, still put the mode back.
#include <cstring>

#include "direct_port_read.h"
#include "dravik.h"
#include "terminal.h"

namespace {

// Recurses until the stack runs out, long before the bound; the volatile
// buffer keeps each frame.
int Overflow(long long depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth > (1LL << 40)) return frame[0];
  return Overflow(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  TerminalStart();
  if (!TerminalOpenKeyboard()) return 2;  // no controlling terminal
  if (argc > 1 && std::strcmp(argv[1], "overflow") == 0) {
    return Overflow(0);
  }
  AllowPortRange(200, 200);
  if (DirectPortRead(200) != 255) return 3;
  DirectPortRead(201);
  return 0;  // not reached when the fault ends the process
}
