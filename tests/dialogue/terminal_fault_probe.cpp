// Run on a controlling terminal beside the simulated library, with the
// terminal layer's signal handlers under the library's IN trap, as in
// porttime: an IN on a granted port is emulated; an IN on a port that is not
// granted, made in the key wait's mode, is logged and still ends the process
// with SIGSEGV, and the terminal's mode is put back first.
#include "direct_port_read.h"
#include "dravik.h"
#include "terminal.h"

int main() {
  TerminalStart();
  if (!TerminalOpenKeyboard()) return 2;  // no controlling terminal
  AllowPortRange(200, 200);
  if (DirectPortRead(200) != 255) return 3;
  DirectPortRead(201);
  return 0;  // not reached when the fault ends the process
}
