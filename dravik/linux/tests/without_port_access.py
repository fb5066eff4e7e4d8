#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""porttime with our Linux library on a kernel that has neither /dev/port nor
ioperm: the normal run prints the error line with our text, and the fast run
the refusal line. Exits 77 (skipped) where the kernel has either."""
import ctypes
import errno
import os
import re
import subprocess
import sys
import tempfile

REFUSAL = b"Fast mode is designed for Windows NT/2000/XP users, not Windows 95/98/ME user!"
TEXT = (b"opening /dev/port to read port &H80 (128) failed: No such file or directory; "
        b"no /dev/port here (a container without the device, or a kernel without it): "
        b"add the device, or use a kernel with it")


def kernel_has_ioperm() -> bool:
    libc = ctypes.CDLL(None, use_errno=True)
    # A range past the last port touches no grant: EINVAL with ioperm, ENOSYS without.
    return libc.ioperm(65536, 1, 0) == 0 or ctypes.get_errno() != errno.ENOSYS


def main() -> int:
    if os.path.exists("/dev/port") or kernel_has_ioperm():
        print("skipped: this kernel has /dev/port or ioperm; the guest tests cover it")
        return 77
    program = sys.argv[1]
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "LD_PRELOAD")}
    with tempfile.TemporaryFile() as entries:
        entries.write(b"&H80\n100\n")
        entries.seek(0)
        result = subprocess.run([program], stdin=entries, capture_output=True, env=env,
                                start_new_session=True, timeout=30)
    buffer = TEXT + b"\0" + b" " * (200 - len(TEXT) - 1)
    expected = re.compile(rb".*I/O Address\[200\]: Times\[1000\]: Error:" + re.escape(buffer) +
                          rb"\n" + re.escape(REFUSAL) + rb"\n", re.DOTALL)
    if result.returncode != 0 or not expected.fullmatch(result.stdout):
        print(f"exit status {result.returncode}\nstdout: {result.stdout!r}\n"
              f"stderr: {result.stderr!r}\nexpected the error line {buffer!r} and the refusal line")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
