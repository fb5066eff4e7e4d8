// Every call here is async-signal-safe: the signal handlers use them too.
#include "terminal_mode_posix.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>

#include "platform.h"
#include "terminal_job_posix.h"

namespace {

int terminal = -1;
// The terminal's mode as found, read at the start of each stretch; and
// porttime's own mode of the stretch, the one it set, or the found one when
// that did what was wanted.
termios foundMode;
termios ownMode;
volatile sig_atomic_t hold = static_cast<int>(TerminalHold::kNothing);
// What the program wants, for the resume after a stop.
volatile sig_atomic_t programWants = static_cast<int>(WantedMode::kFound);
volatile sig_atomic_t outputClosed = 0;

bool SameMode(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag || a.c_line != b.c_line || cfgetispeed(&a) != cfgetispeed(&b) ||
      cfgetospeed(&a) != cfgetospeed(&b)) {
    return false;
  }
  for (size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

// Whether the mode already keeps typed keys from showing (an Enter echoed
// by ECHONL too, in line mode), and for the key wait also hands them over
// one by one. The found mode is no changed one: nothing does that for it.
bool DoesWhatIsWanted(const termios& mode, WantedMode wanted) {
  tcflag_t lflag = mode.c_lflag;
  if (wanted == WantedMode::kKeyWait) return !(lflag & (ECHO | ICANON));
  if (wanted == WantedMode::kQuiet) {
    return !(lflag & ECHO) && (!(lflag & ICANON) || !(lflag & ECHONL));
  }
  return false;
}

termios ChangedMode(const termios& found, WantedMode wanted) {
  termios mode = found;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (wanted == WantedMode::kKeyWait) {
    // Byte by byte, as the console's key functions read. TCSANOW keeps
    // what is already typed in the queue. VTIME 1 marks the mode as
    // porttime's: it tests for a byte before it reads one, so the timer
    // never runs, while a program that sets a mode of its own over it, byte
    // by byte as pagers do, sets VTIME 0: even one whose flags are the same
    // leaves a mode that differs.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 1;
  }
  return mode;
}

// Sets the mode from the background too: there SIGTTOU would stop the
// process first, and the found mode belongs back at once.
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

bool AnotherProgramAlive() { return AnotherProgramInJob(false); }
bool AnotherProgramRunning() { return AnotherProgramInJob(true); }

ModeDecision ApplyMode(WantedMode wanted) {
  auto current = static_cast<TerminalHold>(static_cast<int>(hold));
  // Zeroed first: the kernel fills fewer control characters than musl's
  // termios holds (NCCS), and SameMode compares them all.
  termios now{};
  if (terminal < 0 || tcgetattr(terminal, &now) != 0) return {ModeAction::kLeave, current};
  if (current == TerminalHold::kNothing) {
    foundMode = now;
    ownMode = now;
  }
  ModeFacts facts{SameMode(now, ownMode), SameMode(now, foundMode), DoesWhatIsWanted(now, wanted)};
  // A stopping program waits only for one that can still give the mode
  // back; a stopped one cannot.
  ModeSeen seen = ClassifyMode(current, facts,
                               wanted == WantedMode::kStop ? AnotherProgramRunning
                                                           : AnotherProgramAlive);
  ModeDecision decision = DecideModeChange(current, seen, wanted, InTerminalForeground());
  // Continued after a stop: the mode now is the found one, as the shell left
  // it, unless another program has set its own over it again.
  if (current == TerminalHold::kOwnBeforeStop && decision.next != TerminalHold::kOtherOverOwn) {
    foundMode = now;
    ownMode = now;
  }
  switch (decision.action) {
    case ModeAction::kSetOwn: {
      termios mode = ChangedMode(foundMode, wanted);
      // The terminal may not take every flag; porttime's mode is what it holds.
      if (!SetMode(mode) || tcgetattr(terminal, &ownMode) != 0) {
        return {ModeAction::kLeave, current};
      }
      break;
    }
    case ModeAction::kPutFoundBack:
      SetMode(foundMode);
      break;
    case ModeAction::kWaitForOther:
      // The output is complete by the key wait: closed, a pager reading it
      // comes to its end, and to the end of its hold on the terminal.
      if (wanted != WantedMode::kStop && !outputClosed) {
        close(STDOUT_FILENO);
        outputClosed = 1;
      }
      break;
    case ModeAction::kLeave:
      break;
  }
  hold = static_cast<int>(decision.next);
  return decision;
}

ModeDecision ApplyModeBlocked(WantedMode wanted) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  ModeDecision decision = ApplyMode(wanted);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return decision;
}

void LeaveFor(WantedMode wanted) {
  while (ApplyModeBlocked(wanted).action == ModeAction::kWaitForOther) {
    PauseMilliseconds(kKeyTestPauseMilliseconds);
  }
}

}  // namespace

void StartTerminalMode(int descriptor) { terminal = descriptor; }

bool InTerminalForeground() {
  pid_t group = tcgetpgrp(terminal);
  return group != -1 && group == getpgrp();
}

ModeDecision ChangeTerminalMode(WantedMode wanted) {
  programWants = static_cast<int>(wanted);
  return ApplyModeBlocked(wanted);
}

void LeaveTerminalAsFound() { LeaveFor(WantedMode::kEnd); }

void LeaveTerminalForStop() { LeaveFor(WantedMode::kStop); }

void ResumeTerminalMode() {
  ApplyModeBlocked(static_cast<WantedMode>(static_cast<int>(programWants)));
}
