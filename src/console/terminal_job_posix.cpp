// SPDX-License-Identifier: MIT
// Reads /proc with open, getdents64 and read alone: opendir and stdio may
// allocate, which a signal handler must not.
#include "terminal_job_posix.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

struct ProcessStat {
  char state;
  pid_t parent;
  pid_t group;
  unsigned long flags;
};

// The kernel's flag of a process that has begun to exit: it has closed its
// descriptors (a pipe's writer, say) before it becomes a zombie.
constexpr unsigned long kExiting = 0x4;

// "/proc/<pid>/stat" into path, which holds 32 bytes.
void StatPath(pid_t pid, char* path) {
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  } while (pid > 0);
  const char head[] = "/proc/";
  char* at = path;
  for (const char* c = head; *c; ++c) *at++ = *c;
  while (count > 0) *at++ = digits[--count];
  const char tail[] = "/stat";
  for (const char* c = tail; *c; ++c) *at++ = *c;
  *at = '\0';
}

long ParseNumber(const char** text) {
  const char* at = *text;
  bool negative = *at == '-';
  if (negative) ++at;
  long value = 0;
  while (*at >= '0' && *at <= '9') value = value * 10 + (*at++ - '0');
  *text = at;
  return negative ? -value : value;
}

// The state, parent, process group and flags from /proc/<pid>/stat: the
// fields after the name, which is in parentheses and may hold any byte, ")"
// and " " too, so the name ends at the last ")".
bool ReadStat(pid_t pid, ProcessStat* stat) {
  char path[32];
  StatPath(pid, path);
  int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char text[512];
  ssize_t size = read(file, text, sizeof text - 1);
  close(file);
  if (size <= 0) return false;
  text[size] = '\0';
  const char* nameEnd = nullptr;
  for (const char* at = text; *at; ++at) {
    if (*at == ')') nameEnd = at;
  }
  if (nameEnd == nullptr || nameEnd[1] != ' ' || nameEnd[2] == '\0') return false;
  const char* at = nameEnd + 2;
  stat->state = *at++;
  if (*at++ != ' ') return false;
  stat->parent = static_cast<pid_t>(ParseNumber(&at));
  if (*at++ != ' ') return false;
  stat->group = static_cast<pid_t>(ParseNumber(&at));
  // Then the session, the terminal, its foreground group, and the flags.
  for (int field = 0; field < 3; ++field) {
    if (*at++ != ' ') return false;
    ParseNumber(&at);
  }
  if (*at++ != ' ') return false;
  stat->flags = static_cast<unsigned long>(ParseNumber(&at));
  return true;
}

// The processes porttime runs under, nearest first, as far as they are
// in its group; count of them.
constexpr int kMostAncestors = 64;

int Ancestors(pid_t group, pid_t* ancestors) {
  int count = 0;
  pid_t pid = getppid();
  ProcessStat stat{};
  while (count < kMostAncestors && pid > 1 && ReadStat(pid, &stat) && stat.group == group) {
    ancestors[count++] = pid;
    pid = stat.parent;
  }
  return count;
}

struct LinuxDirent64 {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

pid_t ParsePid(const char* name) {
  long value = 0;
  for (const char* at = name; *at; ++at) {
    if (*at < '0' || *at > '9') return 0;
    value = value * 10 + (*at - '0');
  }
  return static_cast<pid_t>(value);
}

}  // namespace

bool AloneInProcessGroup() {
  pid_t self = getpid();
  pid_t group = getpgrp();
  pid_t ancestors[kMostAncestors];
  int ancestorCount = Ancestors(group, ancestors);
  int processes = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (processes < 0) return true;
  bool alone = true;
  alignas(8) char entries[4096];
  long size;
  while (alone && (size = syscall(SYS_getdents64, processes, entries, sizeof entries)) > 0) {
    for (long at = 0; at < size && alone;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(entries + at);
      at += entry->length;
      pid_t pid = ParsePid(entry->name);
      ProcessStat stat{};
      if (pid <= 0 || pid == self || !ReadStat(pid, &stat) || stat.group != group) continue;
      // A process that has ended, or is ending, holds no terminal.
      if (stat.state == 'Z' || stat.state == 'X' || stat.state == 'x' || (stat.flags & kExiting)) {
        continue;
      }
      bool ancestor = false;
      for (int i = 0; i < ancestorCount; ++i) ancestor = ancestor || ancestors[i] == pid;
      alone = ancestor;
    }
  }
  close(processes);
  return alone;
}
