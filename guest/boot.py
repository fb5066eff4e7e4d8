# SPDX-License-Identifier: MIT
"""Booting the guest: QEMU under TCG with the serial line as the console,
the kernel of the guest's architecture, and, on request, QEMU's trace of
every read the emulated processor makes at the bus.

Every guest starts the quick way: the kernel unpacked and entered directly
where it can be (direct_boot.py), with the parameters of a quick start
(arches.py), and an initramfs made for it (initramfs.py). old_start=True
boots as the guest did before any of that, the compressed kernel through
its decompressor, to compare the two starts (bench/run).

  python3 -m guest.boot [--arch ARCH]   fetches and prepares the kernel,
                                        and prints the path QEMU starts
"""
import argparse
import os
import re
import select
import subprocess
import sys
import tempfile
import time

from guest.arches import DEFAULT, arch
from guest.direct_boot import direct_kernel
from guest.downloads import busybox, kernel

# QEMU's trace event for every read of a memory or I/O region. A line names
# the absolute address (the port, for an I/O read), the value, the size in
# bytes and the region:
#   memory_region_ops_read cpu 0 mr 0x55d0c4a0 addr 0x80 value 0xff size 1 name 'ioport80'
READ_TRACE = "memory_region_ops_read"
TRACED_READ = re.compile(r"addr 0x([0-9a-f]+) value \S+ size (\d+)")
# The kernel's parameters of a boot whose console is read back: of the
# kernel's own messages only emergencies (a panic) show among the steps'.
QUIET = "quiet loglevel=1"
# The guest clock of a counted boot: one nanosecond per guest instruction,
# the kernel's included, and no waiting for the host's time when the guest
# idles. A program's clock readings then count the instructions between
# them, whatever the host's load.
COUNTED_CLOCK = ["-icount", "shift=0,sleep=off"]


def start_kernel(arch_name: str = DEFAULT, old_start: bool = False) -> tuple:
    """The kernel file QEMU starts for the guest of arch_name, and the
    kernel parameters of that start."""
    target = arch(arch_name)
    if old_start:
        return kernel(target), ""
    return direct_kernel(target) or kernel(target), target.quick_parameters


def qemu_command(initramfs: str, serial: str, append: str = "", arch_name: str = DEFAULT,
                 trace_to: str = "", counted: bool = False, old_start: bool = False) -> list:
    """QEMU under TCG with the serial line as console; it exits when the
    guest powers off, reboots or panics. With trace_to (a file), QEMU writes
    its trace of the reads at the bus there. counted: the guest's clock
    counts its instructions (COUNTED_CLOCK). old_start: the start as it was,
    for comparison."""
    target = arch(arch_name)
    traced = ["-trace", f"enable={READ_TRACE}", "-D", trace_to] if trace_to else []
    clock = COUNTED_CLOCK if counted else []
    image, quick = start_kernel(arch_name, old_start)
    processor = ["-cpu", target.cpu] if target.cpu else []
    return [target.qemu, "-accel", "tcg", *processor, "-m", "256", "-smp", "1",
            "-nodefaults", "-no-reboot", "-display", "none", "-monitor", "none",
            "-serial", serial, "-kernel", image, "-initrd", initramfs,
            "-append", " ".join(filter(None, ["console=ttyS0 panic=-1", quick, append]))
            ] + traced + clock


def _pass_reads(trace, on_read, deadline: float) -> None:
    """Hands each read of the trace (a pipe) to on_read(address, size)
    until QEMU closes it or the deadline passes."""
    pending = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([trace], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return
        data = os.read(trace, 1 << 20)
        if not data:
            return
        lines = (pending + data).split(b"\n")
        pending = lines.pop()
        for line in lines:
            read = TRACED_READ.search(line.decode(errors="replace"))
            if read:
                on_read(int(read.group(1), 16), int(read.group(2)))


def boot(initramfs: str, time_limit: float, append: str = "", arch_name: str = DEFAULT,
         on_read=None, counted: bool = False) -> str:
    """Boots the guest once, its console to a file, and returns what the
    console showed (carriage returns removed). append: kernel parameters
    after QUIET's (lockdown=integrity, say). With on_read, QEMU traces
    every read at the bus, and on_read(address, size) gets each one, in
    order, while the guest runs; the trace is not kept. counted: the guest's
    clock counts instructions (COUNTED_CLOCK). Raises TimeoutError,
    with the console's last lines, when the guest has not powered off in
    time."""
    deadline = time.monotonic() + time_limit
    with tempfile.TemporaryDirectory(prefix="porttime-guest-") as work:
        console = os.path.join(work, "console")
        trace_out = trace_in = None
        if on_read:
            trace_in, trace_out = os.pipe()
        command = qemu_command(initramfs, "file:" + console, f"{QUIET} {append}".rstrip(),
                               arch_name,
                               f"/dev/fd/{trace_out}" if on_read else "", counted)
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                   pass_fds=(trace_out,) if on_read else ())
        if on_read:
            os.close(trace_out)

        def shown() -> str:
            if not os.path.exists(console):
                return ""
            with open(console, "rb") as f:
                return f.read().decode(errors="replace").replace("\r", "")

        try:
            if on_read:
                _pass_reads(trace_in, on_read, deadline)
            process.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            tail = "\n".join(shown().splitlines()[-30:])
            raise TimeoutError(f"the guest did not power off within {time_limit:.0f} s; "
                               f"its console ended with:\n{tail}")
        finally:
            if on_read:
                os.close(trace_in)
        text = shown()
    if process.returncode != 0:
        raise RuntimeError(f"qemu ended with status {process.returncode}:\n{text}")
    return text


def main() -> int:
    parser = argparse.ArgumentParser(description="Fetches and prepares what the guest of ARCH "
                                     "starts, and prints the kernel file QEMU is given.")
    parser.add_argument("--arch", default=DEFAULT)
    target = arch(parser.parse_args().arch)
    busybox(target)
    print(start_kernel(target.name)[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
