#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs console_writer_probe.exe under Wine on a console of its own and
reports what the probe found."""
import argparse
import os
import sys
import tempfile

from support.terminal import open_terminal, pump
from support.wine import start_on_terminal


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="porttime-writer-") as work:
        master, slave = open_terminal(70, 24)
        errors = os.path.join(work, "stderr")
        with open(errors, "wb") as stderr:
            probe = start_on_terminal([os.path.abspath(args.probe)], slave, dict(os.environ),
                                      work, stderr)
        pump(master, probe, 60)
        status = probe.wait()
        os.close(master)
        os.close(slave)
        found = open(errors, "rb").read().decode(errors="replace")
    if status != 0 or found:
        print(f"probe exit status {status}", found, sep="\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
