// SPDX-License-Identifier: MIT
// A terminal for unit tests: records every write and mode change, answers
// queries from settings the test chooses, and holds a queue of key presses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct FakeTerminal {
  // Console queries (width, cursor, largest window, mode) fail when false,
  // as for output redirected to a file.
  bool isConsole = true;
  int width = 80;
  int row = 1;  // the cursor, counted from 1 as the terminal layer counts
  int column = 1;
  int largestRows = 50;
  uint32_t mode = 0x3;

  // Each platform write takes at most this many bytes.
  size_t takePerWrite = SIZE_MAX;
  // The write call with this index (from 0) fails; -1 for none.
  int failingWrite = -1;

  // What happened, in order: "write <bytes>", "mode <hex>", "cursor <row> <column>".
  std::vector<std::string> events;
  int writeCalls = 0;
  // Called with the bytes of each write that succeeds, as it happens.
  std::function<void(const std::string& bytes)> onWrite;

  // Keys: each entry is one key press (its codes). keyboardPresent false:
  // there is no keyboard at all.
  bool keyboardPresent = true;
  std::deque<std::vector<int>> keys;
  // Keys that arrive after the given number of pauses. A key for 0 pauses
  // arrives just after the first test that finds no key pending, before
  // any pause: once the keys pending before it are gone.
  std::map<int, std::vector<int>> arrivals;
  int sleeps = 0;
  int keyboardOpen = 0;

  // Only the bytes written, in order.
  std::string Output() const;
};

// The one fake terminal of the test process, reset to the defaults.
FakeTerminal& Fake();
void ResetFake();
