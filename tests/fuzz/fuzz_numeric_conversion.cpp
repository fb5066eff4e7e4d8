// SPDX-License-Identifier: MIT
// Arbitrary bytes as an entry, through ParseNumericText and RoundToInt32.
// A radix entry ("&B", "&O", "&H" behind leading blanks) must give the fold
// that a slow model computes from the digit table by character code; any
// other entry must give what strtod gives for the text that the decimal
// syntax matches (0 where no number starts). The rounding must agree with a
// model built on floor and the halfway test, and the first 8 bytes, read as
// a double, are rounded as well.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "numeric.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The white space that atof skips: blank, tab, LF, VT, FF, CR.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The digit value of a character under radix 16, by ranges of its code,
// the code read as a signed 8-bit value.
int64_t HexDigitValue(unsigned char code) {
  if (code >= 128) return (static_cast<int64_t>(code) - 256) - 48;
  if (code <= 57) return static_cast<int64_t>(code) - 48;
  if (code <= 71) return static_cast<int64_t>(code) - 55;
  return static_cast<int64_t>(code) - 87;
}

int64_t DigitValue(unsigned char code, int radix) {
  if (radix == 16) return HexDigitValue(code);
  return static_cast<int64_t>(static_cast<signed char>(code)) - 48;
}

// a := a * radix + d for every character, modulo 2^32, in 64-bit
// arithmetic; the 32 bits then read as a signed number.
double ModelRadixFold(const std::string& digits, int radix) {
  int64_t a = 0;
  for (char c : digits) {
    a = a * radix + DigitValue(static_cast<unsigned char>(c), radix);
    a %= int64_t{1} << 32;
    if (a < 0) a += int64_t{1} << 32;
  }
  if (a >= int64_t{1} << 31) a -= int64_t{1} << 32;
  return static_cast<double>(a);
}

// The text that atof's syntax takes from the start of the C string:
// white space, an optional sign, digits holding at most one point (at least
// one digit), an optional exponent with at least one digit. Empty when no
// number starts.
std::string MatchedDecimalText(const char* text) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (IsDigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p, ++digits;
  }
  if (digits == 0) return std::string();
  if (*p == 'e' || *p == 'E') {
    const char* exponent = p + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (IsDigit(*exponent)) {
      while (IsDigit(*exponent)) ++exponent;
      p = exponent;
    }
  }
  return std::string(start, p);
}

// Hexadecimal floating text, infinity and not-a-number spelled out: forms
// that the conversion may read as such values or as what the decimal syntax
// gives.
bool MayBeOtherForm(const char* text) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  return (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) || strncasecmp(p, "inf", 3) == 0 ||
         strncasecmp(p, "nan", 3) == 0;
}

bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

double ModelParse(const std::string& text, bool* otherForm, double* otherValue) {
  *otherForm = false;
  size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  if (first == text.size()) return 0;
  if (text.size() - first >= 2 && text[first] == '&') {
    char letter = text[first + 1];
    int radix = letter == 'B' || letter == 'b'   ? 2
                : letter == 'O' || letter == 'o' ? 8
                : letter == 'H' || letter == 'h' ? 16
                                                 : 0;
    if (radix != 0) return ModelRadixFold(text.substr(first + 2), radix);
  }
  const char* decimal = text.c_str() + first;
  if (MayBeOtherForm(decimal)) {
    *otherForm = true;
    *otherValue = std::strtod(decimal, nullptr);
  }
  std::string matched = MatchedDecimalText(decimal);
  return matched.empty() ? 0.0 : std::strtod(matched.c_str(), nullptr);
}

// Nearest whole number, halves to the even one; -2147483648 outside the
// 32-bit range and for infinities and NaN.
int32_t ModelRound(double x) {
  if (!std::isfinite(x)) return INT32_MIN;
  double below = std::floor(x);
  double fraction = x - below;  // exact: below and x share their exponent range
  bool belowIsOdd = std::fmod(below, 2.0) != 0.0;
  double whole = fraction > 0.5 || (fraction == 0.5 && belowIsOdd) ? below + 1.0 : below;
  if (whole < -2147483648.0 || whole > 2147483647.0) return INT32_MIN;
  return static_cast<int32_t>(whole);
}

void CheckRound(double value) {
  int32_t got = RoundToInt32(value);
  int32_t expected = ModelRound(value);
  FUZZ_CHECK(got == expected, "RoundToInt32(%.17g) gave %d, expected %d", value, got, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConsoleText text(reinterpret_cast<const char*>(data), size);
  bool otherForm = false;
  double otherValue = 0;
  double expected = ModelParse(text, &otherForm, &otherValue);
  double got = ParseNumericText(text);
  FUZZ_CHECK(SameValue(got, expected) || (otherForm && SameValue(got, otherValue)),
             "ParseNumericText gave %.17g, expected %.17g (entry of %zu bytes)", got, expected,
             size);
  CheckRound(got);

  if (size >= sizeof(double)) {
    double raw = 0;
    std::memcpy(&raw, data, sizeof raw);
    CheckRound(raw);
  }
  return 0;
}
