#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the release of the sources' HEAD with scripts/release while this
machine's compilers and build tools are out of reach: a folder of stand-ins
for cc, c++, gcc, g++, cmake, ninja and the cross compilers comes first in
PATH, with CC and CXX naming them, and each stand-in fails and leaves its
name behind. The release must still be made, by the roots' tools alone:

- no stand-in ran, and the release's files are there: the source package,
  both architectures' packages and -dbgsym packages, the zip, the static
  programs' tarballs with the list of their toolchain's packages, dpkg's
  .buildinfo and .changes of the source and of each build; SHA256SUMS names
  every file but the records and logs, and its sums are right;
- each build's .buildinfo says it was built natively for its architecture,
  its package holds ELF files, and each of their debug files (in the
  -dbgsym package) names, in its .comment section, the version of the
  compiler the .buildinfo lists, and porttime.exe the major
  version of the release root's mingw-w64 compiler, so a build by any other
  compiler (this machine's, on another Debian release) is caught;
- the manual page and the changelog of the .deb carry one date, and the
  zip's members the changelog's time, the release's source date."""
import argparse
import email.utils
import gzip
import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from datetime import datetime, timezone
from pathlib import Path

STAND_INS = ["cc", "c++", "gcc", "g++", "cpp", "cmake", "ninja", "ld",
             "x86_64-linux-gnu-gcc", "x86_64-linux-gnu-g++",
             "i686-linux-gnu-gcc", "i686-linux-gnu-g++",
             "i686-w64-mingw32-gcc", "i686-w64-mingw32-g++",
             "i686-w64-mingw32-gcc-posix", "i686-w64-mingw32-g++-posix"]
ARCHES = ("amd64", "i386")
# What is not in SHA256SUMS: the records of each build (they hold its date
# and name the sums of what they cover) and sbuild's logs.
RECORDS = (".buildinfo", ".changes", ".build")


def stand_ins(folder: Path) -> Path:
    """Failing stand-ins for the build tools; each appends its name to the
    returned file when run."""
    used = folder / "used"
    for name in STAND_INS:
        path = folder / name
        path.write_text(f"#!/bin/sh\necho {name} >>{used}\n"
                        f"echo \"this machine's {name} was run\" >&2\nexit 1\n")
        path.chmod(0o755)
    return used


def deb822(text: str) -> dict[str, str]:
    """The fields of one deb822 paragraph, continuation lines joined by
    newlines."""
    fields: dict[str, str] = {}
    name = None
    for line in text.splitlines():
        if line.startswith(" ") and name:
            fields[name] += "\n" + line[1:]
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def root_packages(root: Path) -> list[str]:
    """The root's installed packages as the build record lists them."""
    shown = subprocess.run(
        ["dpkg-query", f"--admindir={root}/var/lib/dpkg", "-W", "-f",
         "${db:Status-Abbrev}|${Package}|${Architecture}|${Version}\n"],
        check=True, capture_output=True, text=True).stdout
    native = subprocess.run(["dpkg", f"--admindir={root}/var/lib/dpkg", "--print-architecture"],
                            check=True, capture_output=True, text=True).stdout.strip()
    packages = []
    for line in shown.splitlines():
        status, name, arch, version = line.split("|")
        if status.strip() == "ii":
            qualified = name if arch in (native, "all") else f"{name}:{arch}"
            packages.append(f"{qualified} (= {version})")
    return sorted(packages)


def deb_members(deb: Path) -> dict[str, bytes]:
    """The regular files of a .deb's data, by their path."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True,
                          capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return {member.name.lstrip("./"): archive.extractfile(member).read()
                for member in archive if member.isfile()}


def built_with(record: dict[str, str]) -> dict[str, str]:
    """The packages of a .buildinfo's Installed-Build-Depends, by name."""
    entries = [line.strip().rstrip(",") for line in
               record.get("Installed-Build-Depends", "").splitlines() if line.strip()]
    return dict(re.fullmatch(r"(\S+) \(= (\S+)\)", entry).groups() for entry in entries)


def check_builds(out: Path, version: str) -> list[str]:
    failures = []
    for arch in ARCHES:
        record = deb822((out / f"porttime_{version}_{arch}.buildinfo").read_text())
        if (record.get("Build-Architecture"), record.get("Architecture")) != (arch, arch):
            failures.append(f"the {arch} build was made on {record.get('Build-Architecture')} "
                            f"for {record.get('Architecture')}, not natively")
        compiler = built_with(record).get("gcc-12") or built_with(record).get("gcc-14")
        if not any(body.startswith(b"\x7fELF") for body in
                   deb_members(out / f"porttime_{version}_{arch}.deb").values()):
            failures.append(f"the {arch} package holds no ELF file")
        # dh_strip takes the .comment section out of the package's files and
        # leaves it in their debug files, one a build id.
        debug = {name: body for name, body in
                 deb_members(out / f"porttime-dbgsym_{version}_{arch}.deb").items()
                 if "/.build-id/" in name and name.endswith(".debug")}
        if len(debug) < 2:
            failures.append(f"the {arch} -dbgsym package holds {sorted(debug)}, not the debug "
                            "files of the program and the library")
        for name, body in debug.items():
            named = {v.decode() for v in re.findall(rb"GCC: \(Debian ([^)]+)\)", body)}
            if not named or any(compiler is None or not compiler.startswith(v) for v in named):
                failures.append(f"{arch} {name} was built by GCC {sorted(named)}, "
                                f"the build's record lists {compiler}")
    return failures


def check_zip(out: Path, installed: dict[str, str], epoch: int) -> list[str]:
    failures = []
    with zipfile.ZipFile(out / "porttime-win32.zip") as archive:
        exe = [archive.read(n) for n in archive.namelist() if n.endswith("porttime.exe")]
        times = {info.date_time for info in archive.infolist()}
    mingw = installed.get("gcc-mingw-w64-i686-posix", "")
    found = re.findall(rb"GCC: \(GNU\) (\d+)-posix", exe[0]) if exe else []
    majors = {v.decode() for v in found}
    if not majors or majors != {mingw.split(".")[0]}:
        failures.append(f"porttime.exe was built by mingw-w64 GCC {sorted(majors)}, "
                        f"the root's is {mingw or 'missing'}")
    # Zip times are local times to two seconds; the build's zone is UTC.
    dated = datetime.fromtimestamp(epoch - epoch % 2, timezone.utc).timetuple()[:6]
    if times != {dated}:
        failures.append(f"the zip's members are dated {sorted(times)}, not the changelog's {dated}")
    return failures


def check_dates(deb: Path) -> list[str]:
    members = deb_members(deb)
    page = gzip.decompress(members["usr/share/man/man1/porttime.1.gz"]).decode()
    changelog = gzip.decompress(members["usr/share/doc/porttime/changelog.gz"]).decode()
    heading = re.search(r"^\.TH \S+ \S+ (\S+)", page, re.MULTILINE)
    trailer = re.search(r"^ -- .+?>  (.+)$", changelog, re.MULTILINE)
    if not heading or not trailer:
        return [f"no date found in the manual page ({heading is not None}) "
                f"or the changelog ({trailer is not None})"]
    released = email.utils.parsedate_to_datetime(trailer.group(1)).strftime("%Y-%m-%d")
    if heading.group(1) != released:
        return [f"the manual page says {heading.group(1)}, the changelog {released}"]
    return []


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=Path,
                        help="the sources, a git work tree whose HEAD is released")
    args = parser.parse_args()
    source = args.source.resolve()
    if os.geteuid() != 0:
        print("skipped: making a Debian root needs root")
        return 77
    changelog = source / "debian/changelog"
    version = subprocess.run(["dpkg-parsechangelog", "-l", changelog, "-SVersion"],
                             check=True, capture_output=True, text=True).stdout.strip()
    epoch = int(subprocess.run(["dpkg-parsechangelog", "-l", changelog, "-STimestamp"],
                               check=True, capture_output=True, text=True).stdout)

    with tempfile.TemporaryDirectory(prefix="porttime-release-test-") as work:
        work = Path(work)
        work.chmod(0o755)  # apt downloads into the root as its own user
        (work / "stand-ins").mkdir()
        used = stand_ins(work / "stand-ins")
        env = dict(os.environ, PATH=f"{work / 'stand-ins'}:{os.environ['PATH']}",
                   CC=str(work / "stand-ins/cc"), CXX=str(work / "stand-ins/c++"))
        out, root = work / "out", work / "root"
        made = subprocess.run([source / "scripts/release", "--out", out, "--root", root],
                              env=env)
        if made.returncode != 0:
            print(f"scripts/release failed ({made.returncode})")
            return 1
        failures = []
        if used.exists():
            failures.append(f"the release ran this machine's {used.read_text().split()}")

        expected = {f"porttime_{version}.dsc", "porttime-win32.zip", "toolchain-packages.txt"}
        expected |= {f"porttime-{version}-linux-{cpu}.tar.gz" for cpu in ("i586", "x86_64")}
        expected |= {f"porttime_{version}_source{kind}" for kind in (".buildinfo", ".changes")}
        for arch in ARCHES:
            expected |= {f"porttime_{version}_{arch}.deb", f"porttime-dbgsym_{version}_{arch}.deb",
                         f"porttime_{version}_{arch}.buildinfo",
                         f"porttime_{version}_{arch}.changes"}
        present = {path.name for path in out.iterdir()}
        if expected - present:
            print(f"the release has no {sorted(expected - present)}; it has {sorted(present)}")
            return 1
        sums = dict(reversed(line.split("  ", 1))
                    for line in (out / "SHA256SUMS").read_text().splitlines())
        summed = {name for name in present - {"SHA256SUMS"} if not name.endswith(RECORDS)}
        if set(sums) != summed:
            failures.append(f"SHA256SUMS names {sorted(sums)}, not {sorted(summed)}")
        for name, digest in sums.items():
            if hashlib.sha256((out / name).read_bytes()).hexdigest() != digest:
                failures.append(f"SHA256SUMS is wrong for {name}")

        installed = dict(re.fullmatch(r"(\S+) \(= (\S+)\)", entry).groups()
                         for entry in root_packages(root))
        failures += check_builds(out, version)
        failures += check_zip(out, installed, epoch)
        failures += check_dates(out / f"porttime_{version}_amd64.deb")
        print(*failures, sep="\n")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
