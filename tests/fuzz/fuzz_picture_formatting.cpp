// SPDX-License-Identifier: MIT
// An arbitrary template, then several items in a row, each with its own
// value, flags and channel: numeric items, string items, bare literal runs
// and fresh BeginPicture calls. What every call writes must stay within the
// working buffers (no text write above 2048 bytes, at most three texts and
// one line end per item), hold only bytes that can come from the template or
// a rendered number (a literal run no unescaped picture character), end the
// line exactly when flag bits 31 and 0 are both set, and reach nobody but the
// console. Afterwards the formatter must still work: a release leaves no
// template behind, and a new one formats as it should.
//
// Input: byte 0 gives the number of items (1 to 8), then 13 bytes per item
// (kind, 8 bytes of value, 4 bytes of flags), the rest is the template.
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fake_terminal.h"
#include "fuzz_check.h"
#include "picture.h"

namespace {

constexpr size_t kWorkingBuffer = 2048;
constexpr size_t kItemBytes = 13;

// What the bytes of one item ask for. kind: bits 0-2 the call (modulo 5),
// bit 3 the value's 8 bytes as a raw double instead of a decimal number,
// bit 4 a channel other than the console, bits 5-7 the decimal places of
// that decimal number.
enum class Call { Numeric, NumericAgain, String, LiteralRun, Begin };
struct Item {
  Call call;
  double value;
  uint32_t flags;
  int32_t channel;
  size_t stringLength;
};

Item DecodeItem(const uint8_t* bytes) {
  uint8_t kind = bytes[0];
  uint64_t bits = 0;
  std::memcpy(&bits, bytes + 1, sizeof bits);
  uint32_t flags = 0;
  std::memcpy(&flags, bytes + 9, sizeof flags);

  Item item{};
  item.call = static_cast<Call>((kind & 7) % 5);
  if (kind & 0x08) {
    std::memcpy(&item.value, &bits, sizeof item.value);
  } else {
    int64_t whole = static_cast<int64_t>(bits % 4000000001u) - 2000000000;
    item.value = static_cast<double>(whole) / std::pow(10.0, (kind >> 5) & 7);
  }
  item.flags = flags;
  item.channel = (kind & 0x10) ? static_cast<int32_t>(flags | 1) : kConsoleChannel;
  item.stringLength = bits % 64;
  return item;
}

// The bytes a call may write: the template's bytes and what a rendered
// number is made of, "inf" and "nan" included.
std::bitset<256> AllowedBytes(std::string_view templateText) {
  std::bitset<256> allowed;
  for (unsigned char c : templateText) allowed.set(c);
  for (unsigned char c : std::string_view(" 0123456789.-+$*,eEinfaINFA\n")) allowed.set(c);
  return allowed;
}

// The texts written to the terminal since the event with that index.
std::vector<std::string> WritesSince(size_t firstEvent) {
  std::vector<std::string> writes;
  const std::vector<std::string>& events = Fake().events;
  for (size_t i = firstEvent; i < events.size(); ++i) {
    if (events[i].rfind("write ", 0) == 0) writes.push_back(events[i].substr(6));
  }
  return writes;
}

// BeginPicture from a text that is gone right after the call: a formatter
// that kept the caller's bytes instead of its own copy reads freed memory.
void BeginFromPassingText(std::string_view templateText) {
  std::string passing(templateText);
  BeginPicture(passing);
}

void CheckItemWrites(const Item& item, const std::vector<std::string>& writes,
                     std::string_view templateText,
                     const std::bitset<256>& allowed) {
  const char* what = item.call == Call::LiteralRun ? "literal run" : "item";
  if (item.channel != kConsoleChannel) {
    FUZZ_CHECK(writes.empty(), "%s for channel %d wrote %zu times", what, item.channel,
               writes.size());
    return;
  }
  size_t allowedWrites = item.call == Call::LiteralRun ? 1 : item.call == Call::Begin ? 0 : 4;
  FUZZ_CHECK(writes.size() <= allowedWrites, "%s made %zu writes, at most %zu", what,
             writes.size(), allowedWrites);
  for (const std::string& text : writes) {
    FUZZ_CHECK(!text.empty(), "%s made an empty write", what);
    FUZZ_CHECK(text.size() <= kWorkingBuffer, "%s wrote %zu bytes at once", what, text.size());
    for (unsigned char c : text) {
      FUZZ_CHECK(allowed.test(c), "%s wrote byte 0x%02x, found neither in the template nor in "
                 "a number", what, c);
    }
  }
  // A literal run stops at a picture character; only "_" can make one
  // literal.
  if (item.call == Call::LiteralRun && templateText.find('_') == std::string_view::npos) {
    for (const std::string& text : writes) {
      FUZZ_CHECK(text.find_first_of(std::string_view("!#$&*+,.\\")) == std::string::npos,
                 "a literal run wrote a picture character: \"%s\"", text.c_str());
    }
  }
  // A template with a line feed of its own makes line ends ambiguous.
  if (templateText.find('\n') != std::string_view::npos) return;
  bool lineEnd = (item.flags & kPictureLastItem) && (item.flags & kPictureEndLine) &&
                 (item.call == Call::Numeric || item.call == Call::NumericAgain ||
                  item.call == Call::String);
  size_t lineEnds = 0;
  for (const std::string& text : writes) lineEnds += text.find('\n') != std::string::npos;
  FUZZ_CHECK(lineEnds == (lineEnd ? 1u : 0u), "flags 0x%08x, %zu line ends", item.flags,
             lineEnds);
  if (lineEnd) FUZZ_CHECK(writes.back() == "\n", "the line end is not the last write");
}

void Perform(const Item& item, std::string_view templateText) {
  switch (item.call) {
    case Call::Numeric:
    case Call::NumericAgain:
      FormatWithPicture(item.channel, item.value, item.flags);
      break;
    case Call::String:
      FormatStringWithPicture(item.channel,
                              templateText.substr(0, std::min(item.stringLength,
                                                               templateText.size())),
                              item.flags);
      break;
    case Call::LiteralRun:
      PrintLiteralRun(item.channel);
      break;
    case Call::Begin:
      BeginFromPassingText(templateText);
      break;
  }
}

// What one numeric item writes to the console.
std::string OutputOf(double value, uint32_t flags) {
  size_t before = Fake().events.size();
  FormatWithPicture(kConsoleChannel, value, flags);
  std::string output;
  for (const std::string& text : WritesSince(before)) output += text;
  return output;
}

void CheckStillWorks() {
  constexpr uint32_t kEndOfLine = kPictureLastItem | kPictureEndLine;
  OutputOf(0.0, kPictureLastItem);  // releases whatever template is current
  std::string bare = OutputOf(2.7, kEndOfLine);
  FUZZ_CHECK(bare == "2\n", "with no template 2.7 gave \"%s\", expected \"2\\n\"", bare.c_str());
  BeginPicture("<##.#>");
  std::string shaped = OutputOf(1.25, kEndOfLine);
  FUZZ_CHECK(shaped == "< 1.2>\n", "\"<##.#>\" with 1.25 gave \"%s\"", shaped.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t items = 1 + data[0] % 8;
  size_t header = std::min(size, 1 + items * kItemBytes);
  std::vector<uint8_t> itemBytes(data + 1, data + header);
  itemBytes.resize(items * kItemBytes, 0);
  std::string_view templateText(reinterpret_cast<const char*>(data + header), size - header);
  std::bitset<256> allowed = AllowedBytes(templateText);

  ResetFake();
  Fake().isConsole = false;
  BeginFromPassingText(templateText);
  for (size_t i = 0; i < items; ++i) {
    Item item = DecodeItem(&itemBytes[i * kItemBytes]);
    size_t before = Fake().events.size();
    Perform(item, templateText);
    CheckItemWrites(item, WritesSince(before), templateText, allowed);
  }
  CheckStillWorks();
  return 0;
}
