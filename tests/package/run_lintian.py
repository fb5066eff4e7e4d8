#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs lintian on the .changes of the source package and its packages, at
every level (pedantic, info and experimental tags included): no tag is
allowed but those debian/ overrides, each with its reason, and no override
that lintian no longer needs (an info tag), but the one that Debian 13's
lintian alone needs (debian/source/lintian-overrides says why). Overridden tags are shown too,
so that lintian always reports something, the package's own overrides at
least: a run whose tags cannot be read fails. lintian leaves files of its
own in the temporary folder; it gets one of its own, removed after it."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# A tag line: its level (O for an overridden tag), the package, the tag.
TAG = re.compile(r"([A-Z]): [^:]+: (\S+)")
# The override of a tag that only a later release's lintian gives.
LATER_RELEASES_OVERRIDE = re.compile(r"I: porttime source: unused-override "
                                     r"out-of-date-standards-version ")


def lintian_failures(status: int, shown: str) -> list[str]:
    """What is wrong, from lintian's exit status and its output."""
    tags = [(found.group(1), line) for line in shown.splitlines() if (found := TAG.match(line))]
    failures = [f"lintian ended with status {status}"] if status != 0 else []
    if not tags:
        failures.append("lintian reported no tag, not even the package's overrides: "
                        "its output was not read")
    failures += [f"tag not overridden: {line}" for level, line in tags
                 if level != "O" and not LATER_RELEASES_OVERRIDE.match(line)]
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--lintian", required=True)
    parser.add_argument("--changes", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="porttime-lintian-") as work:
        result = subprocess.run(
            [args.lintian, "--pedantic", "--display-info", "--display-experimental",
             "--show-overrides", "--fail-on", "error,warning", args.changes],
            capture_output=True, text=True, env={**os.environ, "TMPDIR": work})
    print(result.stdout, result.stderr, sep="", end="")
    failures = lintian_failures(result.returncode, result.stdout)
    print(*failures, sep="\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
