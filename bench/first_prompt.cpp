// SPDX-License-Identifier: MIT
// Stands between porttime and the console when the guest's start is
// measured: copies what porttime writes (its standard output, piped in) to
// standard output, and as soon as the end of porttime's first prompt has
// come, prints
//   === first prompt at TSC N
// with N the processor's time stamp counter read just then. In a guest whose
// clock counts instructions the counter counts them too, from the machine's
// start: N is the count up to the first prompt, with the few thousand of
// this program's wake-up.
#include <unistd.h>
#include <x86intrin.h>

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// The end of porttime's first prompt, "I/O Address[200]: ".
const char kPromptEnd[] = "]: ";

bool WriteAll(const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t written = write(1, data, size);
    if (written <= 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

int main() {
  std::string seen;
  bool prompted = false;
  char buffer[4096];
  ssize_t got;
  while ((got = read(0, buffer, sizeof buffer)) > 0) {
    const uint64_t now = __rdtsc();
    if (!WriteAll(buffer, got)) return 1;
    if (prompted) continue;
    seen.append(buffer, got);
    if (seen.find(kPromptEnd) != std::string::npos) {
      prompted = true;
      std::printf("\n=== first prompt at TSC %" PRIu64 "\n", now);
      std::fflush(stdout);
    }
  }
  return prompted ? 0 : 1;
}
