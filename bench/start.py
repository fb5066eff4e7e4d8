# SPDX-License-Identifier: MIT
"""The guest's start, from QEMU's start to porttime's first prompt, with
porttime run as scripts/run runs it on entries piped in, measured in one
boot: the wall time the host saw, and the instructions the guest counted
(in a counted boot). bench/run compares the start with the old one (boot.py);
the performance test holds the start's count to a ceiling.

The guest pipes porttime's output through first_prompt (first_prompt.cpp),
which prints the time stamp counter when the first prompt has come: in a
counted boot the guest's clock and its counter count instructions from
the machine's start. After porttime the guest shows the magic of the
set-up header in the kernel's boot parameters: a kernel started through
its bzImage's set-up code has "HdrS" there, one entered directly has none.
"""
import os
import re
import select
import subprocess
import tempfile
import time

from guest.boot import QUIET, qemu_command
from guest.initramfs import make_initramfs

ENTRIES = "/entries"
PROMPT = b"I/O Address["
STEPS = f"""
stty -F /dev/ttyS0 -opost
setsid porttime <{ENTRIES} 2>&1 | first_prompt >/dev/ttyS0
echo "=== set-up header [$(dd if=/sys/kernel/boot_params/data bs=1 skip=514 count=4 \\
  2>/dev/null | tr -d '\\0')]"
"""
COUNTED = re.compile(rb"^=== first prompt at TSC (\d+)", re.MULTILINE)
HEADER = re.compile(rb"^=== set-up header \[(\w*)\]", re.MULTILINE)


def start(arch_name: str, programs: dict, counted: bool, old_start: bool = False,
          time_limit: float = 300) -> dict:
    """Boots the guest of arch_name once with programs (porttime,
    libdravik.so, first_prompt) and returns its start: "host", the seconds
    the initramfs took to make; "wall", the seconds from QEMU's start to
    the first prompt on the console; "instructions", the count at the first
    prompt (in a counted boot; else None); "direct", whether the kernel was
    entered directly. Raises RuntimeError with the console when the guest
    did not get there, or did not power off in time."""
    with tempfile.TemporaryDirectory(prefix="porttime-start-") as work:
        initramfs = os.path.join(work, "initramfs")
        began = time.monotonic()
        make_initramfs(initramfs, programs, STEPS, {ENTRIES: b"&H80\n1\n"},
                       arch_name=arch_name, old_start=old_start)
        made = time.monotonic()
        command = qemu_command(initramfs, "stdio", QUIET, arch_name, counted=counted,
                               old_start=old_start)
        deadline = time.monotonic() + time_limit
        qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        started = time.monotonic()
        console = b""
        prompted = None
        try:
            while time.monotonic() < deadline:
                ready, _, _ = select.select([qemu.stdout], [], [],
                                            max(0.0, deadline - time.monotonic()))
                data = os.read(qemu.stdout.fileno(), 1 << 16) if ready else b""
                if not data:
                    break
                console += data
                if prompted is None and PROMPT in console:
                    prompted = time.monotonic()
        finally:
            if qemu.poll() is None:
                qemu.kill()
            qemu.wait()
            qemu.stdout.close()
    counted_at, header = COUNTED.search(console), HEADER.search(console)
    if prompted is None or not header or (counted and not counted_at):
        raise RuntimeError("the guest's start was not measured; its console showed:\n"
                           + console.decode(errors="replace"))
    return {"host": made - began, "wall": prompted - started,
            "instructions": int(counted_at.group(1)) if counted else None,
            "direct": header.group(1) != b"HdrS"}
