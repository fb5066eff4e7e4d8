#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The key wait of porttime.exe on a Wine console.

The two entries and then two more keys, a letter and an arrow key (which
the console reports as two codes), are typed at once: the two keys are
pending when the wait begins and must not end it. Once the last result
line is on the console and the program sleeps in its wait's first pause
(it pauses only after discarding the keys typed before), a key ends the
wait, and the program exits with 0.
"""
import argparse
import os
import re
import sys
import tempfile

from support.terminal import WaitTimedOut, open_terminal, pump
from support.wine import (place_beside_dll, start_on_terminal, wait_for_console_input,
                          wait_for_sleep)

ENTRIES_THEN_KEYS = b"\r10\rx\x1b[A"
LAST_LINE = re.compile(rb"Fast mode time cost:.*ms", re.DOTALL)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sim", required=True, help="folder of the simulated dravik.dll")
    args = parser.parse_args()

    failures = []
    with tempfile.TemporaryDirectory(prefix="porttime-key-wait-") as work:
        program_path = place_beside_dll(args.program, args.sim, work)
        env = dict(os.environ)
        env.pop("DRAVIK_SIM", None)
        env.pop("DRAVIK_SIM_LOG", None)
        master, slave = open_terminal(80, 24)
        with open(os.path.join(work, "stderr"), "wb") as stderr:
            program = start_on_terminal([program_path], slave, env, work, stderr)
        try:
            if not wait_for_console_input(master, slave, program, 60):
                print("Wine's console never took key input from the terminal")
                return 1
            os.write(master, ENTRIES_THEN_KEYS)
            drawn = pump(master, program, 60, until=lambda d: LAST_LINE.search(d) is not None)
            if not LAST_LINE.search(drawn):
                failures.append(f"the result lines never appeared: {drawn!r}")
            # In its first pause the wait has discarded the keys typed with
            # the entries, and goes on.
            paused = wait_for_sleep(master, program, os.path.basename(program_path), 60)
            if program.poll() is not None:
                failures.append("the wait ended on keys typed before it began")
            elif not paused:
                failures.append("the program never paused in its key wait")
            else:
                os.write(master, b"k")
                try:
                    pump(master, program, 30)
                except WaitTimedOut:
                    failures.append("a key typed during the wait did not end it")
                else:
                    if program.wait(timeout=30) != 0:
                        failures.append(f"exit status {program.returncode}, expected 0")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            os.close(master)
            os.close(slave)
    print(*failures, sep="\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
