#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the Debian source package and packages as a user builds them,
dpkg-buildpackage -us -uc, from a copy of the sources (the files git tracks
or would track, or without git every file but the build folders) in the
output folder, where dpkg leaves the .dsc, the tarball, the packages, the
.buildinfo and the .changes, with the build's log beside them for blhc.
The build folder's own architecture is the package's: where it is not the
machine's (the linux-i686 preset on x86-64), dpkg cross-builds it (-a)
without the tests, which that preset runs itself."""
import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

from support.sources import copy_sources


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True, help="the folder dpkg leaves its files in")
    parser.add_argument("--arch", required=True,
                        help="Debian's name for the packages' architecture")
    args = parser.parse_args()

    shutil.rmtree(args.out, ignore_errors=True)
    tree = os.path.join(args.out, "porttime")
    copy_sources(Path(args.source), Path(tree))

    command = ["dpkg-buildpackage", "-us", "-uc"]
    options = [f"parallel={min(os.cpu_count() or 1, 4)}"]
    machine = subprocess.run(["dpkg-architecture", "-qDEB_BUILD_ARCH"], check=True,
                             capture_output=True, text=True).stdout.strip()
    if args.arch != machine:
        command += [f"--host-arch={args.arch}", "--build-profiles=nocheck"]
        options.append("nocheck")
    env = dict(os.environ, DEB_BUILD_OPTIONS=" ".join(options))
    with open(os.path.join(args.out, "build.log"), "wb") as log:
        result = subprocess.run(command, cwd=tree, env=env, stdout=log, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        with open(os.path.join(args.out, "build.log"), "rb") as log:
            sys.stdout.buffer.write(log.read()[-20000:])
        print(f"dpkg-buildpackage ended with status {result.returncode}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
