#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the Windows package with cpack in a folder of its own and checks
what the zip holds: porttime.exe, the note that it goes beside dravik.dll
and names the version, and the licence, both with CR LF line ends; nothing
else (no simulated dravik.dll)."""
import argparse
import glob
import os
import subprocess
import sys
import tempfile
import zipfile


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True, help="CPackConfig.cmake of the build")
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--license", required=True, help="the LICENSE file of the sources")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="porttime-package-") as work:
        subprocess.run([args.cpack, "--config", args.config, "-B", work], check=True,
                       stdout=subprocess.DEVNULL)
        zips = glob.glob(os.path.join(work, "*.zip"))
        if len(zips) != 1:
            print("expected one zip, found", zips)
            return 1
        with zipfile.ZipFile(zips[0]) as package:
            files = {os.path.basename(name): package.read(name)
                     for name in package.namelist() if not name.endswith("/")}

    with open(args.license, "rb") as license_file:
        license_text = license_file.read()

    failures = []
    if sorted(files) != ["LICENSE.txt", "README.txt", "porttime.exe"]:
        failures.append(f"package holds {sorted(files)}, "
                        "expected LICENSE.txt, README.txt and porttime.exe")
    note = files.get("README.txt", b"")
    if (b"dravik.dll" not in note or f"porttime {args.version}\r\n".encode() not in note
            or b"\r\n" not in note or b"\n" in note.replace(b"\r\n", b"")):
        failures.append(f"README.txt must name dravik.dll and porttime {args.version}, "
                        "and end its lines with CR LF")
    if files.get("LICENSE.txt") != license_text.replace(b"\n", b"\r\n"):
        failures.append("LICENSE.txt must be LICENSE with CR LF line ends")
    if not files.get("porttime.exe", b"").startswith(b"MZ"):
        failures.append("porttime.exe is not a Windows program")
    print(*failures, sep="\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
