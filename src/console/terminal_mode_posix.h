// SPDX-License-Identifier: MIT
// The controlling terminal's mode: the facts the rule of
// terminal_mode_rule.h needs, gathered, and its decisions carried out. The
// entry points may be called from the program and from the signal handlers;
// those for the program block every signal while the mode changes, which
// takes no wait.
#pragma once

#include "terminal_mode_rule.h"

// Takes the controlling terminal's descriptor; the mode stays as found.
void StartTerminalMode(int terminal);

// For the program: the saved mode, no echo or the key wait's mode, as far
// as the rule allows. The decision is the rule's.
ModeAction ChangeTerminalMode(WantedMode wanted);

// Whether porttime's own mode for the want is in place.
bool HoldingMode(WantedMode wanted);

// Whether porttime's process group has the terminal's foreground.
bool InTerminalForeground();

// Async-signal-safe, for the end and the stop: the saved mode restored if
// porttime holds its own; and, once continued, the mode the program wants.
void LeaveTerminalAsFound();
void ResumeTerminalMode();
