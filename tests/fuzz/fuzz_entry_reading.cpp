// Arbitrary bytes as standard input, read entry after entry until the end.
// Each entry must be what a byte-by-byte model of the chunked reading gives:
// chunks of at most 1023 characters ending at a line feed, a chunk's length
// up to its first zero byte, the line end (LF, CR LF, lone CR) taken off the
// chunk's end only, and the line going on while a chunk still holds 1023
// characters. Once the input has ended, every further entry is empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "fuzz_check.h"
#include "line_entry.h"

namespace {

constexpr size_t kChunkCharacters = 1023;

// One chunk as fgets takes it from position *at, or false at end of input.
bool ModelChunk(const std::vector<char>& input, size_t* at, std::string* chunk) {
  if (*at >= input.size()) return false;
  chunk->clear();
  while (*at < input.size() && chunk->size() < kChunkCharacters) {
    char c = input[(*at)++];
    chunk->push_back(c);
    if (c == '\n') break;
  }
  return true;
}

// The entry that one call reads from position *at.
std::string ModelEntry(const std::vector<char>& input, size_t* at) {
  std::string entry;
  std::string chunk;
  while (ModelChunk(input, at, &chunk)) {
    size_t length = 0;
    while (length < chunk.size() && chunk[length] != '\0') ++length;
    if (length > 0 && chunk[length - 1] == '\n') {
      --length;
      if (length > 0 && chunk[length - 1] == '\r') --length;
    } else if (length > 0 && chunk[length - 1] == '\r') {
      --length;
    }
    entry.append(chunk, 0, length);
    if (length != kChunkCharacters) break;
  }
  return entry;
}

std::string Shown(const std::string& text) {
  std::string shown;
  for (unsigned char c : text.substr(0, 80)) {
    char code[8];
    std::snprintf(code, sizeof code, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
    shown += code;
  }
  if (text.size() > 80) shown += "...";
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> input(data, data + size);
  // A buffer even for an empty input.
  std::vector<char> backing(input);
  backing.push_back('\0');
  FILE* stream = OpenByteStream(backing.data(), size);
  FUZZ_CHECK(stream != nullptr, "no stream over the input of %zu bytes", size);

  size_t at = 0;
  ConsoleText entry = "former content";
  for (int call = 1;; ++call) {
    bool inputLeft = at < input.size();
    std::string expected = ModelEntry(input, &at);
    ReadEntryLine(stream, &entry);
    FUZZ_CHECK(entry == expected, "entry %d: got %zu bytes \"%s\", expected %zu bytes \"%s\"",
               call, entry.size(), Shown(entry).c_str(), expected.size(),
               Shown(expected).c_str());
    // One more call after the end: it must read as empty too.
    if (!inputLeft) break;
  }
  std::fclose(stream);
  return 0;
}
