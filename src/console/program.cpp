// SPDX-License-Identifier: MIT
#include "program.h"

#include <cstdlib>

#include "platform.h"
#include "terminal.h"

void StartProgram() {
  SetFloatingPointMode();
  TerminalStart();
}

void WaitForKeyPress() {
  // Without a keyboard no key can ever come, and the wait would never end.
  if (!TerminalOpenKeyboard()) return;
  // Keys typed before the wait (during the timed runs, say) do not end it.
  while (TerminalKeyPending() && TerminalReadKey()) {
  }
  // What becomes of the key that ends the wait is the platform's.
  while (!TerminalKeyPending()) PauseMilliseconds(kKeyTestPauseMilliseconds);
  TerminalCloseKeyboard();
}

void EndProgram(int status) { std::exit(status); }
