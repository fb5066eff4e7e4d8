// SPDX-License-Identifier: MIT
#include "timed_runs.h"

#include "direct_port_read.h"
#include "dravik.h"
#include "output.h"
#include "picture.h"
#include "text.h"
#include "timed_loop.h"

namespace {

constexpr int32_t kNormalMode = 0;
constexpr int32_t kFastMode = 1;

uint16_t PortOf(int32_t address) { return static_cast<uint16_t>(address); }

// Asks the library for a pending error. When there is one, prints
// "Error:" and all of the buffer as the library left it (a zero byte it
// wrote and the blanks after it included) and says so.
bool PrintedPendingError() {
  ConsoleText buffer = MakeBlankText(kErrorBufferLength);
  if (FetchErrorText(buffer.data()) == 0) return false;
  PrintText(JoinText("Error:", buffer), true);
  return true;
}

void PrintResultLine(const char* pictureTemplate, double elapsed) {
  BeginPicture(pictureTemplate);
  FormatWithPicture(kConsoleChannel, elapsed, kPictureLastItem | kPictureEndLine);
}

}  // namespace

void TimedNormalRun(int32_t address, int32_t count) {
  const uint16_t port = PortOf(address);
  SelectAccessMode(kNormalMode);
  ReadPortValue(port);
  if (PrintedPendingError()) return;
  double elapsed = TimeReads(port, count, [](uint16_t p) { ReadPortValue(p); });
  PrintResultLine("Normal mode time cost: ####.####ms", elapsed);
}

void TimedFastRun(int32_t address, int32_t count) {
  const uint16_t port = PortOf(address);
  if (PlatformSupportsDirectAccess() == 0) {
    PrintText("Fast mode is designed for Windows NT/2000/XP users, not Windows 95/98/ME user!", true);
    return;
  }
  SelectAccessMode(kFastMode);
  AllowPortRange(port, port);
  // On this path the range stays open and fast mode stays selected.
  if (PrintedPendingError()) return;
  ReadPortValue(port);
  double elapsed = TimeReads(port, count, [](uint16_t p) { DirectPortRead(p); });
  RevokePortRange(port, port);
  PrintResultLine("Fast mode time cost: ####.####ms", elapsed);
}
