// SPDX-License-Identifier: MIT
// The console writer over the fake terminal: what reaches the platform, in
// how many writes, and when the wrap mode is switched off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_terminal.h"
#include "output.h"
#include "text.h"

namespace {

using Events = std::vector<std::string>;

// The fake's state is reached through Fake() and outlives a test, so every test here starts from a
// reset.
class ConsoleOutput : public ::testing::Test {
 protected:
  void SetUp() override { ResetFake(); }
};

// The empty text adds no write of its own: the second call gives only its line end, and the fourth
// call leaves no event.
TEST_F(ConsoleOutput, TextWithLineEndIsTwoWrites) {
  PrintText("abc", true);
  PrintText("", true);
  PrintLineEnd();
  PrintText("", false);
  EXPECT_EQ(Fake().events, (Events{"write abc", "write \n", "write \n", "write \n"}));
}

TEST_F(ConsoleOutput, ZeroBytesArePrintedAndJoined) {
  // The explicit length 4 carries the zero byte along; a plain C string would end at "x". Joined
  // with the six characters of "Error:" that makes 10, and the line end makes 11.
  ConsoleText joined = JoinText("Error:", ConsoleText("x\0 y", 4));
  ASSERT_EQ(joined.size(), 10u);
  PrintText(joined, true);
  EXPECT_EQ(Fake().Output(), std::string("Error:x\0 y\n", 11));
  EXPECT_EQ(JoinText("", ""), "");
  EXPECT_EQ(MakeBlankText(3), "   ");
  EXPECT_EQ(MakeBlankText(0), "");
  EXPECT_EQ(MakeBlankText(-4), "");
}

TEST_F(ConsoleOutput, ShortWritesAreContinued) {
  Fake().takePerWrite = 2;
  PrintText("abcde", false);
  EXPECT_EQ(Fake().events, (Events{"write ab", "write cd", "write e"}));
}

TEST_F(ConsoleOutput, FailedWriteDropsTheRestOfThatTextOnly) {
  Fake().takePerWrite = 2;
  // Writes count from 0 here: "ab" goes out, the attempt at "cd" fails and "e" is never tried. The
  // line end and the next text still arrive.
  Fake().failingWrite = 1;
  PrintText("abcde", true);
  PrintText("next", false);
  EXPECT_EQ(Fake().Output(), "ab\nnext");
}

// The bottom row is the largest window height plus one: row 51 for the
// fake's 50 rows.
struct BottomRowCase {
  // Becomes part of the test's name, so it must be unique and keep to letters, digits and
  // underscores.
  const char* name;
  int row;
  int column;
  std::string text;
  bool lineEnd;
  bool wrapSwitchedOff;
};

class BottomRowRule : public ::testing::TestWithParam<BottomRowCase> {
 protected:
  void SetUp() override { ResetFake(); }
};

// The last column is filled when column + length - 1 equals the width of 10: 7 + 4 - 1 = 10
// switches, while starts at 6 and 8 give 9 and 11 and do not. The mode events must enclose the
// write.
TEST_P(BottomRowRule, SwitchesWrapOffOnlyWhenTheLastColumnOfTheBottomRowIsFilled) {
  const BottomRowCase& c = GetParam();
  Fake().width = 10;
  Fake().row = c.row;
  Fake().column = c.column;
  WriteConsoleBytes(c.text.data(), c.text.size(), c.lineEnd);
  Events expected;
  if (c.wrapSwitchedOff) expected.push_back("mode 1");
  expected.push_back("write " + c.text);
  if (c.wrapSwitchedOff) expected.push_back("mode 3");
  EXPECT_EQ(Fake().events, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BottomRowRule,
    ::testing::Values(
        BottomRowCase{"fills_last_column", 51, 7, "abcd", false, true},
        BottomRowCase{"whole_row", 51, 1, "0123456789", false, true},
        BottomRowCase{"one_short", 51, 6, "abcd", false, false},
        BottomRowCase{"runs_past", 51, 8, "abcd", false, false},
        BottomRowCase{"row_above", 50, 7, "abcd", false, false},
        BottomRowCase{"largest_height_itself", 52, 7, "abcd", false, false},
        BottomRowCase{"line_end", 51, 10, "\n", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleOutput, BottomRowIsFixedByTheFirstWrite) {
  Fake().width = 10;
  Fake().largestRows = 5;
  PrintText("x", false);
  // Were it read again, the bottom row would be 51 and the write on row 6 would leave the mode
  // alone; the first write fixed it at 5 + 1 = 6.
  Fake().largestRows = 50;  // not looked at again
  Fake().row = 6;
  Fake().column = 7;
  Fake().events.clear();
  PrintText("abcd", false);
  EXPECT_EQ(Fake().events, (Events{"mode 1", "write abcd", "mode 3"}));
}

TEST_F(ConsoleOutput, RedirectedOutputGetsTheSameBytesAndNoModeChange) {
  Fake().isConsole = false;
  // 80 characters from column 1 would fill a row of the reported width exactly.
  std::string row(80, 'r');
  PrintText(row, true);
  EXPECT_EQ(Fake().events, (Events{"write " + row, "write \n"}));
  EXPECT_EQ(QueryConsoleWidth(), 80);
  EXPECT_EQ(QueryCursorPosition().column, 1);
  EXPECT_EQ(QueryCursorPosition().row, 1);
}

TEST_F(ConsoleOutput, MoveCursorKeepsTheCurrentRowOrColumnForZero) {
  Fake().row = 10;
  Fake().column = 5;
  MoveCursor(0, 2);
  // Column 2 is kept, not 5, because the first call has already moved the cursor.
  MoveCursor(3, -1);
  EXPECT_EQ(Fake().events, (Events{"cursor 10 2", "cursor 3 2"}));
}

}  // namespace
