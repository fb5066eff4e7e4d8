// SPDX-License-Identifier: MIT
// Reading entries line by line from a stream, and the prompt around them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_terminal.h"
#include "line_entry.h"

namespace {

// A stream that holds exactly these bytes.
FILE* StreamOf(const std::string& bytes) {
  // tmpfile opens in binary update mode, so CR, LF and zero bytes come back as written. The file
  // disappears when the caller closes the stream.
  FILE* stream = std::tmpfile();
  if (stream == nullptr) return nullptr;
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  // Switching from writing to reading needs a reposition in between, and the read has to start at
  // the first byte.
  std::rewind(stream);
  return stream;
}

std::string Chars(size_t count, char c) { return std::string(count, c); }

// count characters a to z over and over, so that a piece out of place shows.
std::string Letters(size_t count) {
  // Chunks of 1023 are no multiple of 26, so a lost, doubled or swapped chunk breaks the sequence,
  // which a run of one letter would hide.
  std::string letters(count, ' ');
  for (size_t i = 0; i < count; ++i) letters[i] = static_cast<char>('a' + i % 26);
  return letters;
}

// One stream's bytes and what repeated reads make of them; an empty list means that even the first
// call finds the end of input.
struct EntryCase {
  const char* what;
  std::string input;
  // The entries of successive calls; one more call must then read empty.
  std::vector<std::string> entries;
};

TEST(ReadEntryLine, LineByLineInChunks) {
  // A zero byte inside a plain literal would cut the text when it becomes a std::string, so it is
  // joined in as a string of its own.
  const std::string nul(1, '\0');
  // A chunk holds at most 1023 characters, the LF included, and many cases sit on that edge. With
  // a zero byte after 10 characters, the first chunk takes 10 + 1 + 1012 characters; the entry
  // ends at the zero byte, and the next call finds the remaining 1500 - 1012 = 488. A zero byte in
  // a chunk that also holds the LF loses the rest of the line instead. A CR as the 1023rd
  // character is dropped and ends the entry, so an LF behind it reads as an empty line.
  const EntryCase cases[] = {
      {"empty stream", "", {}},
      {"Enter alone", "\n", {""}},
      {"LF", "abc\nnext\n", {"abc", "next"}},
      {"CR LF", "abc\r\nnext\r\n", {"abc", "next"}},
      {"two CRs and LF keep one CR", "abc\r\r\n", {"abc\r"}},
      {"CR inside stays", "a\rb\n", {"a\rb"}},
      {"lone CR at the end", "abc\r", {"abc"}},
      {"LF CR: the CR starts the next line", "abc\n\r\n", {"abc", ""}},
      {"last line without a line end", "a\nb", {"a", "b"}},
      {"blanks kept as typed", "  &H378 \n   \n", {"  &H378 ", "   "}},
      {"1022 characters: one chunk", Chars(1022, 'x') + "\nnext\n", {Chars(1022, 'x'), "next"}},
      {"1023 characters: the LF comes in a second chunk", Chars(1023, 'x') + "\nnext\n",
       {Chars(1023, 'x'), "next"}},
      {"1024 characters", Chars(1024, 'x') + "\nnext\n", {Chars(1024, 'x'), "next"}},
      {"2046 characters: the LF alone in a third chunk", Chars(2046, 'x') + "\nnext\n",
       {Chars(2046, 'x'), "next"}},
      {"2500 characters: three chunks", Chars(2500, 'x') + "\nnext\n", {Chars(2500, 'x'), "next"}},
      {"1023 characters and end of input", Chars(1023, 'x'), {Chars(1023, 'x')}},
      {"long line, CR LF", Chars(1500, 'x') + "\r\n", {Chars(1500, 'x')}},
      {"zero byte inside ends the entry", "ab" + nul + "cd\nnext\n", {"ab", "next"}},
      {"zero byte first", nul + "abc\nnext\n", {"", "next"}},
      {"zero byte in a first chunk: the next call reads the rest of the line",
       Chars(10, 'a') + nul + Chars(1500, 'b') + "\nnext\n",
       {Chars(10, 'a'), Chars(488, 'b'), "next"}},
      {"zero byte in a second chunk", Chars(1023, 'a') + "bb" + nul + "cc\nnext\n",
       {Chars(1023, 'a') + "bb", "next"}},
      {"zero byte at the start of a second chunk", Chars(1023, 'a') + nul + "cc\nnext\n",
       {Chars(1023, 'a'), "next"}},
      {"CR on the 1023rd character ends the chunk and the entry",
       Chars(1022, 'a') + "\rbc\nnext\n", {Chars(1022, 'a'), "bc", "next"}},
      {"CR LF split after the 1022nd character", Chars(1022, 'a') + "\r\nnext\n",
       {Chars(1022, 'a'), "", "next"}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.what);
    FILE* stream = StreamOf(c.input);
    ASSERT_NE(stream, nullptr);
    // Old content shows that a call replaces the entry and does not append to it.
    ConsoleText entry = "left over";
    // All calls share one stream, so each starts where the previous one stopped; a call that took
    // too much or too little spoils the entries after it.
    for (const std::string& expected : c.entries) {
      ReadEntryLine(stream, &entry);
      EXPECT_EQ(entry, expected);
    }
    // End of input: the entry is empty, every time.
    for (int i = 0; i < 2; ++i) {
      // Filled again before each call, or the second pass could not tell an emptied entry from an
      // untouched one.
      entry = "left over";
      ReadEntryLine(stream, &entry);
      EXPECT_EQ(entry, "");
    }
    std::fclose(stream);
  }
}

TEST(ReadEntryLine, TenMegabyteLineKeptWhole) {
  // 10,485,760 characters, over ten thousand chunks, which must be joined in order and without
  // loss.
  const std::string line = Letters(10 * 1024 * 1024);
  FILE* stream = StreamOf(line + "\nnext\n");
  ASSERT_NE(stream, nullptr);
  ConsoleText entry;
  ReadEntryLine(stream, &entry);
  EXPECT_EQ(entry.size(), line.size());
  // Compared inside EXPECT_TRUE so that a failure does not print both ten-megabyte texts; the size
  // check above reports a wrong length.
  EXPECT_TRUE(entry == line);
  ReadEntryLine(stream, &entry);
  EXPECT_EQ(entry, "next");
  std::fclose(stream);
}

TEST(ReadEntryLine, LinePastTheLimitKeepsItsStart) {
  // Letters of a greater count begins with these same characters, so this one text is the expected
  // entry in all the cases.
  const std::string kept = Letters(kEntryLimit);
  const struct {
    const char* what;
    std::string input;
    // Whether a line follows the long one; if not, the second read meets the end of input and must
    // give an empty entry.
    bool nextLine;
  } cases[] = {
      {"exactly the limit", kept + "\nnext\n", true},
      {"one character more", Letters(kEntryLimit + 1) + "\nnext\n", true},
      {"3000 more and CR LF", Letters(kEntryLimit + 3000) + "\r\nnext\n", true},
      {"3000 more and end of input", Letters(kEntryLimit + 3000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FILE* stream = StreamOf(c.input);
    ASSERT_NE(stream, nullptr);
    ConsoleText entry;
    // One call has to consume the whole line, even the part beyond the limit that it does not
    // store.
    ReadEntryLine(stream, &entry);
    EXPECT_EQ(entry.size(), kEntryLimit);
    EXPECT_TRUE(entry == kept);
    // The rest of the long line is gone: the next entry is the next line.
    ReadEntryLine(stream, &entry);
    EXPECT_EQ(entry, c.nextLine ? "next" : "");
    std::fclose(stream);
  }
}

TEST(ReadPromptedLine, PromptAndQuestionMarkWithoutLineEnd) {
  const struct {
    const char* prompt;
    bool questionMark;
    // Prompt and question mark are separate writes, and an empty prompt causes none.
    std::vector<std::string> events;
  } cases[] = {
      {"I/O Address[200]: ", false, {"write I/O Address[200]: "}},
      {"Name", true, {"write Name", "write ? "}},
      {"", true, {"write ? "}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    // These tests have no fixture, so each case resets the fake itself; otherwise the events of
    // earlier cases would be compared too.
    ResetFake();
    FILE* stream = StreamOf("typed\n");
    ASSERT_NE(stream, nullptr);
    ConsoleText entry;
    EXPECT_EQ(ReadPromptedLineFrom(stream, c.prompt, &entry, c.questionMark, false), 0);
    EXPECT_EQ(entry, "typed");
    EXPECT_EQ(Fake().events, c.events);  // no line end, no cursor move
    std::fclose(stream);
  }
}

// For 170 characters at width 80 the column is 11 + 170 % 80 = 21. The row goes back by one only,
// even for an entry longer than a row, and also when the input ends without any Enter.
TEST(ReadPromptedLine, StayOnLineMovesBackBehindTheEntry) {
  const struct {
    std::string input;
    std::string event;
  } cases[] = {
      // The cursor stands in column 11 when the read starts and on row 9
      // after it, where Enter took it. It goes back to row 8, the entry's
      // length modulo the width after column 11.
      {"hello\n", "cursor 8 16"},
      {std::string(170, 'x') + "\n", "cursor 8 21"},
      {"\n", "cursor 8 11"},
      {"", "cursor 8 11"},
  };
  for (const auto& c : cases) {
    // The lengths 6, 171, 1 and 0 differ, so they are enough to name the case.
    SCOPED_TRACE(c.input.size());
    ResetFake();
    Fake().width = 80;
    Fake().row = 9;
    Fake().column = 11;
    FILE* stream = StreamOf(c.input);
    ASSERT_NE(stream, nullptr);
    ConsoleText entry;
    ReadPromptedLineFrom(stream, "", &entry, false, true);
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // recorded.
    ASSERT_FALSE(Fake().events.empty());
    EXPECT_EQ(Fake().events.back(), c.event);
    std::fclose(stream);
  }
}

}  // namespace
