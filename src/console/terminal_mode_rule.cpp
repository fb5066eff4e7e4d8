#include "terminal_mode_rule.h"

ModeSeen ClassifyMode(TerminalHold hold, const ModeFacts& facts,
                      bool (*anotherProgramThere)()) {
  switch (hold) {
    case TerminalHold::kNothing:
    case TerminalHold::kOwnBeforeStop:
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

using enum ModeAction;
using enum TerminalHold;

// Another program has set its mode over porttime's, and will set porttime's
// again: the key wait, the end and a stop wait for that, as the found mode
// may go back only after it; for the other wants the program goes on.
ModeAction WhileAnotherHolds(WantedMode wanted) {
  return wanted == WantedMode::kQuiet || wanted == WantedMode::kFound ? kLeave
                                                                      : kWaitForOther;
}

ModeDecision ChangedModeWanted(TerminalHold hold, ModeSeen seen, WantedMode wanted) {
  switch (hold) {
    case kNothing:
    case kFoundAsWanted:
      if (seen == ModeSeen::kAlreadyAsWanted) return {kLeave, kFoundAsWanted};
      if (seen == ModeSeen::kOtherProgram) return {kLeave, kOtherFromStart};
      return {kSetOwn, kOwnMode};
    case kOwnMode:
      if (seen == ModeSeen::kAlreadyAsWanted) return {kLeave, kOwnMode};
      if (seen == ModeSeen::kOtherProgram) return {WhileAnotherHolds(wanted), kOtherOverOwn};
      return {kSetOwn, kOwnMode};
    case kOtherOverOwn:
      if (seen == ModeSeen::kOtherProgram) return {WhileAnotherHolds(wanted), hold};
      // Given back: porttime's own mode is in place again.
      if (seen == ModeSeen::kOwn || seen == ModeSeen::kAlreadyAsWanted) {
        return {kLeave, kOwnMode};
      }
      // The other program has gone without giving it back.
      return {kSetOwn, kOwnMode};
    case kOtherFromStart:
      if (seen == ModeSeen::kOtherProgram) return {kLeave, hold};
      // That program has gone; a new stretch begins at the next change.
      return {kLeave, kNothing};
    case kOwnBeforeStop:
      // A program that set its mode again first, once continued, has
      // porttime's own mode of before the stop to put back.
      if (seen == ModeSeen::kOtherProgram) return {WhileAnotherHolds(wanted), kOtherOverOwn};
      if (seen == ModeSeen::kAlreadyAsWanted) return {kLeave, kFoundAsWanted};
      return {kSetOwn, kOwnMode};
  }
  return {kLeave, hold};
}

ModeDecision FoundModeWanted(TerminalHold hold, ModeSeen seen, WantedMode wanted) {
  bool otherHolds = seen == ModeSeen::kOtherProgram;
  switch (hold) {
    case kNothing:
    case kFoundAsWanted:
      // Nothing to put back; a program that has set its mode over the found
      // one puts the found one back itself.
      return {kLeave, kNothing};
    case kOwnMode:
      if (otherHolds) return {WhileAnotherHolds(wanted), kOtherOverOwn};
      // A program of the job that has set its mode over porttime's since
      // the layer last looked keeps porttime's; it may set its own again
      // before porttime looks, once both are continued.
      return {kPutFoundBack, wanted == WantedMode::kStop ? kOwnBeforeStop : kNothing};
    case kOtherOverOwn:
      if (otherHolds) return {WhileAnotherHolds(wanted), hold};
      // Given back, or that program is no longer running. A stopped one sets
      // its mode again when it is continued, and porttime's at its end, so
      // the hold stays for the resume.
      return {kPutFoundBack, wanted == WantedMode::kStop ? hold : kNothing};
    case kOtherFromStart:
      // Nothing to put back: the end need not wait for that program.
      return {kLeave, otherHolds && wanted != WantedMode::kEnd ? hold : kNothing};
    case kOwnBeforeStop:
      // The found mode is back already.
      if (otherHolds) return {WhileAnotherHolds(wanted), kOtherOverOwn};
      return {kLeave, wanted == WantedMode::kStop ? hold : kNothing};
  }
  return {kLeave, hold};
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
