#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The performance test: porttime's timed loops in one boot of the guest
whose clock counts instructions, against the bare loops (bench/bare_loops)
built for the same architecture, on port &H80:

- at 1000 and at 100000 reads, porttime's fast mode takes no more
  instructions per read than the bare IN loop, and its normal mode no more
  than the bare pread loop;
- in each mode, porttime's instructions per read at 100000 reads are at
  most GROWTH above those at 1000 reads.

Each figure is the least of REPETITIONS runs. The kernel's timer interrupt
falls every 4 million instructions or so and costs about ten thousand: the
least of the short runs holds none, and in the long normal-mode loops,
which hold some fifteen, they add about 0.2 % to porttime's loop and the
bare one's alike. Counted instructions do not move with the host's load.

  counted_reads.py --arch ARCH --porttime P --library L --bare-loops B
"""
import sys

from perf_test import parse, verdict
from bench.loops import PORTTIME, least_per_read, run_loops

PORT = 0x80
COUNTS = (1000, 100000)
REPETITIONS = 5
# The most that the instructions per read may grow from 1000 to 100000
# reads: the timer interrupts' share with room to spare; a cost that grows
# with the count exceeds it.
GROWTH = 0.01
# porttime's loop in each mode, and the bare loop it must not exceed.
AGAINST = {"fast": "in", "normal": "pread"}
# porttime shows its time to a ten-thousandth of a millisecond: here 100
# instructions, of which its figure may be up to half above the count. It
# exceeds a bare loop when even the least count it can stand for does.
ROUNDING = 50


def main() -> int:
    args, programs = parse("bare_loops", 480)
    runs = [(loop, count, REPETITIONS) for loop in (PORTTIME,) + tuple(AGAINST.values())
            for count in COUNTS]
    per = least_per_read(run_loops(args.arch, programs, PORT, runs, True, args.time_limit))

    failures = []
    for mode, bare in AGAINST.items():
        for count in COUNTS:
            ours, theirs = per[(mode, count)], per[(bare, count)]
            print(f"{mode} mode, {count} reads: {ours:.3f} instructions per read; "
                  f"bare {bare} loop {theirs:.3f}")
            if ours - ROUNDING / count > theirs:
                failures.append(f"{mode} mode at {count} reads: {ours:.3f} instructions per read, "
                                f"more than the bare {bare} loop's {theirs:.3f}")
        short, long = (per[(mode, count)] for count in COUNTS)
        if long > short * (1 + GROWTH):
            failures.append(f"{mode} mode: {long:.3f} instructions per read at {COUNTS[1]} reads, "
                            f"{short:.3f} at {COUNTS[0]}: the cost grows with the count")
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
