// SPDX-License-Identifier: MIT
// porttime: how long it takes to read one I/O port N times, through the
// port access library and with the processor's own IN instruction.
#include <cstdint>

#include "line_entry.h"
#include "numeric.h"
#include "output.h"
#include "program.h"
#include "text.h"
#include "timed_runs.h"

namespace {

// Reads one entry; an entry of length 0 takes the default text, which is
// then converted exactly like a typed one.
int32_t ReadIntegerEntry(const char* prompt, const char* defaultText, ConsoleText* entry) {
  ReadPromptedLine(prompt, entry, false, false);
  if (entry->empty()) *entry = defaultText;
  return RoundToInt32(ParseNumericText(*entry));
}

}  // namespace

int main() {
  StartProgram();
  PrintText("Tessaly Sample", true);
  PrintText("Copyright (c) 2026 the porttime developers. MIT License.", true);
  PrintLineEnd();

  ConsoleText entry;
  int32_t address = ReadIntegerEntry("I/O Address[200]: ", "200", &entry);
  int32_t count = ReadIntegerEntry("Times[1000]: ", "1000", &entry);

  TimedNormalRun(address, count);
  TimedFastRun(address, count);

  WaitForKeyPress();
  EndProgram(0);
}
