#include "terminal_mode_rule.h"

ModeSeen ClassifyMode(TerminalHold hold, const ModeFacts& facts,
                      bool (*anotherProgramThere)()) {
  switch (hold) {
    case TerminalHold::kNothing:
      // The mode now is the found one. One that does what is wanted may be
      // the user's, or that of a program of the job started before, a pager
      // say: only the job can tell.
      if (!facts.asWanted) return ModeSeen::kFound;
      return anotherProgramThere() ? ModeSeen::kOtherProgram : ModeSeen::kAlreadyAsWanted;
    case TerminalHold::kFoundAsWanted:
    case TerminalHold::kOwnMode:
      if (facts.isOwn) return facts.asWanted ? ModeSeen::kAlreadyAsWanted : ModeSeen::kOwn;
      if (facts.isFound) return ModeSeen::kFound;
      break;
    case TerminalHold::kOtherOverOwn:
      if (facts.isOwn) return ModeSeen::kOwn;
      break;
    case TerminalHold::kOtherFromStart:
      break;
  }
  return anotherProgramThere() ? ModeSeen::kOtherProgram : ModeSeen::kChangedFromOutside;
}

namespace {

// Another program has set its mode over porttime's, and will set porttime's
// again: the key wait, the end and a stop wait for that, as the found mode
// may go back only after it; for the other wants the program goes on.
ModeAction WhileAnotherHolds(WantedMode wanted) {
  return wanted == WantedMode::kQuiet || wanted == WantedMode::kFound ? ModeAction::kLeave
                                                                      : ModeAction::kWaitForOther;
}

ModeDecision ChangedModeWanted(TerminalHold hold, ModeSeen seen, WantedMode wanted) {
  switch (hold) {
    case TerminalHold::kNothing:
    case TerminalHold::kFoundAsWanted:
      if (seen == ModeSeen::kAlreadyAsWanted) return {ModeAction::kLeave, TerminalHold::kFoundAsWanted};
      if (seen == ModeSeen::kOtherProgram) return {ModeAction::kLeave, TerminalHold::kOtherFromStart};
      return {ModeAction::kSetOwn, TerminalHold::kOwnMode};
    case TerminalHold::kOwnMode:
      if (seen == ModeSeen::kAlreadyAsWanted) return {ModeAction::kLeave, TerminalHold::kOwnMode};
      if (seen == ModeSeen::kOtherProgram) return {WhileAnotherHolds(wanted), TerminalHold::kOtherOverOwn};
      return {ModeAction::kSetOwn, TerminalHold::kOwnMode};
    case TerminalHold::kOtherOverOwn:
      if (seen == ModeSeen::kOtherProgram) return {WhileAnotherHolds(wanted), hold};
      // Given back: porttime's own mode is in place again.
      if (seen == ModeSeen::kOwn || seen == ModeSeen::kAlreadyAsWanted) {
        return {ModeAction::kLeave, TerminalHold::kOwnMode};
      }
      // The other program has gone without giving it back.
      return {ModeAction::kSetOwn, TerminalHold::kOwnMode};
    case TerminalHold::kOtherFromStart:
      if (seen == ModeSeen::kOtherProgram) return {ModeAction::kLeave, hold};
      // That program has gone; a new stretch begins at the next change.
      return {ModeAction::kLeave, TerminalHold::kNothing};
  }
  return {ModeAction::kLeave, hold};
}

ModeDecision FoundModeWanted(TerminalHold hold, ModeSeen seen, WantedMode wanted) {
  bool otherHolds = seen == ModeSeen::kOtherProgram;
  switch (hold) {
    case TerminalHold::kNothing:
    case TerminalHold::kFoundAsWanted:
      // Nothing to put back; a program that has set its mode over the found
      // one puts the found one back itself.
      return {ModeAction::kLeave, TerminalHold::kNothing};
    case TerminalHold::kOwnMode:
      if (otherHolds) return {WhileAnotherHolds(wanted), TerminalHold::kOtherOverOwn};
      return {ModeAction::kPutFoundBack, TerminalHold::kNothing};
    case TerminalHold::kOtherOverOwn:
      if (otherHolds) return {WhileAnotherHolds(wanted), hold};
      // Given back, or that program is no longer running. A stopped one sets
      // its mode again when it is continued, and porttime's at its end, so
      // the hold stays for the resume.
      return {ModeAction::kPutFoundBack,
              wanted == WantedMode::kStop ? hold : TerminalHold::kNothing};
    case TerminalHold::kOtherFromStart:
      // Nothing to put back: the end need not wait for that program.
      return {ModeAction::kLeave,
              otherHolds && wanted != WantedMode::kEnd ? hold : TerminalHold::kNothing};
  }
  return {ModeAction::kLeave, hold};
}

}  // namespace

ModeDecision DecideModeChange(TerminalHold hold, ModeSeen seen, WantedMode wanted,
                              bool foreground) {
  // Out of the foreground the terminal belongs to another job: the found
  // mode goes back at once, and nothing waits.
  if (!foreground) wanted = WantedMode::kFound;
  if (wanted == WantedMode::kQuiet || wanted == WantedMode::kKeyWait) {
    return ChangedModeWanted(hold, seen, wanted);
  }
  return FoundModeWanted(hold, seen, wanted);
}
