// The rule by which the terminal layer changes the controlling terminal's
// mode: a pure function from what the layer holds, what the terminal's mode
// is now and what the program wants, to what to do. No terminal here: the
// POSIX layer gathers the facts (terminal_mode_posix.cpp) and the unit tests
// try every case.
#pragma once

// What the layer holds of the terminal. A stretch begins when the program
// first wants a changed mode and ends when the found mode is back; the
// found mode is read afresh at the start of each stretch.
enum class TerminalHold {
  kNothing,          // no stretch: whatever mode the terminal has is not the layer's
  kFoundAsWanted,    // a stretch in the found mode, which did what was wanted:
                     // nothing to put back
  kOwnMode,          // a stretch in porttime's own mode: the found mode to put back
  kOtherOverOwn,     // another program has set its mode over porttime's, saving
                     // porttime's to set again when it ends: the found mode to
                     // put back after that
  kOtherFromStart,   // another program's mode was in place when the stretch began:
                     // nothing to put back, and the keys are that program's
  kOwnBeforeStop,    // stopped, or continued, from porttime's own mode: the found
                     // mode is back, and a program of the job may keep porttime's
                     // own, to set it again when it ends
};

// The terminal's mode now, against what the layer holds.
enum class ModeSeen {
  kAlreadyAsWanted,     // the found mode or porttime's own, and it does what is wanted
  kFound,               // the found mode, which does not: in place, or put back
  kOwn,                 // porttime's own, set for less than is wanted now, or
                        // given back by the other program
  kOtherProgram,        // another program of porttime's job holds the terminal
  kChangedFromOutside,  // changed, with no other program of the job there: from
                        // another terminal, or left by a program that has gone
};

// What the program wants of the terminal.
enum class WantedMode {
  kFound,    // the found mode: an entry is typed, or the process left the
             // foreground
  kQuiet,    // no echo: the timed runs and between the entries
  kKeyWait,  // no echo and byte by byte: the key wait
  kEnd,      // the process ends: the found mode, once no other program holds
             // the terminal
  kStop,     // the process stops: the found mode, once no other running
             // program holds the terminal
};

enum class ModeAction {
  kLeave,           // change nothing
  kSetOwn,          // set porttime's own mode, made from the found one
  kPutFoundBack,    // set the found mode
  kWaitForOther,    // change nothing, take no key, and look again after a pause:
                    // another program holds the terminal over porttime's mode
};

struct ModeDecision {
  ModeAction action;
  TerminalHold next;
};

inline bool operator==(const ModeDecision& a, const ModeDecision& b) {
  return a.action == b.action && a.next == b.next;
}

// What the layer sees of the terminal's mode, as facts.
struct ModeFacts {
  bool isOwn;       // equal to porttime's own mode of this stretch
  bool isFound;     // equal to the found mode of this stretch
  bool asWanted;    // already does what is wanted
};

// Classifies the mode once. anotherProgramThere is asked only where the
// mode alone cannot tell, as the answer costs a look at every process.
ModeSeen ClassifyMode(TerminalHold hold, const ModeFacts& facts,
                      bool (*anotherProgramThere)());

ModeDecision DecideModeChange(TerminalHold hold, ModeSeen seen, WantedMode wanted,
                              bool foreground);
