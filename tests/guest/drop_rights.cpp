// SPDX-License-Identifier: MIT
// Runs a command without the right to use ports:
//   drop_rights nobody COMMAND...   as the ordinary user 65534
//   drop_rights no-rawio COMMAND... as root, without CAP_SYS_RAWIO
//   drop_rights seccomp COMMAND...  as root, under a seccomp filter that
//                                   makes ioperm fail with EPERM, the way
//                                   container runtimes' default filters do
#include <grp.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The system call numbering of the architecture this is built for, the
// only one the filter lets through.
#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_I386;
#else
#error "drop_rights knows the system call numbering of x86_64 and i386 only"
#endif

bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// Out of the bounding set, so that the exec does not give it back to root,
// and out of the process's own sets.
bool DropRawIo() {
  if (prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0) != 0) return false;
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned bit = 1u << (CAP_SYS_RAWIO % 32);
  __user_cap_data_struct& word = data[CAP_SYS_RAWIO / 32];
  word.effective &= ~bit;
  word.permitted &= ~bit;
  word.inheritable &= ~bit;
  return syscall(SYS_capset, &header, data) == 0;
}

// Every other system call is allowed; a call of another architecture's
// numbering (a 32-bit one in a 64-bit process) is refused, so the filter
// cannot be got round.
bool FilterIoperm() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioperm, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter = {sizeof program / sizeof program[0], program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: drop_rights nobody|no-rawio|seccomp COMMAND...\n");
    return 2;
  }
  bool dropped = std::strcmp(argv[1], "nobody") == 0     ? BecomeNobody()
                 : std::strcmp(argv[1], "no-rawio") == 0 ? DropRawIo()
                 : std::strcmp(argv[1], "seccomp") == 0  ? FilterIoperm()
                                                         : (errno = EINVAL, false);
  if (!dropped) {
    std::fprintf(stderr, "drop_rights %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  execv(argv[2], argv + 2);
  std::fprintf(stderr, "drop_rights: cannot run %s: %s\n", argv[2], std::strerror(errno));
  return 2;
}
