// Runs a command without the right to use ports:
//   drop_rights nobody COMMAND...   as the ordinary user 65534
//   drop_rights no-rawio COMMAND... as root, without CAP_SYS_RAWIO
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: drop_rights nobody|no-rawio COMMAND...\n");
    return 2;
  }
  bool dropped = std::strcmp(argv[1], "nobody") == 0     ? BecomeNobody()
                 : std::strcmp(argv[1], "no-rawio") == 0 ? DropRawIo()
                                                         : (errno = EINVAL, false);
  if (!dropped) {
    std::fprintf(stderr, "drop_rights %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  execv(argv[2], argv + 2);
  std::fprintf(stderr, "drop_rights: cannot run %s: %s\n", argv[2], std::strerror(errno));
  return 2;
}
