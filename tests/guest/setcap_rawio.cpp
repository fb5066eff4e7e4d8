// SPDX-License-Identifier: MIT
// Gives a program the file capability CAP_SYS_RAWIO, permitted and
// effective, as `setcap cap_sys_rawio+ep FILE` does: the guest has no
// setcap, and this is the one capability its tests grant.
//   setcap_rawio FILE
#include <linux/capability.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: setcap_rawio FILE\n");
    return 2;
  }
  vfs_cap_data caps = {};
  caps.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
  caps.data[CAP_SYS_RAWIO / 32].permitted = 1u << (CAP_SYS_RAWIO % 32);
  if (setxattr(argv[1], "security.capability", &caps, XATTR_CAPS_SZ_2, 0) != 0) {
    std::fprintf(stderr, "setcap_rawio %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
