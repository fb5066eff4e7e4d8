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

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "refusal_cause.h"

namespace {

constexpr char kLockdownFile[] = "/sys/kernel/security/lockdown";
constexpr char kSecurityFs[] = "/sys/kernel/security";
constexpr long kSecurityFsMagic = 0x73636673;

// The whole of a small file of the kernel's, zero-terminated; false when it
// cannot be read.
bool ReadSmallFile(const char* path, char* text, size_t size) {
  int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  size_t length = 0;
  ssize_t got;
  while (length + 1 < size && (got = read(file, text + length, size - 1 - length)) > 0) {
    length += static_cast<size_t>(got);
  }
  close(file);
  text[length] = '\0';
  return length > 0;
}

Lockdown SeeLockdown() {
  char text[4096];
  if (ReadSmallFile(kLockdownFile, text, sizeof text)) return ParseLockdown(text);
  // securityfs mounted, but no lockdown file: the kernel has no lockdown.
  struct statfs fs;
  if (statfs(kSecurityFs, &fs) == 0 && fs.f_type == kSecurityFsMagic) return Lockdown::kNone;
  // Without securityfs, the boot parameter still shows a lockdown asked for
  // at boot, which nothing can lift while the kernel runs.
  if (ReadSmallFile("/proc/cmdline", text, sizeof text)) return ParseLockdownParameter(text);
  return Lockdown::kUnseen;
}

int SeeSeccomp() {
  char status[4096];
  if (!ReadSmallFile("/proc/self/status", status, sizeof status)) return -1;
  return ParseSeccompField(status);
}

uint64_t EffectiveCapabilities() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return 0;
  return uint64_t{data[0].effective} | uint64_t{data[1].effective} << 32;
}

bool InGroup(gid_t group) {
  if (getegid() == group) return true;
  gid_t groups[256];
  int count = getgroups(256, groups);
  for (int i = 0; i < count; ++i) {
    if (groups[i] == group) return true;
  }
  return false;
}

// A user's or group's name when it fits, else its number.
void OwnerName(char* name, uint32_t id, bool isGroup) {
  char buffer[1024];
  const char* found = nullptr;
  if (isGroup) {
    struct group entry, *result = nullptr;
    if (getgrgid_r(id, &entry, buffer, sizeof buffer, &result) == 0 && result) {
      found = result->gr_name;
    }
  } else {
    struct passwd entry, *result = nullptr;
    if (getpwuid_r(id, &entry, buffer, sizeof buffer, &result) == 0 && result) {
      found = result->pw_name;
    }
  }
  if (found && std::strlen(found) < kOwnerNameSize) {
    std::strcpy(name, found);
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
  Lockdown found = Lockdown::kUnseen;
  constexpr char kWord[] = "lockdown=";
  for (const char* at = std::strstr(cmdline, kWord); at; at = std::strstr(at + 1, kWord)) {
    if (at != cmdline && at[-1] != ' ') continue;
    const char* mode = at + sizeof kWord - 1;
    Lockdown named = LockdownNamed(mode, std::strcspn(mode, " \n"));
    if (named == Lockdown::kConfidentiality ||
        (named == Lockdown::kIntegrity && found != Lockdown::kConfidentiality)) {
      found = named;
    }
  }
  return found;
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

RefusalFacts GatherRefusalFacts(PortCall call, int errnum, const char* devicePath) {
  RefusalFacts facts = {};
  facts.call = call;
  facts.errnum = errnum;
  facts.euid = geteuid();
  facts.capEffective = EffectiveCapabilities();
  facts.lockdown = SeeLockdown();
  facts.seccomp = SeeSeccomp();
  struct stat device;
  facts.deviceFound = stat(devicePath, &device) == 0;
  if (facts.deviceFound) {
    facts.deviceMode = device.st_mode;
    facts.deviceUid = device.st_uid;
    facts.deviceGid = device.st_gid;
    facts.inDeviceGroup = InGroup(device.st_gid);
    OwnerName(facts.deviceOwner, device.st_uid, false);
    OwnerName(facts.deviceGroup, device.st_gid, true);
  }
  return facts;
}
