// SPDX-License-Identifier: MIT
// The key wait over the fake terminal.
#include <gtest/gtest.h>

#include "fake_terminal.h"
#include "program.h"

namespace {

class KeyWait : public ::testing::Test {
 protected:
  void SetUp() override { ResetFake(); }
};

TEST_F(KeyWait, DiscardsPendingKeysAndLeavesTheNewKeyUnread) {
  Fake().keys = {{'a'}, {0xE0, 0x48}, {'b'}};  // a, an arrow key, b
  Fake().arrivals[3] = {'k'};
  WaitForKeyPress();
  ASSERT_EQ(Fake().keys.size(), 1u);
  EXPECT_EQ(Fake().keys.front(), std::vector<int>{'k'});
  EXPECT_EQ(Fake().sleeps, 3);
  EXPECT_EQ(Fake().keyboardOpen, 0);
}

TEST_F(KeyWait, TestsBeforeTheFirstPauseAndPausesFiftyMilliseconds) {
  // A new key that comes after this many pauses ends the wait after exactly
  // as many; one already pending once the old keys are gone ends it with no
  // pause at all.
  for (int pauses : {0, 1, 3}) {
    ResetFake();
    Fake().keys = {{'a'}};
    Fake().arrivals[pauses] = {'k'};
    WaitForKeyPress();
    EXPECT_EQ(Fake().events, std::vector<std::string>(pauses, "sleep 50")) << pauses << " pauses";
    EXPECT_EQ(Fake().keys, (std::deque<std::vector<int>>{{'k'}})) << pauses << " pauses";
  }
}

TEST_F(KeyWait, ReturnsAtOnceWithoutKeyboard) {
  Fake().keyboardPresent = false;
  Fake().keys = {{'a'}};
  WaitForKeyPress();
  EXPECT_EQ(Fake().sleeps, 0);
  EXPECT_EQ(Fake().keys.size(), 1u);
}

}  // namespace
