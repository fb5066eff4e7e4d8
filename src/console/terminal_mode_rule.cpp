// SPDX-License-Identifier: MIT
#include "terminal_mode_rule.h"

// Checks the refused key wait first, so kNoKeys comes back whether or not a mode is held.
ModeAction DecideMode(WantedMode wanted, const ModeFacts& facts) {
  bool holding = facts.held != WantedMode::kFound;
  if (wanted == WantedMode::kKeyWait && !facts.alone) return ModeAction::kNoKeys;
  if (wanted != WantedMode::kFound && facts.alone && facts.foreground) {
    // Held kQuiet with kKeyWait wanted gives kSetOwn, with no restore between.
    return facts.held == wanted ? ModeAction::kLeave : ModeAction::kSetOwn;
  }
  return holding ? ModeAction::kRestore : ModeAction::kLeave;
}
