#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds a release file twice with Debian's reprotest, and passes when the
two are the same bytes: the Debian packages from the source package (a
.dsc, which reprotest unpacks and builds with dpkg-buildpackage), or the
Windows zip from a copy of the sources. The second build varies what
reproducible-builds.org varies: its folder (a path of another length), the
clock (faketime, more than a year on), the umask, the time zone, the
locale, the host and domain names, HOME, PATH and the rest of the
environment, the kernel's name and version, address space randomisation,
the number of processors and with it the parallel jobs, and the order in
which folders list their files (disorderfs). On a difference, reprotest has
diffoscope show it, member by member. The user is not varied: reprotest
switches users with sudo's -h option, which Debian 12's sudo refuses; the
packages' members are root's whoever builds them.

For the zip only what it needs is built: the sources (the files git tracks,
and those it has not been told to ignore) are configured afresh without the
tests, and the package target is built. The copy has no git, so both builds
take their date from the changelog, as the source package's do."""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from support.sources import copy_sources

# Inside the copy, so that the build's folder is varied with the sources'.
BUILD_FOLDER = "build/reprotest"


def build_command(cmake: str, generator: str, build_type: str, toolchain: str) -> str:
    """The shell command that makes the artifact in the sources' folder."""
    configure = [cmake, "-S", ".", "-B", BUILD_FOLDER, "-G", generator,
                 f"-DCMAKE_BUILD_TYPE={build_type}", "-DBUILD_TESTING=OFF"]
    if toolchain:
        configure += ["--toolchain", toolchain]
    build = [cmake, "--build", BUILD_FOLDER, "--target", "package"]
    # As many jobs as the processors reprotest leaves the build.
    return f'{shlex.join(configure)} && {shlex.join(build)} --parallel "$(nproc)"'


def reprotest(work: Path, build: list, env=None) -> int:
    """reprotest's two builds: build is what follows its options (the
    source, or the source root, a build command and the artifacts)."""
    program = shutil.which("reprotest")
    if not program:
        print("reprotest is missing (scripts/deps installs it)")
        return 1
    # The control build runs on one processor, the other on more. Only the
    # C locales are sure to be installed: the other build takes C
    # (reprotest's default, Estonian, would fall back to it with a warning
    # from every program).
    result = subprocess.run([program, "--min-cpus=1", "--vary=locales.locale+=C",
                             "--store-dir", str(work / "artifacts")] + build + ["--", "null"],
                            env=env)
    return 0 if result.returncode == 0 else 1


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=Path, help="the sources' folder")
    parser.add_argument("--source-package", type=Path,
                        help="the folder of the source package (.dsc) to build; else the "
                        "zip is built from the sources")
    parser.add_argument("--artifact", help="the zip's file name")
    parser.add_argument("--cmake")
    parser.add_argument("--generator")
    parser.add_argument("--build-type")
    parser.add_argument("--toolchain", default="",
                        help="the toolchain file, relative to the sources where it lies in them")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="porttime-reproducible-") as work:
        work = Path(work)
        if args.source_package:
            dsc = sorted(args.source_package.glob("*.dsc"))
            if not dsc:
                print(f"no .dsc in {args.source_package}: sbuild.source has not made it")
                return 1
            # The package's tests run in every other build of it (sbuild's,
            # dpkg-buildpackage's); here both builds leave them out, which
            # changes no file of the packages.
            return reprotest(work, [str(dsc[0].resolve())],
                             env=dict(os.environ, DEB_BUILD_OPTIONS="nocheck"))
        copy = work / "source"
        copy_sources(args.source.resolve(), copy)
        command = build_command(args.cmake, args.generator, args.build_type, args.toolchain)
        print("build command:", command, flush=True)
        return reprotest(work, ["--source-root", str(copy), command,
                                f"{BUILD_FOLDER}/{args.artifact}"])


if __name__ == "__main__":
    sys.exit(main())
