// SPDX-License-Identifier: MIT
// Numeric text conversion of the entries.
#pragma once

#include <cstdint>

#include "text.h"

// Decimal text as atof reads it, or a whole number behind "&B", "&O", "&H"
// (either case); 0 for a text that holds no number.
double ParseNumericText(const ConsoleText& text);

// The nearest whole number, halves to the even one; -2147483648 outside the
// signed 32-bit range and for infinities and NaN.
int32_t RoundToInt32(double value);
