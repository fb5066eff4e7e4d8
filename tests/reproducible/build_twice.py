#!/usr/bin/env python3
"""Builds the release artifact of one kind of build (the .deb of x86-64 or
i686, the Windows zip) twice from a copy of the sources with Debian's
reprotest, and passes when the two are the same bytes. The second build
varies what reproducible-builds.org varies: its folder (a path of another
length), the clock (faketime, more than a year on), the umask, the time
zone, the locale, the host and domain names, HOME, PATH and the rest of the
environment, the kernel's name and version, address space randomisation,
the number of processors and with it the parallel jobs, and the order in
which folders list their files (disorderfs). On a difference, reprotest has
diffoscope show it, member by member. The user is not varied: reprotest
switches users with sudo's -h option, which Debian 12's sudo refuses; the
packages' members are root's whoever builds them.

Only what the artifact needs is built: the sources (the files git tracks,
and those it has not been told to ignore) are configured afresh without the
tests, and the package target is built. The copy has no git, so both builds
take their date from the changelog."""
import argparse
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


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=Path, help="the sources' folder")
    parser.add_argument("--artifact", required=True, help="the artifact's file name")
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--build-type", required=True)
    parser.add_argument("--toolchain", default="",
                        help="the toolchain file, relative to the sources where it lies in them")
    args = parser.parse_args()

    reprotest = shutil.which("reprotest")
    if not reprotest:
        print("reprotest is missing (scripts/deps installs it)")
        return 1
    with tempfile.TemporaryDirectory(prefix="porttime-reproducible-") as work:
        copy = Path(work) / "source"
        copy_sources(args.source.resolve(), copy)
        command = build_command(args.cmake, args.generator, args.build_type, args.toolchain)
        print("build command:", command, flush=True)
        # The control build runs on one processor, the other on more. Only
        # the C locales are sure to be installed: the other build takes C
        # (reprotest's default, Estonian, would fall back to it with a
        # warning from every program).
        result = subprocess.run(
            [reprotest, "--min-cpus=1", "--vary=locales.locale+=C",
             "--store-dir", str(Path(work) / "artifacts"),
             "--source-root", str(copy), command, f"{BUILD_FOLDER}/{args.artifact}",
             "--", "null"])
    return 0 if result.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
