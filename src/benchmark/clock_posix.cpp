// SPDX-License-Identifier: MIT
#include <ctime>

#include "clock.h"

// Reads the monotonic clock, so setting the system time cannot distort a measured interval.
double ReadMillisecondClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}
