// SPDX-License-Identifier: MIT
#include "numeric.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace {

// Radix fold: every character after the prefix adds to the value, none ends
// it and none is refused. Characters count as signed 8-bit values, and all
// arithmetic is modulo 2^32.
double FoldRadixDigits(const char* first, const char* last, uint32_t radix) {
  uint32_t accumulator = 0;
  for (const char* p = first; p != last; ++p) {
    int32_t c = static_cast<int8_t>(static_cast<unsigned char>(*p));
    int32_t digit = c - 48;
    if (radix == 16) {
      if (digit > 9) digit = c - 55;
      if (digit > 16) digit -= 32;
    }
    accumulator = accumulator * radix + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(accumulator);
}

uint32_t RadixOfPrefixLetter(char letter) {
  switch (letter) {
    case 'B': case 'b': return 2;
    case 'O': case 'o': return 8;
    case 'H': case 'h': return 16;
    default: return 0;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The white space that atof skips in the C locale.
bool IsAtofSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal text as atof reads it: white space, an optional sign, digits with
// at most one point (at least one digit), an optional exponent ("e" or "E",
// an optional sign, at least one digit). The first character that does not
// fit ends the number; where none starts the value is 0. The matched text
// goes to std::from_chars, which is locale-free and correctly rounded.
double ParseDecimalText(const char* p, const char* last) {
  while (p != last && IsAtofSpace(*p)) ++p;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* numberStart = p;

  // Where the first significant digit stands, as a power of ten, decides
  // whether a value beyond the range of a double overflows or underflows.
  int64_t integerDigits = 0;      // integer digits from the first nonzero one
  int64_t zerosBeforeFirst = 0;   // fraction zeros before the first nonzero digit
  bool seenNonzero = false;
  bool seenDigit = false;
  while (p != last && IsDigit(*p)) {
    if (*p != '0') seenNonzero = true;
    if (seenNonzero) ++integerDigits;
    seenDigit = true;
    ++p;
  }
  if (p != last && *p == '.') {
    ++p;
    while (p != last && IsDigit(*p)) {
      if (*p != '0') seenNonzero = true;
      if (!seenNonzero) ++zerosBeforeFirst;
      seenDigit = true;
      ++p;
    }
  }
  if (!seenDigit) return 0.0;

  int64_t exponent = 0;
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool exponentNegative = false;
    if (q != last && (*q == '+' || *q == '-')) {
      exponentNegative = *q == '-';
      ++q;
    }
    if (q != last && IsDigit(*q)) {
      constexpr int64_t kExponentCap = 1000000000;  // far beyond any double
      while (q != last && IsDigit(*q)) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      if (exponentNegative) exponent = -exponent;
      p = q;
    }
  }

  double value = 0.0;
  std::from_chars_result result =
      std::from_chars(numberStart, p, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    int64_t leadingPower = integerDigits > 0 ? integerDigits - 1 : -(zerosBeforeFirst + 1);
    value = leadingPower + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

double ParseNumericText(const ConsoleText& text) {
  const char* p = text.data();
  const char* last = p + text.size();
  // Only the blank (code 32) is skipped here; a tab defeats the prefix.
  while (p != last && *p == ' ') ++p;
  if (p == last) return 0.0;
  if (last - p >= 2 && p[0] == '&') {
    uint32_t radix = RadixOfPrefixLetter(p[1]);
    if (radix != 0) return FoldRadixDigits(p + 2, last, radix);
  }
  return ParseDecimalText(p, last);
}

int32_t RoundToInt32(double value) {
  constexpr int32_t kIndefinite = std::numeric_limits<int32_t>::min();
  // NaN fails both comparisons. Inside these bounds floor and the cast
  // below are exact, and nothing depends on the rounding mode.
  if (!(value > -2147483650.0 && value < 2147483650.0)) return kIndefinite;
  double whole = std::floor(value);
  double fraction = value - whole;  // exact, in [0, 1)
  int64_t rounded = static_cast<int64_t>(whole);
  if (fraction > 0.5 || (fraction == 0.5 && (rounded & 1) != 0)) ++rounded;
  if (rounded < std::numeric_limits<int32_t>::min() ||
      rounded > std::numeric_limits<int32_t>::max()) {
    return kIndefinite;
  }
  return static_cast<int32_t>(rounded);
}
