// SPDX-License-Identifier: MIT
// The terminal layer's signals: which it handles, installed in one place,
// with handlers that run on a stack of their own and reach the terminal's
// mode only through the functions handed to them.
#pragma once

// What the handlers do with the terminal. Each is async-signal-safe.
struct TerminalSignalActions {
  void (*leave)();   // before the process ends or stops: the terminal as found
  void (*resume)();  // once it is continued: the mode it wants again
};

// Ignores SIGPIPE and SIGXFSZ: a reader that has gone away, or a file that
// has reached the size limit, makes the write fail, as on Windows; neither
// may end the program.
void IgnoreFailedWriteSignals();

// Whether the process was started with the signal ignored.
bool StartedIgnoring(int signal);

// Installs the handlers. A signal the process was started with ignored stays
// ignored, but for SIGCONT, which no one ignores to any effect. No handler
// waits: each runs its action and ends or stops the process at once.
void InstallTerminalSignals(const TerminalSignalActions& actions);
