// SPDX-License-Identifier: MIT
// The bare loops that porttime's timed runs are measured against, each timed
// with the same monotonic clock as porttime's runs:
//   bare_loops in PORT COUNT          COUNT IN instructions (after ioperm)
//   bare_loops pread PORT COUNT       COUNT preads of /dev/port through libc
//   bare_loops int80 PORT COUNT       COUNT pread system calls of /dev/port
//                                     through int $0x80 (i386 only)
//   bare_loops vdso PORT COUNT        the same through the vDSO's entry
//                                     (i386 only)
//   bare_loops spawn COUNT PROGRAM... COUNT runs of PROGRAM, one after another
// Prints the elapsed nanoseconds of the loop. Runs as root in the guest.
// The loops are written here, apart from our library's code, so that they
// stay the same whatever the library does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/io.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

extern char** environ;

namespace {

int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The nanoseconds that reads runs of read() take, one after another.
template <typename Read>
int64_t TimeLoop(int32_t reads, Read read) {
  const int64_t start = Now();
  for (int32_t done = 0; done < reads; ++done) read();
  return Now() - start;
}

int Fail(const char* what) {
  std::fprintf(stderr, "bare_loops: %s: %s\n", what, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: bare_loops in|pread|int80|vdso PORT COUNT, or spawn COUNT PROGRAM...\n");
    return 2;
  }
  const std::string_view loop = argv[1];
  int64_t elapsed = 0;
  if (loop == "in" || loop == "pread" || loop == "int80" || loop == "vdso") {
    const uint16_t port = static_cast<uint16_t>(std::strtol(argv[2], nullptr, 0));
    const int32_t reads = static_cast<int32_t>(std::strtol(argv[3], nullptr, 0));
    if (loop == "in") {
      if (ioperm(port, 1, 1) != 0) return Fail("ioperm");
      elapsed = TimeLoop(reads, [port] {
        uint8_t value;
        asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
      });
    } else {
      int device = open("/dev/port", O_RDONLY | O_CLOEXEC);
      uint8_t value;
      if (device < 0 || pread(device, &value, 1, port) != 1) return Fail("/dev/port");
      if (loop == "pread") {
        elapsed = TimeLoop(reads, [&] { pread(device, &value, 1, port); });
#if defined(__i386__)
      } else if (loop == "int80") {
        // The number and the arguments in registers, the offset's high
        // half (edi) 0; both entries take them so and keep all but eax.
        elapsed = TimeLoop(reads, [&] {
          long got;
          asm volatile("int $0x80"
                       : "=a"(got)
                       : "0"(long{SYS_pread64}), "b"(device), "c"(&value), "d"(1L),
                         "S"(long{port}), "D"(0L)
                       : "memory");
        });
      } else {
        // The entry's address from a stack slot: the six registers hold
        // the number and the arguments.
        void* volatile entry = reinterpret_cast<void*>(getauxval(AT_SYSINFO));
        elapsed = TimeLoop(reads, [&] {
          long got;
          asm volatile("call *%[entry]"
                       : "=a"(got)
                       : "0"(long{SYS_pread64}), "b"(device), "c"(&value), "d"(1L),
                         "S"(long{port}), "D"(0L), [entry] "m"(entry)
                       : "memory", "cc");
        });
#else
      } else {
        std::fprintf(stderr, "bare_loops: %s is a loop of the i386 build only\n", argv[1]);
        return 2;
#endif
      }
    }
  } else if (loop == "spawn") {
    const long runs = std::strtol(argv[2], nullptr, 0);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const int64_t start = Now();
    for (long run = 0; run < runs; ++run) {
      pid_t child;
      int status;
      if ((errno = posix_spawn(&child, argv[3], &quiet, nullptr, argv + 3, environ)) != 0 ||
          waitpid(child, &status, 0) != child) {
        return Fail(argv[3]);
      }
      if (status != 0) {
        std::fprintf(stderr, "bare_loops: %s ended with status %d\n", argv[3], status);
        return 1;
      }
    }
    elapsed = Now() - start;
  } else {
    std::fprintf(stderr, "bare_loops: no loop %s\n", argv[1]);
    return 2;
  }
  std::printf("%lld\n", static_cast<long long>(elapsed));
  return 0;
}
