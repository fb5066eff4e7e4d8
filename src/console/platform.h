// SPDX-License-Identifier: MIT
// What the program needs of its platform beside the terminal: a pause, and
// the floating-point unit's set-up at start. platform_win32.cpp is Windows,
// platform_posix.cpp a POSIX system; the unit tests link a fake.
#pragma once

// The key wait's pause between two tests for a key.
constexpr int kKeyTestPauseMilliseconds = 50;

// Sleeps for the given time, all of it. Async-signal-safe on POSIX.
void PauseMilliseconds(int milliseconds);

// Rounding to nearest, ties to even, extended precision where the
// processor has it, every floating-point exception masked.
void SetFloatingPointMode();
