// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sim.h"

namespace {

// Carriage return counts as blank, so a scenario with CRLF line ends reads the same; getline has
// already removed the newline.
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole number in decimal or (0x...) hexadecimal, nothing else behind it.
// long long: long has 32 bits on Windows, too few to see that a number lies
// beyond the 32-bit range.
bool ParseWhole(const std::string& text, long long min, long long max, long long* value) {
  // strtoll reads empty text as 0 and stops at its end, so without this test a line such as
  // "value.5 =" would set the port to 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a stale error would reject a good
  // number.
  errno = 0;
  // Base 0 takes the base from the prefix: 0x10 is 16, 010 is octal and gives 8.
  long long parsed = std::strtoll(text.c_str(), &end, 0);
  if (*end != '\0' || errno != 0 || parsed < min || parsed > max) return false;
  *value = parsed;
  return true;
}

// The whole content of the file at path. False when it cannot be opened or
// a read fails: a folder opens on POSIX systems, and only its read fails,
// while Windows refuses to open it at all.
bool ReadWholeFile(const char* path, std::string* text) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text->append(block, got);
  // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must be
  // asked before the file is closed.
  bool read = std::ferror(file) == 0;
  std::fclose(file);
  return read;
}

void Complain(int lineNumber, const std::string& line, const char* why) {
  std::fprintf(stderr, "dravik sim: scenario line %d ignored (%s): %s\n", lineNumber, why,
               line.c_str());
}

}  // namespace

// An unknown or incomplete escape stays as written, backslash included: \q and \x4 pass through
// unchanged, as does a lone backslash at the end. The result may hold zero bytes, so callers must
// go by its size.
std::string UnescapeText(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    char next = text[++i];
    if (next == '0') {
      bytes += '\0';
    } else if (next == 'n') {
      bytes += '\n';
    } else if (next == '\\') {
      bytes += '\\';
    } else if (next == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      // For \x41 this is 4 * 16 + 1 = 65, the letter A. The step of 2 passes the digits, and the
      // loop's own step passes the x.
      bytes += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      bytes += '\\';
      bytes += next;
    }
  }
  return bytes;
}

// A bad line is reported and skipped while the others still apply; when a key is repeated, the
// last good line wins.
void ParseScenario(const std::string& text, SimScenario* scenario) {
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    size_t equals = trimmed.find('=');
    if (equals == std::string::npos) {
      Complain(lineNumber, line, "no '='");
      continue;
    }
    std::string key = Trim(trimmed.substr(0, equals));
    // Trimming comes before unescaping, so an error text that begins or ends with a blank must
    // write it as \x20. Only the first '=' splits the line; later ones belong to the value.
    std::string value = Trim(trimmed.substr(equals + 1));
    long long number = 0;
    if (key == "direct_access") {
      if (!ParseWhole(value, INT32_MIN, INT32_MAX, &number)) {
        Complain(lineNumber, line, "direct_access is a 32-bit integer");
        continue;
      }
      scenario->directAccess = static_cast<int32_t>(number);
    } else if (key.rfind("error_result.", 0) == 0) {
      long long call = 0;
      // Both numbers are checked before either array is touched, so a bad line leaves an earlier
      // setting intact. 13 is the length of "error_result.".
      if (!ParseWhole(key.substr(13), 1, SimScenario::kMaxErrorCalls, &call) ||
          !ParseWhole(value, INT32_MIN, INT32_MAX, &number)) {
        Complain(lineNumber, line, "error_result.N = 32-bit integer, N counted from 1");
        continue;
      }
      // The flag tells an explicit result of 0 from no line at all; FetchErrorText lets a flagged
      // result replace the one the text gave.
      scenario->errorResultSet[call] = true;
      scenario->errorResult[call] = static_cast<int32_t>(number);
    } else if (key.rfind("error.", 0) == 0) {
      if (!ParseWhole(key.substr(6), 1, SimScenario::kMaxErrorCalls, &number)) {
        Complain(lineNumber, line, "error.N counts calls from 1");
        continue;
      }
      // An empty text still counts as an error: after "error.2 =" the second FetchErrorText call
      // gives an empty string and returns 1.
      scenario->errorSet[number] = true;
      scenario->errorText[number] = UnescapeText(value);
    } else if (key.rfind("value.", 0) == 0) {
      long long port = 0;
      if (!ParseWhole(key.substr(6), 0, 65535, &port) || !ParseWhole(value, 0, 255, &number)) {
        Complain(lineNumber, line, "value.PORT = BYTE");
        continue;
      }
      scenario->portValue[port] = static_cast<uint8_t>(number);
    } else {
      Complain(lineNumber, line, "unknown key");
    }
  }
}

// The first call loads the scenario and opens the log, which is why each operation calls this
// before LogCall, even those that ignore the result: LogCall drops whatever comes before the log
// is open. The object is never freed, so references to it last until the process ends.
SimScenario& Scenario() {
  static SimScenario* scenario = nullptr;
  if (scenario != nullptr) return *scenario;
  scenario = new SimScenario;
  // A port that no line names reads 0xFF through IN. This must precede parsing, or it would wipe
  // the values just read.
  std::memset(scenario->portValue, 255, sizeof scenario->portValue);
  if (const char* path = std::getenv("DRAVIK_SIM"); path != nullptr && *path != '\0') {
    std::string text;
    if (ReadWholeFile(path, &text)) {
      ParseScenario(text, scenario);
    } else {
      std::fprintf(stderr, "dravik sim: cannot read scenario %s\n", path);
    }
  }
  // The log opens even when the scenario could not be read, and opening it empties what an earlier
  // run left there.
  if (const char* path = std::getenv("DRAVIK_SIM_LOG"); path != nullptr && *path != '\0') {
    OpenCallLog(path);
  }
  return *scenario;
}
