#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Unpacks the Debian package with dpkg-deb -x into a folder of its own and
runs the unpacked /usr/bin/porttime there with its entries on standard
input: it must load the package's own libdravik.so (through the last,
$ORIGIN/../lib/porttime entry of its RUNPATH, behind $ORIGIN, where the
build folder has it, and the absolute /usr/lib/porttime that an installed
copy uses), print the banner whose copyright line matches LICENSE,
and end with status 0. The lines of the real library without port access
are then checked by the library's own test on the unpacked program."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

INSTALLED_LIBRARY = "/usr/lib/porttime/libdravik.so"
RUNPATH = "$ORIGIN:/usr/lib/porttime:$ORIGIN/../lib/porttime"


def runpath_failures(dynamic: str) -> list[str]:
    """What is wrong with the RUNPATH in readelf -d's dynamic section."""
    runpath = re.search(r"\(RUNPATH\)\s+Library runpath: \[(.*)\]", dynamic)
    if not runpath or runpath.group(1) != RUNPATH:
        return [f"RUNPATH is {runpath and runpath.group(1)!r}, expected {RUNPATH!r}"]
    return []


def loader_failures(loaded: str, library: str) -> list[str]:
    """What is wrong with the libdravik.so that ldd shows the loader finds:
    it must be library."""
    found = re.search(r"^\s*libdravik\.so => (\S+)", loaded, re.MULTILINE)
    if not found or os.path.realpath(found.group(1)) != os.path.realpath(library):
        return [f"libdravik.so is not the unpacked one:\n{loaded}"]
    return []


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    parser.add_argument("--license", required=True, help="the LICENSE file of the sources")
    parser.add_argument("--library-lines", required=True,
                        help="the test of the real library's lines, given a porttime to run")
    args = parser.parse_args()

    if os.path.exists(INSTALLED_LIBRARY):
        print(f"skipped: {INSTALLED_LIBRARY} is installed here and comes before the unpacked one in the RUNPATH")
        return 77
    with open(args.license, encoding="utf-8") as license_file:
        holder = re.search(r"^Copyright \(c\) (.+)$", license_file.read(), re.MULTILINE).group(1)

    with tempfile.TemporaryDirectory(prefix="porttime-unpacked-") as root:
        subprocess.run(["dpkg-deb", "-x", args.deb, root], check=True)
        program = os.path.join(root, "usr/bin/porttime")
        library = os.path.join(root, "usr/lib/porttime/libdravik.so")
        env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "LD_PRELOAD")}
        failures = []

        failures += runpath_failures(subprocess.run(["readelf", "-d", program], check=True,
                                                    capture_output=True, text=True).stdout)
        failures += loader_failures(subprocess.run(["ldd", program], check=True,
                                                   capture_output=True, text=True,
                                                   env=env).stdout, library)

        result = subprocess.run([program], input=b"&H80\n100\n", capture_output=True, env=env,
                                start_new_session=True, timeout=30)
        banner = (f"Tessaly Sample\nCopyright (c) {holder}. MIT License.\n\n"
                  "I/O Address[200]: Times[1000]: ").encode()
        if (result.returncode != 0 or not result.stdout.startswith(banner)
                or result.stdout[len(banner):].count(b"\n") != 2):
            failures.append(f"exit status {result.returncode}\nstdout: {result.stdout!r}\n"
                            f"stderr: {result.stderr!r}\nexpected {banner!r} and two lines")
        if failures:
            print(*failures, sep="\n")
            return 1

        lines = subprocess.run([sys.executable, args.library_lines, program], env=env)
        return 0 if lines.returncode in (0, 77) else 1


if __name__ == "__main__":
    sys.exit(main())
