// SPDX-License-Identifier: MIT
// Numbers and texts written through picture templates, checked as the bytes
// that reach the console.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fake_terminal.h"
#include "picture.h"

namespace {

constexpr uint32_t kLastLine = kPictureLastItem | kPictureEndLine;

// The bytes written for one value as the only item of the template.
std::string Rendered(const std::string& pictureTemplate, double value) {
  ResetFake();
  BeginPicture(pictureTemplate);
  FormatWithPicture(kConsoleChannel, value, kPictureLastItem);
  return Fake().Output();
}

std::string RenderedText(const std::string& pictureTemplate, const std::string& text) {
  ResetFake();
  BeginPicture(pictureTemplate);
  FormatStringWithPicture(kConsoleChannel, text, kPictureLastItem);
  return Fake().Output();
}

struct PictureCase {
  std::string picture;
  double value;
  std::string field;
};

void ExpectRendered(const PictureCase& c) {
  EXPECT_EQ(Rendered(c.picture, c.value), c.field) << "picture \"" << c.picture << "\", value "
                                                   << c.value;
}

TEST(FormatWithPicture, ResultPictureRoundsToSevenDecimalsThenCuts) {
  const PictureCase cases[] = {
      {"####.####", 0, "   0.0000"},
      {"####.####", 0.5, "   0.5000"},
      {"####.####", 1.23456, "   1.2345"},
      {"####.####", 1.23459996, "   1.2346"},
      {"####.####", 0.99999, "   0.9999"},
      {"####.####", 9.99999, "   9.9999"},
      {"####.####", 9.99999999, "  10.0000"},
      {"####.####", 123.4, " 123.4000"},
      {"####.####", 1000, "1000.0000"},
      {"####.####", 9999.99994, "9999.9999"},
      {"####.####", 9999.99999999, "10000.0000"},
      {"####.####", 12345.6789, "12345.6789"},
      {"####.####", 1e20, "100000000000000000000.0000"},
      {"####.####", -0.5, "  -0.5000"},
      {"####.####", -0.00004, "  -0.0000"},
      {"####.####", -0.0, "  -0.0000"},
      {"####.####", -999.5, "-999.5000"},
      {"####.####", -1234.5, "-1234.5000"},
  };
  for (const PictureCase& c : cases) ExpectRendered(c);
}

TEST(FormatWithPicture, PictureCharacters) {
  const PictureCase cases[] = {
      // No point: the integer part alone, from the value at N decimals.
      {"####", 2.7, "   2"},
      {"####", -2.7, "  -2"},
      {"####", 2.99999, "   3"},
      {"#.", 2.96, "3"},
      // N is integer places + decimal places - 1, from 1 to 16.
      {".##", 1234.5678, "1234.60"},
      {".#", 0.25, "0.2"},  // N of 0 becomes 1; halfway goes to even
      {"#.#", 0.75, "0.8"},
      {"#.####################", 1.0 / 3, "0.33333333333333330000"},
      // Grouping, and the trailing comma.
      {"#,###.##", 1234.5678, "1,234.56"},
      {"#,###.##", 0.5, "    0.50"},
      {"#,###", 123, "  123"},
      {"#,###", -1234, "-1,234"},
      {"#,###,###", 1234567, "1,234,567"},
      {"#,###,###", 5, "       5"},  // only the first "," counts a place: eight
      {"##,#", 1234567, "1,234,567"},
      {"###,", 1234.5678, "1234,"},
      {"#,", 5, "5,"},
      // Trailing sign; a "+" before any integer place does nothing.
      {"##.##+", -2.7, " 2.70-"},
      {"##.##+", 2.7, " 2.70"},
      {"+##", -2.7, "-2"},
      {"#,###+", -1234, "1,234-"},
      // Currency and the "*" fill.
      {"$$###.##", 0.5, "  $0.50"},
      {"$$###.##", -2.7, " -$2.70"},
      {"$$$#", 5, "$5"},
      {"**###.##", 0.5, "**0.50"},
      {"**###.##", -2.7, "*-2.70"},
      {"**$##.##", 2.5, "*$2.50"},
      {"**#,###", 123, "**123"},
      // Exponential form: the "%e" text, cut to the places, the exponent
      // rewritten for the carets.
      {"##.##^^^^", 1234.5678, " 1.23e+03"},
      {"##.##^^^^", 0.5, " 5.00e-01"},
      {"##.##^^^^", -1234.5678, "-1.23e+03"},
      {"##.##^^^^+", -1234.5678, " 1.23e+03-"},
      {"#.##^", 1234.5678, "1.23e"},
      {"#.##^^", 1234.5678, "1.23e+"},
      {"#.##^^^", 1234.5678, "1.23e+3"},
      {"#.##^^^^^", 1234.5678, "1.23e+003"},
      {"#.##^^^", 1e100, "1.00e+100"},  // an exponent wider than its carets keeps its digits
      {"#.##^^^^", 0, "0.00e+00"},
      {"#^^^^", 0.00012, "1e-04"},
      {"#.#######^^^^", 1.23456789, "1.2345680e+00"},  // six decimals, then zeros
  };
  for (const PictureCase& c : cases) ExpectRendered(c);
}

TEST(FormatWithPicture, LiteralTextAndEmptyFields) {
  const PictureCase cases[] = {
      // No field at all: no places, no decimals, right after the text.
      {"abc", 2.7, "abc2"},
      {"abc", -2.7, "abc-2"},
      {"abc", 2.96, "abc3"},
      {"", 1234.5, "1234"},
      // "_" makes the next character literal, picture characters too.
      {"x_#y##", 1234.5678, "x#y1234"},
      {"__#", 7, "_7"},
      {"a_", 7, "a7"},
      {"Time: ####.####ms (^^)", 1.5, "Time:    1.5000ms (^^)"},
      {"^^^^", 1234.5678, "^^^^1234"},  // carets count only inside a field
      // A picture character that cannot start the field gives an empty one,
      // and the scan stays on it.
      {"a$##b", 2.7, "a2"},
      {"a*##b", 2.7, "a2"},
      {"a!##b", 2.7, "a2"},
      {"a&b", 2.7, "a2"},
      {"a\\ \\b", 2.7, "a2"},
      // A "+" or "," that ends the literal text.
      {"a+b", 2.7, "a2b"},
      {"Hello, world", 2.7, "Hello2, world"},
      // Formatted pieces are printed up to their first zero byte.
      {std::string("ab\0cd##", 7), 5, "ab 5"},
  };
  for (const PictureCase& c : cases) ExpectRendered(c);
}

TEST(FormatWithPicture, ResultLineWritesTextFieldTextAndLineEnd) {
  ResetFake();
  BeginPicture("Fast mode time cost: ####.####ms");
  FormatWithPicture(kConsoleChannel, 1.23456, kLastLine);
  const std::vector<std::string> events = {"write Fast mode time cost: ", "write    1.2345",
                                           "write ms", "write \n"};
  EXPECT_EQ(Fake().events, events);
}

TEST(FormatWithPicture, ItemsRestartReleaseAndLineEnd) {
  ResetFake();
  BeginPicture("A=##.# B=##.# C");
  FormatWithPicture(kConsoleChannel, 1.25, kLastLine);
  EXPECT_EQ(Fake().Output(), "A= 1.2 B=\n");  // the rest is never written

  ResetFake();
  BeginPicture("A=##.# B=##.# C");
  FormatWithPicture(kConsoleChannel, 1.25, 0);
  FormatWithPicture(kConsoleChannel, 2.5, kLastLine);
  EXPECT_EQ(Fake().Output(), "A= 1.2 B= 2.5 C\n");

  ResetFake();
  BeginPicture("[##]");
  FormatWithPicture(kConsoleChannel, 1, kPictureEndLine);  // no line end without bit 31
  FormatWithPicture(kConsoleChannel, 2, 0);
  FormatWithPicture(kConsoleChannel, 3, kLastLine);
  EXPECT_EQ(Fake().Output(), "[ 1][ 2][ 3]\n");

  // Bit 31 alone releases without a line end; an item after the release
  // meets no template at all.
  ResetFake();
  BeginPicture("[##]");
  FormatWithPicture(kConsoleChannel, 1, kPictureLastItem);
  FormatWithPicture(kConsoleChannel, 25, 0);
  PrintLiteralRun(kConsoleChannel);
  EXPECT_EQ(Fake().Output(), "[ 1]25");

  // BeginPicture replaces the current template, and keeps its own copy.
  ResetFake();
  std::string first = "a##b##";
  BeginPicture(first);
  first.assign("zzzzzz");
  FormatWithPicture(kConsoleChannel, 1, 0);
  BeginPicture("c#");
  FormatWithPicture(kConsoleChannel, 2, kLastLine);
  EXPECT_EQ(Fake().Output(), "a 1bc2\n");
}

TEST(FormatWithPicture, OtherChannelsReceiveNothingButTheScanMoves) {
  ResetFake();
  BeginPicture("A=# B=# C");
  FormatWithPicture(7, 1, 0);
  FormatWithPicture(kConsoleChannel, 2, 0);
  FormatWithPicture(7, 3, kLastLine);  // released, and no line end
  FormatWithPicture(kConsoleChannel, 4, kLastLine);
  EXPECT_EQ(Fake().Output(), "2 C4\n");
}

TEST(FormatWithPicture, PicturesBeyondTheBuffersAreCut) {
  // A literal run ends after 2048 characters; the rest waits for the next run.
  ResetFake();
  BeginPicture(std::string(3000, 'a') + "#");
  FormatWithPicture(kConsoleChannel, 7, kPictureLastItem);
  ASSERT_EQ(Fake().events.size(), 3u);
  EXPECT_EQ(Fake().events[0], "write " + std::string(2048, 'a'));
  EXPECT_EQ(Fake().events[1], "write 7");
  EXPECT_EQ(Fake().events[2], "write " + std::string(952, 'a'));

  // A field text ends after 2048 characters.
  EXPECT_EQ(Rendered(std::string(3000, '#'), 7), std::string(2048, ' '));
  EXPECT_EQ(Rendered("#." + std::string(3000, '#'), 7), "7." + std::string(2046, '0'));
  EXPECT_EQ(Rendered("$$" + std::string(2047, '#'), -5), std::string(2045, ' ') + "-$5");

  // An exponent part ends after 31 characters.
  EXPECT_EQ(Rendered("#" + std::string(40, '^'), 1000), "1e+" + std::string(29, '0'));
  EXPECT_EQ(Rendered("#" + std::string(31, '^'), 1000), "1e+" + std::string(28, '0') + "3");
}

TEST(FormatWithPicture, ValuesThatAreNotFinite) {
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Rendered("####.####", infinity), " inf.0000");
  EXPECT_EQ(Rendered("####.####", -infinity), "-inf.0000");
  EXPECT_EQ(Rendered("##.##^^^^", infinity), "inf.00");
  EXPECT_EQ(Rendered("####", std::numeric_limits<double>::quiet_NaN()), " nan");
}

TEST(FormatStringWithPicture, StringFields) {
  const struct {
    const char* picture;
    std::string text;
    std::string output;
  } cases[] = {
      {"[!]", "hello", "[h]"},
      {"[!]", "", "[]"},
      {"[&]", "hello", "[hello]"},
      {"[&]", "", "[]"},
      {"[\\ \\]", "hello", "[hel]"},
      {"[\\  \\]", "hi", "[hi  ]"},
      {"[\\    \\]", "hello", "[hello ]"},
      // Not a field: nothing of the text is written, the scan stays.
      {"[\\\\]", "hello", "["},
      {"[\\ x\\]", "hello", "["},
      {"[\\  ", "hello", "["},
      {"[#]", "hello", "["},
      {"[$]", "hello", "["},
      // Underscore escape and restart work as for numbers.
      {"_&=&", "x", "&=x"},
      {"", "hello", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RenderedText(c.picture, c.text), c.output) << "picture \"" << c.picture << "\"";
  }
}

TEST(FormatStringWithPicture, MixedWithNumericItems) {
  ResetFake();
  BeginPicture("\\   \\ costs ###.##; ");
  FormatStringWithPicture(kConsoleChannel, "apple", 0);
  FormatWithPicture(kConsoleChannel, 1.5, 0);
  FormatStringWithPicture(kConsoleChannel, "fig", 0);
  FormatWithPicture(kConsoleChannel, 12.25, kLastLine);
  EXPECT_EQ(Fake().Output(), "apple costs   1.50; fig   costs  12.25; \n");
}

}  // namespace
