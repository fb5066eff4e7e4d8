#include "program.h"

#include <cstdlib>

#include "terminal.h"

void StartProgram() {
  TerminalSetFloatingPoint();
  TerminalStart();
}

void WaitForKeyPress() {
  // Without a keyboard no key can ever come, and the wait would never end.
  if (!TerminalOpenKeyboard()) return;
  // Keys typed before the wait (during the timed runs, say) do not end it.
  while (TerminalKeyPending() && TerminalReadKey()) {
  }
  // The key that ends the wait stays unread for whoever reads next.
  while (!TerminalKeyPending()) TerminalSleep(50);
  TerminalCloseKeyboard();
}

void EndProgram(int status) { std::exit(status); }
