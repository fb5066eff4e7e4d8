// SPDX-License-Identifier: MIT
// The POSIX terminal layer's mode rule, every case, with no terminal.
#include <gtest/gtest.h>

#include "terminal_mode_rule.h"

namespace {

using enum WantedMode;

// For one want and one mode held, the action for each combination of the
// facts (in the foreground, alone in the job), in the order: background and
// not alone, background and alone, foreground and not alone, foreground and
// alone. L leave, S set porttime's own, R restore the saved mode, N no keys
// for the key wait.
struct Row {
  WantedMode wanted;
  WantedMode held;
  const char* byFacts;
};

constexpr Row kRule[] = {
    // The saved mode wanted (an entry, the end, a stop): restored if
    // porttime holds its own, whatever else is there.
    {kFound, kFound, "LLLL"},
    {kFound, kQuiet, "RRRR"},
    {kFound, kKeyWait, "RRRR"},
    // No echo: porttime's own only alone in the foreground; otherwise the
    // saved mode, as the terminal is not porttime's.
    {kQuiet, kFound, "LLLS"},
    {kQuiet, kQuiet, "RRRL"},
    {kQuiet, kKeyWait, "RRRS"},
    // The key wait: not alone, no key at all, in the background too; alone
    // in the background, the saved mode until the foreground is back.
    {kKeyWait, kFound, "NLNS"},
    {kKeyWait, kQuiet, "NRNS"},
    {kKeyWait, kKeyWait, "NRNL"},
};

TEST(TerminalModeRule, ChangesTheModeOnlyAloneInTheForeground) {
  const char letters[] = "LSRN";
  for (const Row& row : kRule) {
    for (int bits = 0; bits < 4; ++bits) {
      ModeFacts facts{row.held, (bits & 2) != 0, (bits & 1) != 0};
      ModeAction action = DecideMode(row.wanted, facts);
      EXPECT_EQ(letters[static_cast<int>(action)], row.byFacts[bits])
          << "wanted " << static_cast<int>(row.wanted) << ", held "
          << static_cast<int>(row.held) << ", foreground " << facts.foreground << ", alone "
          << facts.alone;
    }
  }
}

}  // namespace
