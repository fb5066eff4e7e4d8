// SPDX-License-Identifier: MIT
// Start and end of the program, and the key wait before the end.
#pragma once

// Sets the floating-point unit (round to nearest, ties to even) and takes
// the standard output handle.
void StartProgram();

// Discards the keys already pending, then returns as soon as a new key is
// pending, leaving that key unread. Returns at once when there is no
// keyboard at all.
void WaitForKeyPress();

// Ends the process through the runtime's normal exit.
[[noreturn]] void EndProgram(int status);
