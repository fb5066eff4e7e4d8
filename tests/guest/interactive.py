#!/usr/bin/env python3
"""Runs porttime inside the QEMU guest on this terminal: the operator types
into the guest's serial console, porttime reads real (emulated) ports as
root with our libdravik.so, and the guest powers off when it ends.

  interactive.py BUILD_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest  # noqa: E402


def main() -> int:
    build = sys.argv[1]
    columns, rows = shutil.get_terminal_size((80, 24))
    # The guest's console gets this terminal's size, and porttime the console
    # as its controlling terminal, for the key wait.
    steps = f"""
stty -F /dev/ttyS0 cols {columns} rows {rows}
setsid -c porttime </dev/ttyS0 >/dev/ttyS0 2>&1
"""
    programs = {"porttime": os.path.join(build, "porttime"),
                "libdravik.so": os.path.join(build, "libdravik.so")}
    kernel = guest.fetch_kernel()
    with tempfile.TemporaryDirectory(prefix="porttime-run-") as work:
        initramfs = os.path.join(work, "initramfs.gz")
        guest.make_initramfs(initramfs, programs, steps)
        command = guest.qemu_command(kernel, initramfs, "stdio", "quiet loglevel=0")
        return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
