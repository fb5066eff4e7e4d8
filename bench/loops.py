# SPDX-License-Identifier: MIT
"""porttime's timed loops and the bare loops they are measured against, run
in one boot of the QEMU guest, and what each run of each loop took.

porttime's loops are its two modes, "normal" and "fast", both in one run of
porttime with entries that give the port and the count; a loop's time is
porttime's own result line, in milliseconds. The bare loops are those of
bare_loops (bare_loops.cpp), timed with the same clock, in nanoseconds:
  in     the IN instruction after ioperm        (against fast mode)
  pread  libc's pread of /dev/port              (against normal mode)
  int80  the pread system call through int $0x80 (i386 only)
  vdso   the same through the vDSO's entry       (i386 only)
  inb    runs of Debian's inb (ioport), each started and awaited
In a counted boot the guest's clock counts instructions, one nanosecond
each (guest.boot's COUNTED_CLOCK), so that every time is a count of the
instructions the processor executed meanwhile, the kernel's included.
"""
import os
import tempfile

from guest.boot import boot
from guest.initramfs import PROGRAM_DIR, make_initramfs

PORTTIME = "porttime"
MODES = ("normal", "fast")
RESULT_LINE = {"normal": "Normal", "fast": "Fast"}
# Before the first loop the guest sleeps this long, so that the kernel's
# work of its first seconds (the clock's calibration, deferred start-up
# work) is done, rather than counted in a loop. A counted boot does not wait
# for the host's clock while the guest idles: there it costs no time.
SETTLE_S = 3

STEPS_HEAD = f"""
# The milliseconds of porttime's result line for a mode.
result() {{
  grep -o "$1 mode time cost: *[-0-9.]*" "$2" | grep -o '[-0-9.]*$'
}}
sleep {SETTLE_S}
"""


def entries_path(count: int) -> str:
    return f"/bench/entries-{count}"


def loop_commands(loop: str, port: int, count: int, repetition: int) -> list:
    """The shell lines of one run of loop (porttime, for both modes), each
    echoing "=== LOOP COUNT REPETITION TIME"."""
    if loop == PORTTIME:
        return [f"setsid porttime <{entries_path(count)} >/tmp/porttime"] + [
            f'echo "=== {mode} {count} {repetition} $(result {RESULT_LINE[mode]} /tmp/porttime)"'
            for mode in MODES]
    command = (f"bare_loops spawn {count} {PROGRAM_DIR}/inb {port:#x}" if loop == "inb"
               else f"bare_loops {loop} {port} {count}")
    return [f'echo "=== {loop} {count} {repetition} $({command})"']


def guest_steps(port: int, runs: list) -> str:
    """The steps that run each (loop, count, repetitions) of runs that many
    times, one repetition of all after another. Odd repetitions run
    porttime first, even ones the bare loops first, so that neither side
    always comes first after the other."""
    lines = []
    for repetition in range(1, max(r for _, _, r in runs) + 1):
        due = [(loop, count) for loop, count, times in runs if repetition <= times]
        due.sort(key=lambda run: (run[0] == PORTTIME) == (repetition % 2 == 0))
        for loop, count in due:
            lines += loop_commands(loop, port, count, repetition)
    return STEPS_HEAD + "\n".join(lines) + "\n"


def expected(runs: list) -> dict:
    """How many repetitions of each (loop, count) the console must show."""
    wanted = {}
    for loop, count, times in runs:
        for name in MODES if loop == PORTTIME else (loop,):
            wanted[(name, count)] = times
    return wanted


def parse(console: str, runs: list) -> dict:
    """The nanoseconds (in a counted boot: the instructions) of each run:
    (loop, count) -> one time per repetition, in repetition order. Raises
    RuntimeError with the console when one is missing."""
    wanted = expected(runs)
    times = {key: {} for key in wanted}
    for line in console.splitlines():
        words = line.split()
        if len(words) == 5 and words[0] == "===":
            key = (words[1], int(words[2]))
            if key in times:
                # porttime's results are milliseconds, the bare loops'
                # nanoseconds.
                scale = 1e6 if words[1] in MODES else 1
                times[key][int(words[3])] = float(words[4]) * scale
    missing = [f"{loop} {count}" for (loop, count), got in times.items()
               if len(got) != wanted[(loop, count)]]
    if missing:
        raise RuntimeError(f"incomplete measurements ({', '.join(missing)}):\n{console}")
    return {key: [got[r] for r in sorted(got)] for key, got in times.items()}


def run_loops(arch_name: str, programs: dict, port: int, runs: list, counted: bool,
              time_limit: float) -> dict:
    """Boots the guest of arch_name once with programs (guest name -> host
    binary: porttime, libdravik.so, bare_loops, and inb where a run needs
    it), runs each (loop, count, repetitions) of runs, and returns what
    parse returns. counted: the guest's clock counts instructions."""
    files = {entries_path(count): f"{port}\n{count}\n".encode()
             for loop, count, _ in runs if loop == PORTTIME}
    with tempfile.TemporaryDirectory(prefix="porttime-loops-") as work:
        initramfs = os.path.join(work, "initramfs")
        make_initramfs(initramfs, programs, guest_steps(port, runs), files, arch_name=arch_name)
        console = boot(initramfs, time_limit, arch_name=arch_name, counted=counted)
    return parse(console, runs)


def least_per_read(times: dict) -> dict:
    """(loop, count) -> the least time of its repetitions, per read. In a
    counted boot that is the run that the fewest instructions of timer
    interrupts fell into."""
    return {(loop, count): min(values) / count for (loop, count), values in times.items()}
