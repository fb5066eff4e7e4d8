#!/usr/bin/env python3
"""Runs lintian on the Debian package: no error or warning is allowed, and
no tag about hardening at any level, the info tags included (and no
override of one that lintian no longer needs). lintian leaves files of its
own in the temporary folder; it gets one of its own, removed after it."""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--lintian", required=True)
    parser.add_argument("--deb", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="porttime-lintian-") as work:
        result = subprocess.run(
            [args.lintian, "--display-info", "--fail-on", "error,warning", args.deb],
            capture_output=True, text=True, env={**os.environ, "TMPDIR": work})
    print(result.stdout, result.stderr, sep="", end="")
    hardening = [line for line in result.stdout.splitlines()
                 if re.match(r"[A-Z]: \S+: \S+", line) and "hardening-" in line]
    if hardening:
        print("hardening tags:", *hardening, sep="\n")
    return 1 if result.returncode != 0 or hardening else 0


if __name__ == "__main__":
    sys.exit(main())
