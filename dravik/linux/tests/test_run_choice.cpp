// SPDX-License-Identifier: MIT
// scripts/run's choice between real ports here, the QEMU guest, and a line
// saying what is missing, from the probes and facts of each configuration.
#include <gtest/gtest.h>
#include <linux/capability.h>

#include <cerrno>
#include <string>
#include <vector>

#include "run_choice.h"

namespace {

constexpr int kOpens = 0;  // the probe's call succeeded
constexpr int kMissing = ENOENT;

enum class Who { kUser, kRoot, kBareRoot };  // kBareRoot: root without CAP_SYS_RAWIO

RefusalFacts Facts(Who who, int deviceOpenError, Lockdown lockdown = Lockdown::kNone,
                   int seccomp = 0) {
  RefusalFacts facts = {};
  facts.call = PortCall::kOpenDevice;
  facts.errnum = deviceOpenError;
  facts.euid = who == Who::kUser ? 1000 : 0;
  facts.capEffective = who == Who::kRoot ? ~uint64_t{0} : 0;
  facts.lockdown = lockdown;
  facts.seccomp = seccomp;
  facts.deviceExists = deviceOpenError != kMissing;
  return facts;
}

TEST(RunChoice, ChoosesForEachConfiguration) {
  using enum Who;
  using enum RunPlace;
  struct Case {
    const char* configuration;
    int deviceOpenError, iopermError;
    RefusalFacts facts;
    RunPlace place;
    std::vector<std::string> words, absent;  // what the line holds, and must not
  } cases[] = {
      {"root on a plain machine", kOpens, kOpens, Facts(kRoot, kOpens), kHere, {}, {}},
      {"only /dev/port opens", kOpens, EPERM, Facts(kUser, kOpens), kHere, {}, {}},
      {"only ioperm grants (setcap)", EACCES, kOpens, Facts(kUser, EACCES), kHere, {}, {}},
      {"kernel lockdown", EPERM, EPERM, Facts(kRoot, EPERM, Lockdown::kIntegrity), kGuest,
       {"lockdown (integrity)", "emulated machine"}, {"sudo"}},
      {"lockdown, ordinary user", EACCES, EPERM, Facts(kUser, EACCES, Lockdown::kConfidentiality),
       kGuest, {"lockdown (confidentiality)"}, {"sudo"}},
      {"a kernel with neither", kMissing, ENOSYS, Facts(kRoot, kMissing), kGuest,
       {"no /dev/port and no ioperm", "neither", "emulated machine"}, {}},
      // The reason given is ioperm's, not the failed open's.
      {"a container's root", kMissing, EPERM, Facts(kBareRoot, kMissing), kGuest,
       {"no /dev/port and no ioperm", "ioperm refused to root: Operation not permitted",
        "container", "emulated machine"},
       {"No such file or directory"}},
      {"no /dev/port, ordinary user", kMissing, EPERM, Facts(kUser, kMissing), kRefused,
       {"need root", "sudo scripts/run", "scripts/run --guest"}, {}},
      {"ordinary user", EACCES, EPERM, Facts(kUser, EACCES), kRefused,
       {"need root", "sudo scripts/run", "scripts/run --guest"}, {}},
      {"root without CAP_SYS_RAWIO", EPERM, EPERM, Facts(kBareRoot, EPERM), kRefused,
       {"lacks CAP_SYS_RAWIO", "scripts/run --guest"}, {"sudo"}},
      {"a seccomp filter", EPERM, EPERM, Facts(kRoot, EPERM, Lockdown::kNone, 2), kRefused,
       {"although this process has CAP_SYS_RAWIO", "its seccomp filter"}, {"sudo"}},
      {"refused, cause unseen", EPERM, EPERM, Facts(kRoot, EPERM, Lockdown::kUnseen), kRefused,
       {"although this process has CAP_SYS_RAWIO", "security module", "no securityfs"},
       {"sudo"}},
      // securityfs mounted without a lockdown file: the kernel has no
      // lockdown, whatever lockdown= its command line holds, so a seccomp
      // filter is what refuses, and the guest is no answer.
      {"lockdown= of a kernel without lockdown", EPERM, EPERM,
       Facts(kRoot, EPERM, LockdownFrom(nullptr, true, "quiet lockdown=integrity"), 2), kRefused,
       {"its seccomp filter"}, {"lockdown"}},
  };
  for (const Case& c : cases) {
    RunChoice choice = ChooseWhereToRun(false, {c.deviceOpenError, c.iopermError}, c.facts);
    EXPECT_EQ(choice.place, c.place) << c.configuration << ": " << choice.line;
    EXPECT_EQ(choice.line.find('\n'), std::string::npos) << c.configuration;
    EXPECT_EQ(choice.line.empty(), c.place == kHere) << c.configuration;
    for (const std::string& word : c.words) {
      EXPECT_NE(choice.line.find(word), std::string::npos) << c.configuration << ": " << word;
    }
    for (const std::string& word : c.absent) {
      EXPECT_EQ(choice.line.find(word), std::string::npos) << c.configuration << ": " << word;
    }
  }
}

TEST(RunChoice, GuestOnRequestWhateverTheMachine) {
  RunChoice choice = ChooseWhereToRun(true, {kOpens, kOpens}, Facts(Who::kRoot, kOpens));
  EXPECT_EQ(choice.place, RunPlace::kGuest);
  EXPECT_NE(choice.line.find("emulated machine"), std::string::npos);
}

// The words scripts/run reads on the first line.
TEST(RunChoice, NamesThePlaces) {
  EXPECT_STREQ(RunPlaceName(RunPlace::kHere), "here");
  EXPECT_STREQ(RunPlaceName(RunPlace::kGuest), "guest");
  EXPECT_STREQ(RunPlaceName(RunPlace::kRefused), "refused");
}

}  // namespace
