// SPDX-License-Identifier: MIT
// Why a port call was refused: the cause told from the facts of each
// configuration, and the facts as the live process gathers them.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dravik.h"
#include "error_text.h"
#include "refusal_cause.h"

namespace {

// Has each of the 64 bits set, so a row can take a single right out of a full set, as kAll &
// ~kRawIo does.
constexpr uint64_t kAll = ~uint64_t{0};
// Capability N is bit N, the layout of RefusalFacts::capEffective. CAP_SYS_RAWIO is number 17, so
// this is 0x20000.
constexpr uint64_t kRawIo = uint64_t{1} << CAP_SYS_RAWIO;
constexpr uint64_t kDacReadSearch = uint64_t{1} << CAP_DAC_READ_SEARCH;
// The expected texts below spell this number out as "uid 65534", so the two must change together.
constexpr uint32_t kNobody = 65534;

// A process's facts with /dev/port as Debian has it, root:kmem 0640.
RefusalFacts Facts(PortCall call, int errnum, uint32_t euid, uint64_t caps,
                   Lockdown lockdown = Lockdown::kNone, int seccomp = 0) {
  // Starts from zeros, so inDeviceGroup is false: the process is outside the device's group unless
  // WithDevice says otherwise.
  RefusalFacts facts = {};
  facts.call = call;
  facts.errnum = errnum;
  facts.euid = euid;
  facts.capEffective = caps;
  facts.lockdown = lockdown;
  facts.seccomp = seccomp;
  facts.deviceExists = true;
  // Owner and group may read, others may not. A uid other than 0 that is outside the group
  // therefore needs a capability to pass the file's permissions.
  facts.deviceMode = S_IFCHR | 0640;
  facts.deviceUid = 0;
  facts.deviceGid = 15;
  // The names are set by hand rather than looked up, so the expected "root:kmem" does not depend
  // on this machine's user database. A name put here must fit kOwnerNameSize (20 bytes) with its
  // zero byte.
  std::strcpy(facts.deviceOwner, "root");
  std::strcpy(facts.deviceGroup, "kmem");
  return facts;
}

// Changes only its own copy of the facts. mode holds just the permission bits, such as 0644; the
// owner and group stay root:kmem.
RefusalFacts WithDevice(RefusalFacts facts, uint32_t mode, bool inGroup) {
  facts.deviceMode = S_IFCHR | mode;
  facts.inDeviceGroup = inGroup;
  return facts;
}

std::string CauseOf(const RefusalFacts& facts) {
  // As large as the buffer for a whole error text, so a cause that would not fit beside its action
  // and reason still comes back long enough for the test below to notice.
  char cause[kErrorBufferLength];
  DescribeRefusalCause(facts, cause, sizeof cause);
  return cause;
}

// The causes are written out in full here and in the table, so a change of wording in
// DescribeRefusalCause has to be made in both places.
const char kLockdownIntegrity[] =
    "kernel lockdown (integrity) keeps ports closed even to root, until the kernel boots "
    "without lockdown";
const char kRootWithoutRawIo[] =
    "root without CAP_SYS_RAWIO (a container, or a reduced capability bounding set): "
    "grant the process CAP_SYS_RAWIO";
const char kNoDevice[] =
    "no /dev/port here (a container without the device, or a kernel without it): "
    "add the device, or use a kernel with it";
const char kNoPortDeviceBehind[] =
    "/dev/port is there but this kernel has no port device behind it: use a kernel with "
    "/dev/port";

TEST(RefusalCause, NamesTheCauseOfEachConfiguration) {
  using enum PortCall;
  // Each row is one configuration with the full text expected for it. Several rows fix which fact
  // wins when more than one could explain the refusal: lockdown is named before an ordinary user's
  // missing rights, but ENOENT is told as a missing device even under lockdown.
  struct Case {
    const char* configuration;
    // errnum matters as much as the rights. For an ordinary user opening the device, EACCES blames
    // the file's permissions along with the capability, while EPERM on a 0644 device blames only
    // the missing capability.
    RefusalFacts facts;
    const char* cause;
  } cases[] = {
      {"lockdown, root, normal run", Facts(kOpenDevice, EPERM, 0, kAll, Lockdown::kIntegrity),
       kLockdownIntegrity},
      {"lockdown, root, fast run", Facts(kOpenPorts, EPERM, 0, kAll, Lockdown::kIntegrity),
       kLockdownIntegrity},
      // No right would help: lockdown is named, not the missing rights.
      {"lockdown, ordinary user",
       Facts(kOpenDevice, EACCES, kNobody, 0, Lockdown::kConfidentiality),
       "kernel lockdown (confidentiality) keeps ports closed even to root, until the kernel "
       "boots without lockdown"},
      {"lockdown unseen, root", Facts(kOpenDevice, EPERM, 0, kAll, Lockdown::kUnseen),
       "refused despite CAP_SYS_RAWIO by kernel lockdown (no securityfs) or a security module: "
       "run without them"},
      {"seccomp filter, root, fast run", Facts(kOpenPorts, EPERM, 0, kAll, Lockdown::kNone, 2),
       "refused despite CAP_SYS_RAWIO by its seccomp filter or a security module: run without "
       "them"},
      {"seccomp filter, lockdown unseen", Facts(kOpenPorts, EPERM, 0, kAll, Lockdown::kUnseen, 2),
       "refused despite CAP_SYS_RAWIO by kernel lockdown (no securityfs), its seccomp filter or "
       "a security module: run without them"},
      {"seccomp unseen", Facts(kOpenPorts, EPERM, 0, kAll, Lockdown::kNone, -1),
       "refused despite CAP_SYS_RAWIO by a seccomp filter or a security module: run without them"},
      {"neither lockdown nor seccomp", Facts(kOpenPorts, EPERM, 0, kAll),
       "refused despite CAP_SYS_RAWIO, with no lockdown or seccomp filter: a security module "
       "(AppArmor, SELinux) must allow it"},
      {"root without CAP_SYS_RAWIO, normal run", Facts(kOpenDevice, EPERM, 0, kAll & ~kRawIo),
       kRootWithoutRawIo},
      {"root without CAP_SYS_RAWIO, fast run", Facts(kOpenPorts, EPERM, 0, kAll & ~kRawIo),
       kRootWithoutRawIo},
      {"ordinary user, normal run", Facts(kOpenDevice, EACCES, kNobody, 0),
       "uid 65534 may not read /dev/port (root:kmem 0640) and lacks CAP_SYS_RAWIO: run as root, "
       "or grant both"},
      {"ordinary user, fast run", Facts(kOpenPorts, EPERM, kNobody, 0),
       "uid 65534 is not root and lacks CAP_SYS_RAWIO: run as root, or grant CAP_SYS_RAWIO"},
      // A device that others may read: the open passes the permissions and
      // then needs the capability.
      {"ordinary user, device readable",
       WithDevice(Facts(kOpenDevice, EPERM, 1000, 0), 0644, false),
       "uid 1000 is not root and lacks CAP_SYS_RAWIO: run as root, or grant CAP_SYS_RAWIO"},
      {"CAP_SYS_RAWIO from setcap, normal run", Facts(kOpenDevice, EACCES, kNobody, kRawIo),
       "uid 65534 has CAP_SYS_RAWIO but may not read /dev/port (root:kmem 0640): run as root, "
       "or give uid 65534 read access to it"},
      {"member of kmem refused", WithDevice(Facts(kOpenDevice, EACCES, 1000, kRawIo), 0640, true),
       "refused although /dev/port (root:kmem 0640) lets uid 1000 read it: a security module "
       "(AppArmor, SELinux) must allow it"},
      // CAP_DAC_READ_SEARCH alone passes a read's permission check, so the
      // file's mode did not refuse.
      {"CAP_DAC_READ_SEARCH without CAP_DAC_OVERRIDE",
       Facts(kOpenDevice, EACCES, kNobody, kDacReadSearch),
       "refused although /dev/port (root:kmem 0640) lets uid 65534 read it: a security module "
       "(AppArmor, SELinux) must allow it"},
      {"root without any capability, device closed",
       WithDevice(Facts(kOpenDevice, EACCES, 0, 0), 0000, false),
       "root without CAP_SYS_RAWIO may not read /dev/port (root:kmem 0000) either: grant the "
       "process CAP_SYS_RAWIO and read access"},
      {"no /dev/port", Facts(kOpenDevice, ENOENT, 0, kAll), kNoDevice},
      {"no /dev/port, lockdown", Facts(kOpenDevice, ENOENT, 0, kAll, Lockdown::kIntegrity),
       kNoDevice},
      {"device node without the driver", Facts(kOpenDevice, ENXIO, 0, kAll), kNoPortDeviceBehind},
      {"device node without the driver, ENODEV", Facts(kOpenDevice, ENODEV, 0, kAll),
       kNoPortDeviceBehind},
      {"kernel without ioperm", Facts(kOpenPorts, ENOSYS, 0, kAll),
       "this kernel has no ioperm: fast mode needs a kernel with it"},
      {"read of an opened device", Facts(kReadDevice, EIO, 0, kAll), kNotThePortDevice},
      {"anything else: what is known",
       Facts(kOpenDevice, EMFILE, kNobody, kRawIo, Lockdown::kUnseen, 2),
       "uid 65534 with CAP_SYS_RAWIO; lockdown unseen; seccomp filter on"},
      {"closing ports", Facts(kClosePorts, EINVAL, 0, kAll),
       "uid 0 with CAP_SYS_RAWIO; lockdown none; seccomp filter none"},
  };
  for (const Case& c : cases) {
    std::string cause = CauseOf(c.facts);
    EXPECT_EQ(cause, c.cause) << c.configuration;
    // The whole text fits the error buffer uncut, even for the longest port.
    char text[kErrorBufferLength];
    // Port 65535 has the most digits a single port can have, in hexadecimal and in decimal, so it
    // leaves the cause the least room of any single port.
    FormatErrorText(text, PortCallAction(c.facts.call), 0xFFFF, 0xFFFF,
                    std::strerror(c.facts.errnum), cause.c_str());
    std::string whole = text;
    // Compares the end of the text with the cause: a text cut at the buffer's end would lack the
    // cause's last characters. The min keeps the start from going below zero when the text is
    // shorter than the cause; the whole text is then compared and the check fails normally.
    EXPECT_EQ(whole.substr(whole.size() - std::min(whole.size(), cause.size())), cause)
        << c.configuration;
  }
}

TEST(RefusalCause, ReadsLockdownAndTheSeccompField) {
  EXPECT_EQ(ParseLockdown("[none] integrity confidentiality\n"), Lockdown::kNone);
  EXPECT_EQ(ParseLockdown("none [integrity] confidentiality\n"), Lockdown::kIntegrity);
  EXPECT_EQ(ParseLockdown("none integrity [confidentiality]\n"), Lockdown::kConfidentiality);
  // Without brackets no mode is marked, which must give kUnseen and not kNone: the text does not
  // say that lockdown is off.
  EXPECT_EQ(ParseLockdown("none integrity confidentiality\n"), Lockdown::kUnseen);
  // A mode has to match in length as well as in letters, so the 10 characters of "integrityx" are
  // not taken for the 9 of "integrity".
  EXPECT_EQ(ParseLockdown("[integrityx] none\n"), Lockdown::kUnseen);

  // Two lockdown= words give the stronger level in either order. lockdown=none gives kUnseen,
  // because the parser only takes up the two levels that raise lockdown. In the last row the first
  // word names no known mode, and the second follows a dot instead of a space.
  struct {
    const char* cmdline;
    Lockdown lockdown;
  } cmdlines[] = {
      {"BOOT_IMAGE=/vmlinuz root=/dev/sda1 ro quiet\n", Lockdown::kUnseen},
      {"console=ttyS0 lockdown=integrity quiet\n", Lockdown::kIntegrity},
      {"lockdown=confidentiality\n", Lockdown::kConfidentiality},
      {"lockdown=integrity lockdown=confidentiality", Lockdown::kConfidentiality},
      {"lockdown=confidentiality lockdown=integrity", Lockdown::kConfidentiality},
      {"lockdown=none", Lockdown::kUnseen},
      {"lockdown=integrityx foo.lockdown=integrity", Lockdown::kUnseen},
  };
  for (const auto& c : cmdlines) {
    EXPECT_EQ(ParseLockdownParameter(c.cmdline), c.lockdown) << c.cmdline;
  }

  // The lockdown file holds; without it, a mounted securityfs says there is
  // no lockdown; only then does the command line tell.
  struct {
    // nullptr stands for a file that could not be read, which sends LockdownFrom on to the next
    // source; any text, even one without a marked mode, ends the search here.
    const char* lockdownFile;
    bool securityFsMounted;
    const char* cmdline;
    Lockdown lockdown;
  } sources[] = {
      {"none [integrity] confidentiality\n", true, "", Lockdown::kIntegrity},
      {"[none] integrity confidentiality\n", true, "lockdown=integrity", Lockdown::kNone},
      {nullptr, true, "quiet lockdown=integrity", Lockdown::kNone},
      {nullptr, false, "BOOT_IMAGE=/vmlinuz quiet lockdown=integrity", Lockdown::kIntegrity},
      {nullptr, false, "BOOT_IMAGE=/vmlinuz quiet", Lockdown::kUnseen},
      {nullptr, false, nullptr, Lockdown::kUnseen},
  };
  for (const auto& c : sources) {
    EXPECT_EQ(LockdownFrom(c.lockdownFile, c.securityFsMounted, c.cmdline), c.lockdown)
        << (c.lockdownFile ? c.lockdownFile : "no lockdown file") << ", "
        << (c.cmdline ? c.cmdline : "no command line");
  }

  // The name is compared with its colon, 8 characters at the start of a line, so
  // "Seccomp_filters:" does not match. The number's parser skips the tab before the 2.
  EXPECT_EQ(ParseSeccompField("Name:\tporttime\nNoNewPrivs:\t1\nSeccomp:\t2\n"
                              "Seccomp_filters:\t1\n"),
            2);
  // The field is also found on the very first line, with no newline before it, and a 0 read there
  // stays distinct from the -1 of a missing field.
  EXPECT_EQ(ParseSeccompField("Seccomp:\t0\nSeccomp_filters:\t0\n"), 0);
  EXPECT_EQ(ParseSeccompField("Name:\tporttime\nSeccomp_filters:\t1\n"), -1);
  EXPECT_EQ(ParseSeccompField(""), -1);
}

// A status file as the kernel writes it for a process in 1000 groups: the
// Groups: line alone is longer than 4 KiB, and Seccomp: comes after it.
TEST(RefusalCause, ReadsTheSeccompFieldOfALongStatusFile) {
  // mkdtemp writes the name it chose over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/dravik-status-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string path = std::string(folder) + "/status";
  std::string status = "Name:\tporttime\nGroups:\t";
  // 1000 numbers of six digits and a space make 7000 characters. ReadWholeFile starts with room
  // for 4096, so it has to grow to 8192 and read again before it reaches the field.
  for (int group = 100000; group < 101000; ++group) status += std::to_string(group) + " ";
  status += "\nNoNewPrivs:\t1\nSeccomp:\t2\nSeccomp_filters:\t1\n";
  // Guards the test's own premise: with the field inside the first 4096 bytes, a reader that
  // stopped there would pass too.
  ASSERT_GT(status.find("Seccomp:"), 4096u);
  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // the next line reads it.
  std::ofstream(path) << status;

  EXPECT_EQ(ReadSeccompField(path.c_str()), 2);
  unlink(path.c_str());
  EXPECT_EQ(ReadSeccompField(path.c_str()), -1);
  rmdir(folder);
}

// The effective set as /proc/self/status shows it.
uint64_t CapEffFromStatus() {
  // Reads the set by another way than the capget call in GatherRefusalFacts, so the two can be
  // checked against each other.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is hexadecimal without a prefix, after the 7 characters of the name and a tab. For
    // example, 0000000000020000 is bit 17 alone, CAP_SYS_RAWIO.
    if (line.rfind("CapEff:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

TEST(RefusalCause, GathersTheFactsOfThisProcess) {
  // A plain temporary file stands in for the port device, since the gathering only calls stat on
  // it.
  char path[] = "/tmp/dravik-facts-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  close(file);
  // mkstemp creates the file with mode 0600. chmod sets exactly 0640, whatever the umask.
  ASSERT_EQ(chmod(path, 0640), 0);

  RefusalFacts facts = GatherRefusalFacts(PortCall::kOpenDevice, EACCES, path);
  EXPECT_EQ(facts.call, PortCall::kOpenDevice);
  EXPECT_EQ(facts.errnum, EACCES);
  EXPECT_EQ(facts.euid, geteuid());
  EXPECT_EQ(facts.capEffective, CapEffFromStatus());
  // prctl gives the same numbers as the status field, 0 for none and 2 for a filter. On a kernel
  // built without seccomp both sides are -1: the call fails and the field is absent.
  EXPECT_EQ(facts.seccomp, prctl(PR_GET_SECCOMP));
  EXPECT_TRUE(facts.deviceExists);
  // The mask drops the file type, which is a regular file here and not a character device.
  EXPECT_EQ(facts.deviceMode & 07777, 0640u);
  EXPECT_EQ(facts.deviceUid, geteuid());
  EXPECT_EQ(facts.deviceGid, getegid());
  // Holds through the effective group alone; the test with many groups below covers the
  // supplementary ones.
  EXPECT_TRUE(facts.inDeviceGroup);
  // OwnerName falls back to the number, so this holds even for a uid without a database entry.
  EXPECT_NE(facts.deviceOwner[0], '\0');

  unlink(path);
  EXPECT_FALSE(GatherRefusalFacts(PortCall::kOpenDevice, ENOENT, path).deviceExists);
}

// A process in 1000 supplementary groups, the device's group the last of
// them: the group is still seen as the process's, and the seccomp field of
// its status, which the long Groups: line pushes past 4 KiB, still read.
// Why this process cannot take the groups [first, last] as its
// supplementary groups, or "" where it can: root in a user namespace
// (sbuild's, reprotest's) holds only the group ids its namespace maps
// (/proc/self/gid_map: inside, outside, count a line), and none where
// setgroups is denied there.
std::string WhyGroupsCannotBeSet(gid_t first, gid_t last) {
  if (geteuid() != 0) return "setting supplementary groups takes root";
  std::ifstream setgroups("/proc/self/setgroups");
  std::string allowed;
  // Where the file does not exist the read fails, and the decision is left to the id map.
  if (setgroups >> allowed && allowed == "deny")
    return "this user namespace denies setgroups (/proc/self/setgroups)";
  std::ifstream map("/proc/self/gid_map");
  unsigned long inside = 0, outside = 0, count = 0;
  // The whole range must lie within one line of the map. A line "0 0 4294967295" holds 100000 to
  // 100999; "0 100000 65536" does not, since 100999 - 0 is not below 65536. Testing inside <=
  // first before the subtraction keeps last - inside from wrapping around. The outside id is read
  // only to step over it.
  while (map >> inside >> outside >> count)
    if (inside <= first && last - inside < count) return "";
  return "this user namespace maps no range holding the group ids " + std::to_string(first) +
         " to " + std::to_string(last) + " (/proc/self/gid_map)";
}

TEST(RefusalCause, GathersTheFactsOfAProcessInManyGroups) {
  constexpr gid_t kFirst = 100000, kLast = 100999;
  // Whether the groups can be set depends on where the tests run, so the test is skipped with the
  // reason instead of failing.
  if (std::string why = WhyGroupsCannotBeSet(kFirst, kLast); !why.empty()) GTEST_SKIP() << why;
  std::vector<gid_t> groups;
  for (gid_t group = kFirst; group <= kLast; ++group) groups.push_back(group);
  char path[] = "/tmp/dravik-facts-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  close(file);
  // An owner of -1 leaves the owner as it is. The file gets group 100999, the last in the list, so
  // a group list cut short would miss it.
  ASSERT_EQ(chown(path, static_cast<uid_t>(-1), groups.back()), 0);

  // The groups are set in a child, so the test process keeps its own for the tests that follow.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(groups.size(), groups.data()) != 0) _exit(4);
    RefusalFacts facts = GatherRefusalFacts(PortCall::kOpenDevice, EACCES, path);
    // The child reports through its exit status: bit 1 for the group, bit 2 for the seccomp field,
    // so 3 means both were wrong. _exit ends it without running the test program's exit handlers
    // or flushing output buffers copied by the fork.
    _exit((facts.inDeviceGroup ? 0 : 1) | (facts.seccomp == prctl(PR_GET_SECCOMP) ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  unlink(path);
  ASSERT_TRUE(WIFEXITED(status));
  // Needs its own check: 4 has neither of the bits tested below, so a failed setgroups would
  // otherwise pass both.
  EXPECT_NE(WEXITSTATUS(status), 4) << "setgroups failed";
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the device's group, the 1000th, counted as none";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the seccomp field past 4 KiB of status not read";
}

}  // namespace
