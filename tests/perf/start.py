#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The guest's start, in one boot whose clock counts instructions
(bench/start.py), porttime run as scripts/run runs it on entries piped in:

- the kernel is entered directly (no "HdrS" set-up header in its boot
  parameters), the quick start, and the host said nothing of a slow one;
- the instructions from the machine's start to porttime's first prompt
  are at most MARGIN above the architecture's figure in START.

Counted from boot to boot on the same kernel, the start moves by about
0.02 %, so the margin is never reached by chance. It is well below what
each part of the quick start saves, each lost alone (x86_64, i386; the
table is in bench/README.md): the direct entry +615 % and +444 %, the
crypto self-tests skipped +120 % and +697 %, ISA plug-and-play not probed
(i386) +67 %, the uncompressed initramfs +23 % and +42 %. And it leaves
room for the small changes of a new kernel of the same Debian suite (the
kernel's package is printed): where one moves the start by more, its
figure here is taken again.

  start.py --arch ARCH --porttime P --library L --first-prompt F
"""
import contextlib
import io
import sys

from perf_test import parse, verdict
from bench.start import start
from guest.arches import arch
from guest.downloads import kernel_package

# Instructions to the first prompt, on linux-image-6.1.0-59 (6.1.195-1).
START = {"x86_64": 731_833_000, "i386": 527_779_000}
MARGIN = 0.10


def main() -> int:
    args, programs = parse("first_prompt", 300)
    target = arch(args.arch)
    said = io.StringIO()
    with contextlib.redirect_stderr(said):
        measured = start(target.name, programs, True, time_limit=args.time_limit)
    sys.stderr.write(said.getvalue())
    count, ceiling = measured["instructions"], START[target.name] * (1 + MARGIN)
    print(f"{target.name} guest, kernel {kernel_package(target)}: {count} instructions to the "
          f"first prompt, at most {ceiling:.0f} allowed; entered directly: {measured['direct']}")
    failures = []
    if "slow start" in said.getvalue():
        failures.append("the host took the slow start")
    if not measured["direct"]:
        failures.append("the kernel was not entered directly: the slow start")
    if count > ceiling:
        failures.append(f"the start took {count} instructions, more than {MARGIN:.0%} above "
                        f"{START[target.name]}")
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
