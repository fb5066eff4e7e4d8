// SPDX-License-Identifier: MIT
// Standard input's text-mode rules as the stream applies them, whatever the
// reads deliver. The input is a run of pieces, each a length byte and that
// many bytes (a length byte from 0xF0 on stands for (byte - 0xEF) * 512
// bytes, longer than one read's block; 0 for a pause with the pipe empty).
// The pieces go through a pipe one at a time, so each read of the stream
// ends where the fuzzer chose, and the reader often finds the pipe empty;
// their bytes also go through a file in one. Either way the stream must
// deliver exactly the model's text:
//   - the input ends at its first Ctrl-Z (0x1A), if any;
//   - before that, each carriage return directly followed by a line feed
//     is dropped; every other byte, a lone carriage return too, stays.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "text_input.h"

namespace {

std::string Model(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\x1A'));
  std::string delivered;
  size_t from = 0;
  for (size_t pair; (pair = text.find("\r\n", from)) != std::string::npos; from = pair + 1) {
    delivered.append(text, from, pair - from);
  }
  return delivered + text.substr(from);
}

std::vector<std::string> Pieces(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < size;) {
    unsigned code = data[at++];
    size_t length = code < 0xF0 ? code : (code - 0xEF) * size_t{512};
    if (length > size - at) length = size - at;
    pieces.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  return pieces;
}

// Everything the stream delivers, in reads of an odd size, until its end.
std::string ReadToEnd(FILE* stream) {
  std::string text;
  char block[777];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, stream)) > 0) text.append(block, got);
  return text;
}

void Check(const char* through, TextInput* input, FILE* stream, const std::string& expected) {
  FUZZ_CHECK(input != nullptr, "no %s to read through", through);
  std::string got = ReadToEnd(stream);
  bool failed = std::ferror(stream) != 0;
  CloseTextInput(input, stream);
  FUZZ_CHECK(!failed, "a read through the %s failed", through);
  FUZZ_CHECK(got == expected, "through the %s: got %zu bytes \"%s\", expected %zu bytes \"%s\"",
             through, got.size(), ShownBytes(got).c_str(), expected.size(), ShownBytes(expected).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces = Pieces(data, size);
  std::string bytes;
  for (const std::string& piece : pieces) bytes += piece;
  std::string expected = Model(bytes);

  FILE* stream = nullptr;
  TextInput* input = OpenTextPipe(pieces, &stream);
  Check("pipe", input, stream, expected);
  input = OpenTextFile(bytes, &stream);
  Check("file", input, stream, expected);
  return 0;
}
