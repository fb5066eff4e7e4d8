#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "sim.h"

namespace {

struct Entry {
  SimCall call;
  int32_t a;
  int32_t b;
};

FILE* logFile = nullptr;
Entry pending{};
uint64_t pendingRepeats = 0;  // 0: nothing pending

void WriteEntry(const Entry& entry, uint64_t repeats) {
  switch (entry.call) {
    case SimCall::PlatformSupportsDirectAccess:
      std::fprintf(logFile, "PlatformSupportsDirectAccess -> %" PRId32, entry.a);
      break;
    case SimCall::SelectAccessMode:
      std::fprintf(logFile, "SelectAccessMode %" PRId32, entry.a);
      break;
    case SimCall::AllowPortRange:
      std::fprintf(logFile, "AllowPortRange %" PRId32 " %" PRId32, entry.a, entry.b);
      break;
    case SimCall::FetchErrorText:
      std::fprintf(logFile, "FetchErrorText -> %" PRId32, entry.a);
      break;
    case SimCall::ReadPortValue:
      std::fprintf(logFile, "ReadPortValue %" PRId32 " -> %" PRId32, entry.a, entry.b);
      break;
    case SimCall::RevokePortRange:
      std::fprintf(logFile, "RevokePortRange %" PRId32 " %" PRId32, entry.a, entry.b);
      break;
    case SimCall::In:
      std::fprintf(logFile, "in %" PRId32, entry.a);
      break;
    case SimCall::InFault:
      std::fprintf(logFile, "in %" PRId32 " fault", entry.a);
      break;
  }
  if (repeats > 1) std::fprintf(logFile, " x%" PRIu64, repeats);
  std::fputc('\n', logFile);
  std::fflush(logFile);
}

}  // namespace

void OpenCallLog(const char* path) {
  logFile = std::fopen(path, "wb");
  if (logFile == nullptr) {
    std::fprintf(stderr, "dravik sim: cannot write call log %s\n", path);
    return;
  }
  std::atexit(FlushCallLog);
}

void LogCall(SimCall call, int32_t a, int32_t b) {
  if (logFile == nullptr) return;
  if (pendingRepeats > 0 && pending.call == call && pending.a == a && pending.b == b) {
    ++pendingRepeats;
    return;
  }
  FlushCallLog();
  pending = Entry{call, a, b};
  pendingRepeats = 1;
}

void FlushCallLog() {
  if (logFile == nullptr || pendingRepeats == 0) return;
  WriteEntry(pending, pendingRepeats);
  pendingRepeats = 0;
}
