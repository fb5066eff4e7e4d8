// SPDX-License-Identifier: MIT
// Every call here is async-signal-safe: the signal handlers use them too.
#include "terminal_mode_posix.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "terminal_job_posix.h"

namespace {

int terminal = -1;
// The saved mode: the terminal's mode as found when porttime last set its
// own after holding none.
termios savedMode;
// porttime's own mode in place, for that want; kFound: none.
volatile sig_atomic_t held = static_cast<int>(WantedMode::kFound);
// What the program wants, for the resume after a stop.
volatile sig_atomic_t programWants = static_cast<int>(WantedMode::kFound);

termios OwnMode(const termios& saved, WantedMode wanted) {
  termios mode = saved;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (wanted == WantedMode::kKeyWait) {
    // Byte by byte, as the console's key functions read. TCSANOW keeps
    // what is already typed in the queue.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
  }
  return mode;
}

// Sets the mode from the background too: there SIGTTOU would stop the
// process first, and the saved mode belongs back at once.
bool SetMode(const termios& mode) {
  sigset_t before;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTTOU);
  sigprocmask(SIG_BLOCK, &stop, &before);
  bool done = tcsetattr(terminal, TCSANOW, &mode) == 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return done;
}

ModeAction ApplyMode(WantedMode wanted) {
  if (terminal < 0) return ModeAction::kLeave;
  auto holding = static_cast<WantedMode>(static_cast<int>(held));
  bool foreground = InTerminalForeground();
  // The job is looked at only where a changed mode is wanted.
  bool alone = wanted != WantedMode::kFound && AloneInProcessGroup();
  ModeAction action = DecideMode(wanted, {holding, foreground, alone});
  switch (action) {
    case ModeAction::kSetOwn:
      if (holding == WantedMode::kFound && tcgetattr(terminal, &savedMode) != 0) {
        return ModeAction::kLeave;  // hung up
      }
      // Held once set: a mode the terminal takes only in part is still
      // porttime's to restore.
      if (SetMode(OwnMode(savedMode, wanted))) held = static_cast<int>(wanted);
      break;
    case ModeAction::kRestore:
    case ModeAction::kNoKeys:
      if (holding != WantedMode::kFound) SetMode(savedMode);
      held = static_cast<int>(WantedMode::kFound);
      break;
    case ModeAction::kLeave:
      break;
  }
  return action;
}

}  // namespace

void StartTerminalMode(int descriptor) { terminal = descriptor; }

bool InTerminalForeground() {
  pid_t group = tcgetpgrp(terminal);
  return group != -1 && group == getpgrp();
}

ModeAction ChangeTerminalMode(WantedMode wanted) {
  programWants = static_cast<int>(wanted);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  ModeAction action = ApplyMode(wanted);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return action;
}

bool HoldingMode(WantedMode wanted) { return held == static_cast<int>(wanted); }

void LeaveTerminalAsFound() { ApplyMode(WantedMode::kFound); }

void ResumeTerminalMode() {
  ApplyMode(static_cast<WantedMode>(static_cast<int>(programWants)));
}
