// The POSIX terminal layer's mode rule, every case, with no terminal.
#include <gtest/gtest.h>

#include <string>

#include "terminal_mode_rule.h"

namespace {

using enum TerminalHold;
using enum WantedMode;
using Seen = ModeSeen;

constexpr TerminalHold kHolds[] = {kNothing,      kFoundAsWanted,  kOwnMode,
                                   kOtherOverOwn, kOtherFromStart, kOwnBeforeStop};
constexpr WantedMode kWants[] = {kFound, kQuiet, kKeyWait, kEnd, kStop};

// One hold and one want, in the foreground: the decision for each mode
// seen, in the order of ModeSeen (already as wanted, found, own, another
// program's, changed from outside). A decision is the action (Leave, Set
// porttime's own, Put the found one back, Wait for the other program) and
// the next hold (nothing, found as wanted, own mode, other over own, other
// from the start, own before a stop).
struct Row {
  TerminalHold hold;
  WantedMode wanted;
  const char* bySeen;
};

ModeDecision Decision(const char* code) {
  const std::string actions = "LSPW";
  const std::string holds = "nfoxsb";
  return {static_cast<ModeAction>(actions.find(code[0])),
          static_cast<TerminalHold>(holds.find(code[1]))};
}

constexpr Row kRule[] = {
    // Nothing held: a stretch begins for a changed mode, in the found mode
    // where it does what is wanted; another program's mode found in place
    // is that program's.
    {kNothing, kFound, "Ln Ln Ln Ln Ln"},
    {kNothing, kQuiet, "Lf So So Ls So"},
    {kNothing, kKeyWait, "Lf So So Ls So"},
    {kNothing, kEnd, "Ln Ln Ln Ln Ln"},
    {kNothing, kStop, "Ln Ln Ln Ln Ln"},
    // The found mode in use: nothing to put back; porttime's own once the
    // found one no longer does what is wanted (quiet, then the key wait).
    {kFoundAsWanted, kFound, "Ln Ln Ln Ln Ln"},
    {kFoundAsWanted, kQuiet, "Lf So So Ls So"},
    {kFoundAsWanted, kKeyWait, "Lf So So Ls So"},
    {kFoundAsWanted, kEnd, "Ln Ln Ln Ln Ln"},
    {kFoundAsWanted, kStop, "Ln Ln Ln Ln Ln"},
    // porttime's own mode: the found one back at the end and at a stop;
    // another program's over it is waited for where the found mode must
    // follow it.
    {kOwnMode, kFound, "Pn Pn Pn Lx Pn"},
    {kOwnMode, kQuiet, "Lo So So Lx So"},
    {kOwnMode, kKeyWait, "Lo So So Wx So"},
    {kOwnMode, kEnd, "Pn Pn Pn Wx Pn"},
    {kOwnMode, kStop, "Pb Pb Pb Wx Pb"},
    // Another program over porttime's mode: porttime's given back (seen as
    // its own) or the program gone (changed from outside) ends the hold; a
    // stop keeps it, as the program sets its mode again when continued.
    {kOtherOverOwn, kFound, "Pn Pn Pn Lx Pn"},
    {kOtherOverOwn, kQuiet, "Lo So Lo Lx So"},
    {kOtherOverOwn, kKeyWait, "Lo So Lo Wx So"},
    {kOtherOverOwn, kEnd, "Pn Pn Pn Wx Pn"},
    {kOtherOverOwn, kStop, "Px Px Px Wx Px"},
    // Another program's mode from the start: nothing to put back and
    // nothing to wait for; once it has gone, a new stretch may begin.
    {kOtherFromStart, kFound, "Ln Ln Ln Ls Ln"},
    {kOtherFromStart, kQuiet, "Ln Ln Ln Ls Ln"},
    {kOtherFromStart, kKeyWait, "Ln Ln Ln Ls Ln"},
    {kOtherFromStart, kEnd, "Ln Ln Ln Ln Ln"},
    {kOtherFromStart, kStop, "Ln Ln Ln Ls Ln"},
    // Stopped from porttime's own mode, the found one back: once continued
    // as after nothing held, but that a program of the job that has set its
    // mode again keeps porttime's own of before.
    {kOwnBeforeStop, kFound, "Ln Ln Ln Lx Ln"},
    {kOwnBeforeStop, kQuiet, "Lf So So Lx So"},
    {kOwnBeforeStop, kKeyWait, "Lf So So Wx So"},
    {kOwnBeforeStop, kEnd, "Ln Ln Ln Wx Ln"},
    {kOwnBeforeStop, kStop, "Lb Lb Lb Wx Lb"},
};

std::string Cell(TerminalHold hold, WantedMode wanted, int seen, bool foreground) {
  return "hold " + std::to_string(static_cast<int>(hold)) + ", wanted " +
         std::to_string(static_cast<int>(wanted)) + ", seen " + std::to_string(seen) +
         (foreground ? "" : ", background");
}

TEST(TerminalModeRule, DecidesEveryCaseInTheForeground) {
  int rows = 0;
  for (TerminalHold hold : kHolds) {
    for (WantedMode wanted : kWants) {
      const Row& row = kRule[rows++];
      ASSERT_TRUE(row.hold == hold && row.wanted == wanted) << "row " << rows - 1;
      for (int seen = 0; seen < 5; ++seen) {
        EXPECT_EQ(DecideModeChange(hold, static_cast<Seen>(seen), wanted, true),
                  Decision(row.bySeen + 3 * seen))
            << Cell(hold, wanted, seen, true);
      }
    }
  }
}

// Out of the foreground every want is the found mode, and nothing waits.
TEST(TerminalModeRule, DecidesAsForTheFoundModeInTheBackground) {
  for (TerminalHold hold : kHolds) {
    for (WantedMode wanted : kWants) {
      for (int seen = 0; seen < 5; ++seen) {
        ModeDecision decision = DecideModeChange(hold, static_cast<Seen>(seen), wanted, false);
        EXPECT_EQ(decision, DecideModeChange(hold, static_cast<Seen>(seen), kFound, true))
            << Cell(hold, wanted, seen, false);
        EXPECT_NE(decision.action, ModeAction::kWaitForOther) << Cell(hold, wanted, seen, false);
      }
    }
  }
}

bool programThere = false;
int asked = 0;
bool AnotherProgramThere() {
  ++asked;
  return programThere;
}

// For each hold, the mode seen for each combination of facts, in the order
// (own, found, as wanted, another program there) counted as binary from
// 0000: A already as wanted, F found, O own, P another program's, X changed
// from outside; a letter in capitals where the mode alone tells, without
// asking about the job.
TEST(TerminalModeRule, ClassifiesEveryModeAskingAboutTheJobOnlyWhereTheModeCannotTell) {
  const struct {
    TerminalHold hold;
    const char* seen;
  } table[] = {
      {kNothing, "FFapFFapFFapFFap"},
      {kFoundAsWanted, "xpxpFFFFOOAAOOAA"},
      {kOwnMode, "xpxpFFFFOOAAOOAA"},
      {kOtherOverOwn, "xpxpxpxpOOOOOOOO"},
      {kOtherFromStart, "xpxpxpxpxpxpxpxp"},
      {kOwnBeforeStop, "FFapFFapFFapFFap"},
  };
  const std::string letters = "AFOPX";
  for (const auto& row : table) {
    for (int bits = 0; bits < 16; ++bits) {
      ModeFacts facts{(bits & 8) != 0, (bits & 4) != 0, (bits & 2) != 0};
      programThere = (bits & 1) != 0;
      asked = 0;
      ModeSeen seen = ClassifyMode(row.hold, facts, AnotherProgramThere);
      char expected = row.seen[bits];
      bool mustAsk = expected >= 'a';
      EXPECT_EQ(letters[static_cast<int>(seen)], mustAsk ? expected - 'a' + 'A' : expected)
          << "hold " << static_cast<int>(row.hold) << ", facts " << bits;
      EXPECT_EQ(asked, mustAsk ? 1 : 0)
          << "hold " << static_cast<int>(row.hold) << ", facts " << bits;
    }
  }
}

}  // namespace
