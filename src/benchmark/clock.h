// SPDX-License-Identifier: MIT
// The millisecond clock of the timed runs.
#pragma once

// One clock reading in milliseconds from an arbitrary origin; only the
// difference of two readings means anything.
double ReadMillisecondClock();
