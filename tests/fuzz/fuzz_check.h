// SPDX-License-Identifier: MIT
// What the fuzz targets do when an output breaks a rule: say which rule and
// abort, which libFuzzer reports as a finding and keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition, ...)                                          \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, \
                   #condition);                                             \
      std::fprintf(stderr, __VA_ARGS__);                                    \
      std::fprintf(stderr, "\n");                                           \
      std::abort();                                                         \
    }                                                                       \
  } while (false)

// The first 80 bytes of text for a report: printable ones as they are, the
// others as \xHH.
inline std::string ShownBytes(const std::string& text) {
  std::string shown;
  for (unsigned char c : text.substr(0, 80)) {
    char code[8];
    std::snprintf(code, sizeof code, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
    shown += code;
  }
  if (text.size() > 80) shown += "...";
  return shown;
}
