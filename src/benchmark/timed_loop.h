// SPDX-License-Identifier: MIT
// The timed loop shared by both runs.
#pragma once

#include <cstdint>

#include "clock.h"

// Times count reads of the port, each one call of read(port), and returns
// the elapsed milliseconds. A positive count makes exactly that many reads,
// up to 2147483647; a count of 0 or less makes none. The interval holds the
// loop and nothing else.
template <typename Read>
inline double TimeReads(uint16_t port, int32_t count, Read read) {
  const int32_t reads = count;
  double start = ReadMillisecondClock();
  for (int32_t done = 0; done < reads; ++done) read(port);
  return ReadMillisecondClock() - start;
}
