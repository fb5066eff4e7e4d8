#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lints the manual page: mandoc -Tlint reports nothing, and man -l renders
it with all of groff's warnings on and none given, at a wide and a narrow width,
with the version in its footer."""
import argparse
import os
import subprocess
import sys


def footer_failures(shown: str, version: str) -> list[str]:
    """What is wrong with the last line of the page that man shows: it must
    name porttime and its version."""
    lines = shown.splitlines()
    if not lines:
        return ["man -l shows nothing of the page"]
    if f"porttime {version}" not in lines[-1]:
        return [f"the footer does not name porttime {version}: {lines[-1]!r}"]
    return []


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()

    failures = []
    lint = subprocess.run(["mandoc", "-Tlint", args.page], capture_output=True, text=True)
    if lint.returncode != 0 or lint.stdout or lint.stderr:
        failures.append(f"mandoc -Tlint (status {lint.returncode}):\n{lint.stdout}{lint.stderr}")
    for width in ("80", "40"):
        env = dict(os.environ, MANWIDTH=width, LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        shown = subprocess.run(["man", "--warnings=w", "-l", args.page], capture_output=True,
                               text=True, env=env)
        if shown.returncode != 0 or shown.stderr:
            failures.append(f"man -l at width {width} (status {shown.returncode}):\n{shown.stderr}")
        else:
            failures += footer_failures(shown.stdout, args.version)
    print(*failures, sep="\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
