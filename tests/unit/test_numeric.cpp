// SPDX-License-Identifier: MIT
// Entry texts to numbers, and numbers to signed 32-bit integers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "numeric.h"

namespace {

constexpr int32_t kIndefinite = std::numeric_limits<int32_t>::min();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct ParseCase {
  std::string text;
  double value;
};

void ExpectParses(const ParseCase& c) {
  double got = ParseNumericText(c.text);
  // Exact comparison, and the sign of zeros and infinities counts.
  EXPECT_TRUE(got == c.value && std::signbit(got) == std::signbit(c.value))
      << "text \"" << c.text << "\": got " << got << ", expected " << c.value;
}

TEST(ParseNumericText, DecimalTextAsAtofReadsIt) {
  const ParseCase cases[] = {
      {"200", 200},
      {"1000", 1000},
      {"", 0},
      {"   ", 0},
      {" 200", 200},
      {"\t200", 200},          // atof skips the tab
      {"\n\v\f\r 7", 7},       // and all the white space of the C locale
      {"200abc", 200},
      {"12 34", 12},
      {"abc", 0},
      {"2.5", 2.5},
      {"+7", 7},
      {"-1", -1},
      {"-0", -0.0},
      {".5", 0.5},
      {"5.", 5},
      {"-.5", -0.5},
      {".", 0},
      {"-", 0},
      {"+-5", 0},
      {"1.2.3", 1.2},          // one point only
      {"1e3", 1000},
      {"1E3", 1000},
      {"1e+3", 1000},
      {"25e-1", 2.5},
      {"1e", 1},               // an exponent needs digits
      {"1e+", 1},
      {"1e-x", 1},
      {"0.1", 0.1},
      {"0x10", 0},             // no hexadecimal floating text
      {"0x1p3", 0},
      {"inf", 0},              // nor spelled-out infinity or NaN
      {"nan", 0},
      {"&", 0},
      {"&X12", 0},
      {"&12", 0},
      {"\t&H10", 0},           // the tab defeats the prefix
      {std::string("12\0" "34", 5), 12},  // a zero byte ends the number
      // Correct rounding: halfway between two doubles, and a digit far out
      // that tips it.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740993.0000000000000000000001", 9007199254740994.0},
      // Beyond the range: an infinity with the sign, or zero.
      {"1e999", kInfinity},
      {"-1e999", -kInfinity},
      {"1.7976931348623159e308", kInfinity},
      {"0.0000000000000000000000001e334", kInfinity},
      {"1e99999999999999999999", kInfinity},
      {"1e-400", 0},
      {"-1e-400", -0.0},
      {"1000000000000000000000e-420", 0},
      {"1e-320", 1e-320},      // a subnormal stays
  };
  for (const ParseCase& c : cases) ExpectParses(c);
}

TEST(ParseNumericText, RadixPrefixFoldsEveryFollowingCharacter) {
  const ParseCase cases[] = {
      {"&H378", 888},
      {"&h378", 888},
      {"&H10", 16},
      {"&Hff", 255},
      {"&HAbC", 2748},
      {"&O17", 15},
      {"&o17", 15},
      {"&B101", 5},
      {"&b101", 5},
      {" &H10", 16},           // blanks before the prefix are skipped
      {"  &h10 ", 240},        // a trailing blank folds in as -16
      {"&H", 0},
      {"&HZZ", 51},
      {"&HG", 16},
      {"&Hg", 16},
      {"&H1G", 32},
      {"&H-1", -47},
      {"&H:", 3},              // code 58 is the first with c - 55
      {"&H@", 9},
      {"&H[", 4},              // codes 72 to 127 give c - 87
      {"&H\x7f", 40},
      {"&H\x80", -176},        // bytes above 127 count as negative
      {"&H\xff", -49},
      {"&H1\t", -23},          // 16 - 39
      {"&O9", 9},
      {"&O8", 8},
      {"&OA", 17},             // letters count c - 48 in radix 8 and 2
      {"&BA", 17},
      {"&O1.", 6},             // 8 - 2
      {"&B2", 2},
      {"&B12", 4},
      {"&B1 ", -14},           // 2 - 16
      {std::string("&H1\0" "1", 5), -511},  // a zero byte folds in too: (16 - 48) * 16 + 1
      {"&HFFFFFFFF", -1},
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&H100000010", 16},     // the digit shifted out of 32 bits is lost
      {"&O37777777777", -1},
      {"&B11111111111111111111111111111111", -1},
      {"&B100000000000000000000000000000001", 1},
  };
  for (const ParseCase& c : cases) ExpectParses(c);
}

TEST(ParseNumericText, LongEntriesConvertWhole) {
  std::string digits(100000, '0');
  digits += "42";
  ExpectParses({digits, 42});
  ExpectParses({"0." + std::string(400, '0') + "1e405", 10000});
  ExpectParses({"&H" + std::string(1000, '0') + "1F", 31});
}

struct RoundCase {
  double value;
  int32_t rounded;
};

TEST(RoundToInt32, NearestWithHalvesToEven) {
  const RoundCase cases[] = {
      {0, 0},
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {0.5, 0},
      {-0.5, 0},
      {1.5, 2},
      {2.6, 3},
      {-2.6, -3},
      {2.4999999999999996, 2},
      {0.49999999999999994, 0},
      {-0.49999999999999994, 0},
      {200.5, 200},
      {201.5, 202},
      {2147483646.5, 2147483646},
      {2147483647.4, 2147483647},
      {2147483647.5, kIndefinite},  // the even neighbour is out of range
      {2147483648.0, kIndefinite},
      {-2147483647.5, -2147483648},
      {-2147483648.0, -2147483648},
      {-2147483648.4, -2147483648},
      {-2147483648.5, -2147483648},
      {-2147483648.6, kIndefinite},
      {-2147483649.0, kIndefinite},
      {3e9, kIndefinite},
      {1e10, kIndefinite},
      {-1e300, kIndefinite},
      {kInfinity, kIndefinite},
      {-kInfinity, kIndefinite},
      {std::numeric_limits<double>::quiet_NaN(), kIndefinite},
  };
  for (const RoundCase& c : cases) {
    EXPECT_EQ(RoundToInt32(c.value), c.rounded) << "value " << c.value;
  }
}

TEST(RoundToInt32, EntriesThroughBothSteps) {
  const struct {
    const char* text;
    int32_t rounded;
  } cases[] = {
      {"2147483647.4", 2147483647},
      {"2147483647.5", kIndefinite},
      {"-2147483648.5", -2147483648},
      {"-2147483649", kIndefinite},
      {"2147483648", kIndefinite},
      {"2147483649", kIndefinite},    // no wrap to -2147483647
      {"2147483649.5", kIndefinite},
      {"3000000000", kIndefinite},
      {"1e999", kIndefinite},
      {"-1e999", kIndefinite},
      {"&H80000000", -2147483648},
      {"65736", 65736},
      {".5", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundToInt32(ParseNumericText(c.text)), c.rounded) << "text \"" << c.text << "\"";
  }
}

}  // namespace
