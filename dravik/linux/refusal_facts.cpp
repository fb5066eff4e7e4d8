// SPDX-License-Identifier: MIT
// The facts of the live process that tell why a port call was refused: its
// effective user, groups and capabilities, kernel lockdown, its seccomp
// mode, and the port device's owner and mode.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "refusal_facts.h"

namespace {

constexpr char kLockdownFile[] = "/sys/kernel/security/lockdown";
constexpr char kSecurityFs[] = "/sys/kernel/security";
constexpr long kSecurityFsMagic = 0x73636673;

// The whole of a file, in reads that an interrupting signal does not cut
// short; false when it cannot be read or is empty.
bool ReadWholeFile(const char* path, std::string& text) {
  text.clear();
  int file;
  do {
    file = open(path, O_RDONLY | O_CLOEXEC);
  } while (file < 0 && errno == EINTR);
  if (file < 0) return false;
  // The kernel's files tell their size only by ending: read until a read
  // gives nothing, with room that grows as they fill it.
  size_t length = 0;
  ssize_t got;
  for (;;) {
    if (length == text.size()) text.resize(std::max<size_t>(4096, 2 * text.size()));
    got = read(file, &text[length], text.size() - length);
    if (got > 0) {
      length += static_cast<size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(file);
  text.resize(length);
  return got == 0 && length > 0;
}

Lockdown SeeLockdown() {
  std::string lockdownFile, cmdline;
  bool lockdownRead = ReadWholeFile(kLockdownFile, lockdownFile);
  struct statfs fs;
  bool securityFsMounted = statfs(kSecurityFs, &fs) == 0 && fs.f_type == kSecurityFsMagic;
  // The command line counts only where neither of those shows the lockdown.
  bool cmdlineRead =
      !lockdownRead && !securityFsMounted && ReadWholeFile("/proc/cmdline", cmdline);
  return LockdownFrom(lockdownRead ? lockdownFile.c_str() : nullptr, securityFsMounted,
                      cmdlineRead ? cmdline.c_str() : nullptr);
}

uint64_t EffectiveCapabilities() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return 0;
  return uint64_t{data[0].effective} | uint64_t{data[1].effective} << 32;
}

// The process's supplementary groups, however many it has; empty when the
// kernel does not tell.
std::vector<gid_t> SupplementaryGroups() {
  std::vector<gid_t> groups;
  for (;;) {
    int count = getgroups(0, nullptr);
    if (count < 0) return {};
    groups.resize(static_cast<size_t>(count));
    // With room for 0 the call counts again rather than filling; a larger
    // count then, or EINVAL, means the list grew between the two calls.
    int filled = getgroups(count, groups.data());
    if (filled >= 0 && filled <= count) {
      groups.resize(static_cast<size_t>(filled));
      return groups;
    }
    if (filled < 0 && errno != EINVAL) return {};
  }
}

// Whether group is the process's effective group egid or one of its
// supplementary groups.
bool InGroups(uint32_t group, uint32_t egid, const std::vector<gid_t>& groups) {
  return egid == group || std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The name in a user's or group's database entry, with as much room for the
// entry as it takes; empty when there is no entry.
template <typename Entry, typename Lookup>
std::string EntryName(Lookup lookup, uint32_t id, char* Entry::*name) {
  std::vector<char> room(1024);
  Entry entry;
  Entry* result = nullptr;
  int error;
  while ((error = lookup(id, &entry, room.data(), room.size(), &result)) == ERANGE ||
         error == EINTR) {
    if (error == ERANGE) room.resize(room.size() * 2);
  }
  return error == 0 && result ? result->*name : "";
}

// A user's or group's name when it fits, else its number.
void OwnerName(char* name, uint32_t id, bool isGroup) {
  std::string entryName = isGroup ? EntryName(getgrgid_r, id, &group::gr_name)
                                  : EntryName(getpwuid_r, id, &passwd::pw_name);
  if (!entryName.empty() && entryName.size() < kOwnerNameSize) {
    std::strcpy(name, entryName.c_str());
  } else {
    std::snprintf(name, kOwnerNameSize, "%u", unsigned{id});
  }
}

// The lockdown mode of the given name, length characters at mode.
Lockdown LockdownNamed(const char* mode, size_t length) {
  auto is = [&](const char* name) {
    return length == std::strlen(name) && std::strncmp(mode, name, length) == 0;
  };
  if (is("none")) return Lockdown::kNone;
  if (is("integrity")) return Lockdown::kIntegrity;
  if (is("confidentiality")) return Lockdown::kConfidentiality;
  return Lockdown::kUnseen;
}

}  // namespace

Lockdown ParseLockdown(const char* text) {
  const char* open = std::strchr(text, '[');
  if (!open) return Lockdown::kUnseen;
  const char* close = std::strchr(open, ']');
  if (!close) return Lockdown::kUnseen;
  return LockdownNamed(open + 1, static_cast<size_t>(close - open - 1));
}

Lockdown ParseLockdownParameter(const char* cmdline) {
  // Each lockdown= word can only raise the level (confidentiality above
  // integrity), so the strongest one holds; a word such as foo.lockdown= is
  // another parameter.
  Lockdown strongest = Lockdown::kUnseen;
  constexpr char kWord[] = "lockdown=";
  for (const char* at = std::strstr(cmdline, kWord); at; at = std::strstr(at + 1, kWord)) {
    if (at != cmdline && at[-1] != ' ') continue;
    const char* mode = at + sizeof kWord - 1;
    Lockdown named = LockdownNamed(mode, std::strcspn(mode, " \n"));
    if (named == Lockdown::kConfidentiality ||
        (named == Lockdown::kIntegrity && strongest != Lockdown::kConfidentiality)) {
      strongest = named;
    }
  }
  return strongest;
}

Lockdown LockdownFrom(const char* lockdownFile, bool securityFsMounted, const char* cmdline) {
  if (lockdownFile) return ParseLockdown(lockdownFile);
  // securityfs mounted, but no lockdown file: the kernel has no lockdown.
  if (securityFsMounted) return Lockdown::kNone;
  // Without securityfs, the boot parameter still shows a lockdown asked for
  // at boot, which nothing can lift while the kernel runs.
  if (cmdline) return ParseLockdownParameter(cmdline);
  return Lockdown::kUnseen;
}

int ParseSeccompField(const char* status) {
  for (const char* line = status; line; line = std::strchr(line, '\n')) {
    if (*line == '\n') ++line;
    if (std::strncmp(line, "Seccomp:", 8) == 0) {
      char* end;
      long mode = std::strtol(line + 8, &end, 10);
      return end == line + 8 ? -1 : static_cast<int>(mode);
    }
  }
  return -1;
}

int ReadSeccompField(const char* statusPath) {
  std::string status;
  if (!ReadWholeFile(statusPath, status)) return -1;
  return ParseSeccompField(status.c_str());
}

RefusalFacts GatherRefusalFacts(PortCall call, int errnum, const char* devicePath) {
  RefusalFacts facts = {};
  facts.call = call;
  facts.errnum = errnum;
  facts.euid = geteuid();
  facts.capEffective = EffectiveCapabilities();
  facts.lockdown = SeeLockdown();
  facts.seccomp = ReadSeccompField("/proc/self/status");
  struct stat device;
  facts.deviceExists = stat(devicePath, &device) == 0;
  if (facts.deviceExists) {
    facts.deviceMode = device.st_mode;
    facts.deviceUid = device.st_uid;
    facts.deviceGid = device.st_gid;
    facts.inDeviceGroup = InGroups(device.st_gid, getegid(), SupplementaryGroups());
    OwnerName(facts.deviceOwner, device.st_uid, false);
    OwnerName(facts.deviceGroup, device.st_gid, true);
  }
  return facts;
}
