// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cfenv>
#include <ctime>

#include "platform.h"

void PauseMilliseconds(int milliseconds) {
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

void SetFloatingPointMode() {
  // Doubles are SSE arithmetic here; only the rounding mode applies, and
  // floating-point exceptions are masked from process start.
  fesetround(FE_TONEAREST);
}
