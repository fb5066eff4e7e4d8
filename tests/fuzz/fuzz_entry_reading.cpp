// SPDX-License-Identifier: MIT
// Arbitrary bytes as standard input, read entry after entry until the end.
// Each entry must be what the rules of the chunked reading give, stated on
// whole strings rather than byte by byte:
//   - a chunk is what fgets takes: up to and with the first line feed, and
//     never more than 1023 characters;
//   - what counts of a chunk ends before its first zero byte;
//   - of the endings CR LF, LF and CR, the longest that the counted text
//     ends with comes off, and only that one;
//   - an entry is its chunks joined, and goes on to the next chunk only
//     while a chunk leaves all 1023 characters after that.
// Once the input has ended, every further entry is empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "fuzz_check.h"
#include "line_entry.h"

namespace {

constexpr size_t kChunkCharacters = 1023;
constexpr std::string_view kLineEnds[] = {"\r\n", "\n", "\r"};  // longest first

// The entry that one call reads from the unread input, which it shortens.
std::string ModelEntry(std::string_view* unread) {
  std::string entry;
  while (!unread->empty()) {
    std::string_view window = unread->substr(0, kChunkCharacters);
    size_t lineFeed = window.find('\n');
    std::string_view chunk = window.substr(0, lineFeed == window.npos ? window.size() : lineFeed + 1);
    unread->remove_prefix(chunk.size());
    std::string_view counted = chunk.substr(0, chunk.find('\0'));
    auto end = std::find_if(std::begin(kLineEnds), std::end(kLineEnds),
                            [&](std::string_view e) { return counted.ends_with(e); });
    if (end != std::end(kLineEnds)) counted.remove_suffix(end->size());
    entry += counted;
    if (counted.size() < kChunkCharacters) break;
  }
  return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A buffer even for an empty input.
  std::vector<char> backing(data, data + size);
  backing.push_back('\0');
  FILE* stream = OpenByteStream(backing.data(), size);
  FUZZ_CHECK(stream != nullptr, "no stream over the input of %zu bytes", size);

  std::string_view unread(reinterpret_cast<const char*>(data), size);
  ConsoleText entry = "former content";
  for (int call = 1;; ++call) {
    bool inputLeft = !unread.empty();
    std::string expected = ModelEntry(&unread);
    ReadEntryLine(stream, &entry);
    FUZZ_CHECK(entry == expected, "entry %d: got %zu bytes \"%s\", expected %zu bytes \"%s\"",
               call, entry.size(), ShownBytes(entry).c_str(), expected.size(),
               ShownBytes(expected).c_str());
    // One more call after the end: it must read as empty too.
    if (!inputLeft) break;
  }
  std::fclose(stream);
  return 0;
}
