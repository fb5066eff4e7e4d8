// SPDX-License-Identifier: MIT
// The millisecond clock on Windows: the performance counter, or the
// multimedia timer where the counter is not available.
#include <windows.h>

#include <mmsystem.h>

#include "clock.h"

double ReadMillisecondClock() {
  // The frequency is asked at every reading, and so is the choice between
  // counter and timer.
  LARGE_INTEGER frequency;
  frequency.QuadPart = 0;
  if (QueryPerformanceFrequency(&frequency)) {
    LARGE_INTEGER counter;
    counter.QuadPart = 0;
    QueryPerformanceCounter(&counter);
    // long double is the x87 extended format here: both 64-bit integers
    // convert exactly, and quotient and product keep a 64-bit significand
    // (the precision StartProgram selects) before the one rounding to double.
    long double milliseconds = static_cast<long double>(counter.QuadPart) /
                               static_cast<long double>(frequency.QuadPart) * 1000.0L;
    return static_cast<double>(milliseconds);
  }
  return static_cast<double>(timeGetTime());
}
