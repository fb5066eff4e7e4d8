#!/usr/bin/env python3
"""Runs lintian on the Debian package: no error or warning is allowed, and
no tag about hardening at any level, the info tags included (and no
override of one that lintian no longer needs). Overridden tags are shown
too, so that lintian always reports something, the package's own override
at least: a run whose tags cannot be read fails. lintian leaves files of
its own in the temporary folder; it gets one of its own, removed after
it."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# A tag line: its level (O for an overridden tag), the package, the tag.
TAG = re.compile(r"([A-Z]): \S+: (\S+)")


def lintian_failures(status: int, shown: str) -> list[str]:
    """What is wrong, from lintian's exit status and its output."""
    tags = [(found.group(1), found.group(2), line) for line in shown.splitlines()
            if (found := TAG.match(line))]
    failures = [f"lintian ended with status {status}"] if status != 0 else []
    if not tags:
        failures.append("lintian reported no tag, not even the package's override: "
                        "its output was not read")
    failures += [f"hardening tag: {line}" for level, tag, line in tags
                 if level != "O" and "hardening-" in line]
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--lintian", required=True)
    parser.add_argument("--deb", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="porttime-lintian-") as work:
        result = subprocess.run(
            [args.lintian, "--display-info", "--show-overrides", "--fail-on", "error,warning",
             args.deb], capture_output=True, text=True, env={**os.environ, "TMPDIR": work})
    print(result.stdout, result.stderr, sep="", end="")
    failures = lintian_failures(result.returncode, result.stdout)
    print(*failures, sep="\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
