// SPDX-License-Identifier: MIT
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim.h"

namespace {

struct Entry {
  SimCall call;
  int32_t a;
  int32_t b;
};

// The log is open only while a line is written to it, so that nothing holds
// it open when the process ends: a test may remove it, and the folder it is
// in, while the library is still loaded (Windows removes no open file).
std::string logPath;  // empty: no log
Entry pending{};
uint64_t pendingRepeats = 0;  // 0: nothing pending

bool complained = false;  // the log's failure has been reported

// Says once on standard error that the log cannot be written: whoever reads
// the log would otherwise find it short, or missing, with no reason given.
void ComplainOnce(const char* path) {
  if (complained) return;
  complained = true;
  std::fprintf(stderr, "dravik sim: cannot write call log %s\n", path);
}

void AppendLine(const std::string& line) {
  FILE* file = std::fopen(logPath.c_str(), "ab");
  bool written = file != nullptr;
  if (written) {
    written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    written = std::fclose(file) == 0 && written;
  }
  if (!written) ComplainOnce(logPath.c_str());
}

void WriteEntry(const Entry& entry, uint64_t repeats) {
  char line[96];
  const char* format = "";
  switch (entry.call) {
    case SimCall::PlatformSupportsDirectAccess:
      format = "PlatformSupportsDirectAccess -> %" PRId32;
      break;
    case SimCall::SelectAccessMode:
      format = "SelectAccessMode %" PRId32;
      break;
    case SimCall::AllowPortRange:
      format = "AllowPortRange %" PRId32 " %" PRId32;
      break;
    case SimCall::FetchErrorText:
      format = "FetchErrorText -> %" PRId32;
      break;
    case SimCall::ReadPortValue:
      format = "ReadPortValue %" PRId32 " -> %" PRId32;
      break;
    case SimCall::RevokePortRange:
      format = "RevokePortRange %" PRId32 " %" PRId32;
      break;
    case SimCall::In:
      format = "in %" PRId32;
      break;
    case SimCall::InFault:
      format = "in %" PRId32 " fault";
      break;
  }
  // Every format takes the two numbers; those with one ignore the second.
  std::snprintf(line, sizeof line, format, entry.a, entry.b);
  std::string text = line;
  if (repeats > 1) text += " x" + std::to_string(repeats);
  AppendLine(text + "\n");
}

}  // namespace

void OpenCallLog(const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr || std::fclose(file) != 0) {
    ComplainOnce(path);
    return;
  }
  logPath = path;
  std::atexit(FlushCallLog);
}

void LogCall(SimCall call, int32_t a, int32_t b) {
  if (logPath.empty()) return;
  if (pendingRepeats > 0 && pending.call == call && pending.a == a && pending.b == b) {
    ++pendingRepeats;
    return;
  }
  FlushCallLog();
  pending = Entry{call, a, b};
  pendingRepeats = 1;
}

void FlushCallLog() {
  if (logPath.empty() || pendingRepeats == 0) return;
  WriteEntry(pending, pendingRepeats);
  pendingRepeats = 0;
}

void LogNote(const std::string& text) {
  if (logPath.empty()) return;
  FlushCallLog();
  AppendLine(text + "\n");
}
