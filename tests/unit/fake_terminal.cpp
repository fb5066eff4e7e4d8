// SPDX-License-Identifier: MIT
#include "fake_terminal.h"

#include <algorithm>
#include <cstdio>

#include "output.h"
#include "platform.h"
#include "terminal.h"

namespace {
// Implements the terminal layer's functions on one shared record, so that their callers meet
// chosen settings and a log instead of a device. Successful writes, cursor moves, mode changes and
// pauses go into one event list in call order, and pauses also bring in scheduled keys. State
// carries over between tests until ResetFake.
FakeTerminal fake;
}

FakeTerminal& Fake() { return fake; }

void ResetFake() {
  fake = FakeTerminal();
  ForgetBottomRow();
}

std::string FakeTerminal::Output() const {
  std::string bytes;
  for (const std::string& event : events) {
    if (event.rfind("write ", 0) == 0) bytes += event.substr(6);
  }
  return bytes;
}

void TerminalStart() {}

bool TerminalWrite(const char* bytes, size_t count, size_t* taken) {
  // Failed calls count too: with failingWrite 1 the second call fails, leaving no event, and the
  // third succeeds.
  int call = fake.writeCalls++;
  if (call == fake.failingWrite) return false;
  *taken = std::min(count, fake.takePerWrite);
  // Only the part taken is recorded: 8 bytes offered with takePerWrite 3 log 3, and the caller
  // learns of the short write through taken.
  fake.events.push_back("write " + std::string(bytes, *taken));
  if (fake.onWrite) fake.onWrite(std::string(bytes, *taken));
  return true;
}

bool TerminalScreenWidth(int* columns) {
  if (!fake.isConsole) return false;
  *columns = fake.width;
  return true;
}

bool TerminalCursor(int* row, int* column) {
  if (!fake.isConsole) return false;
  *row = fake.row;
  *column = fake.column;
  return true;
}

bool TerminalSetCursor(int row, int column) {
  if (!fake.isConsole) return false;
  fake.row = row;
  fake.column = column;
  fake.events.push_back("cursor " + std::to_string(row) + " " + std::to_string(column));
  return true;
}

bool TerminalLargestWindowRows(int* rows) {
  if (!fake.isConsole) return false;
  *rows = fake.largestRows;
  return true;
}

bool TerminalOutputMode(uint32_t* mode) {
  if (!fake.isConsole) return false;
  *mode = fake.mode;
  return true;
}

bool TerminalSetOutputMode(uint32_t mode) {
  if (!fake.isConsole) return false;
  fake.mode = mode;
  char text[32];
  std::snprintf(text, sizeof text, "mode %x", mode);
  fake.events.push_back(text);
  return true;
}

bool TerminalOpenKeyboard() {
  if (!fake.keyboardPresent) return false;
  ++fake.keyboardOpen;
  return true;
}

bool TerminalKeyPending() {
  if (!fake.keys.empty()) return true;
  // The key is queued, yet this call still answers false; the next one finds it. Erasing the entry
  // stops it from arriving again while sleeps is 0.
  auto arrival = fake.arrivals.find(0);
  if (arrival != fake.arrivals.end() && fake.sleeps == 0) {
    fake.keys.push_back(arrival->second);
    fake.arrivals.erase(arrival);
  }
  return false;
}

bool TerminalReadKey() {
  if (fake.keys.empty()) return false;
  fake.keys.pop_front();
  return true;
}

void TerminalCloseKeyboard() { --fake.keyboardOpen; }

// Echo while an entry is read is the real terminal's business.
void TerminalReadingLine(bool) {}

void PauseMilliseconds(int milliseconds) {
  fake.events.push_back("sleep " + std::to_string(milliseconds));
  ++fake.sleeps;
  // The pause is counted first, so a key set for 2 arrives during the second pause.
  auto arrival = fake.arrivals.find(fake.sleeps);
  if (arrival != fake.arrivals.end()) fake.keys.push_back(arrival->second);
}

void SetFloatingPointMode() {}
