#!/usr/bin/env python3
"""Makes the release of the sources' HEAD with scripts/release while this
machine's compilers and build tools are out of reach: a folder of stand-ins
for cc, c++, gcc, g++, cmake, ninja and the cross compilers comes first in
PATH, with CC and CXX naming them, and each stand-in fails and leaves its
name behind. The release must still be made, by the root's tools alone:

- no stand-in ran, and the four files and SHA256SUMS are there, the sums
  right;
- the build record's Checksums-Sha256 are the files', its
  Installed-Build-Depends are the root's packages exactly, with their
  versions, and its Build-Date is the commit's;
- each ELF file of both .debs names, in its .comment section, the version of
  the root's compiler for its architecture, and porttime.exe the major
  version of the root's mingw-w64 compiler, so a build by any other compiler
  (this machine's, on another Debian release) is caught;
- the manual page and the changelog of the .deb carry one date;
- lintian passes both .debs as it passes the package label's (the package
  tests' run_lintian.py judges);
- both .debs install, run and are purged in the root, a Debian 12 machine
  (the i386 one through its i386 architecture)."""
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
# The entries that the installed porttime reads, and the start of its
# dialogue after the banner.
ENTRIES = "&H80\n100\n"
PROMPT = "I/O Address[200]: Times[1000]: "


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


def check_compilers(out: Path, version: str, installed: dict[str, str]) -> list[str]:
    failures = []
    compilers = {"amd64": installed.get("gcc-12"), "i386": installed.get("gcc-12-i686-linux-gnu")}
    for arch, compiler in compilers.items():
        members = deb_members(out / f"porttime_{version}_{arch}.deb")
        elf = {name: body for name, body in members.items() if body.startswith(b"\x7fELF")}
        if not elf:
            failures.append(f"the {arch} package holds no ELF file")
        for name, body in elf.items():
            named = {v.decode() for v in re.findall(rb"GCC: \(Debian ([^)]+)\)", body)}
            # The cross compilers name their version without the "cross" suffix.
            if not named or any(compiler is None or not compiler.startswith(v) for v in named):
                failures.append(f"{arch} {name} was built by GCC {sorted(named)}, "
                                f"the root's compiler is {compiler}")
    with zipfile.ZipFile(out / "porttime-win32.zip") as archive:
        exe = [archive.read(n) for n in archive.namelist() if n.endswith("porttime.exe")]
    mingw = installed.get("gcc-mingw-w64-i686-posix", "")
    found = re.findall(rb"GCC: \(GNU\) (\d+)-posix", exe[0]) if exe else []
    majors = {v.decode() for v in found}
    if not majors or majors != {mingw.split(".")[0]}:
        failures.append(f"porttime.exe was built by mingw-w64 GCC {sorted(majors)}, "
                        f"the root's is {mingw or 'missing'}")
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


def check_lintian(out: Path, version: str, lintian: str, judge: Path) -> list[str]:
    failures = []
    for arch in ("amd64", "i386"):
        deb = out / f"porttime_{version}_{arch}.deb"
        if subprocess.run([sys.executable, judge, "--lintian", lintian, "--deb", deb]).returncode:
            failures.append(f"lintian does not pass {deb.name}")
    return failures


def check_installs(source: Path, root: Path, out: Path, version: str) -> list[str]:
    failures = []
    for arch in ("amd64", "i386"):
        deb = f"/release/porttime_{version}_{arch}.deb"
        script = (f"dpkg -i {deb} >/dev/null && printf '{ENTRIES}' | porttime; status=$?; "
                  "dpkg --purge porttime >/dev/null && exit $status")
        ran = subprocess.run(
            [source / "scripts/debian-root", "enter", root, "--no-network",
             "--bind", f"{out}:/release", "--", "sh", "-c", script],
            capture_output=True, text=True)
        if ran.returncode != 0 or PROMPT not in ran.stdout:
            failures.append(f"the {arch} package in the root: status {ran.returncode}\n"
                            f"stdout: {ran.stdout!r}\nstderr: {ran.stderr!r}")
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=Path,
                        help="the sources, a git work tree whose HEAD is released")
    parser.add_argument("--lintian", required=True)
    args = parser.parse_args()
    source = args.source.resolve()
    if os.geteuid() != 0:
        print("skipped: making a Debian root needs root")
        return 77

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

        sums = dict(reversed(line.split("  ", 1))
                    for line in (out / "SHA256SUMS").read_text().splitlines())
        record_name = next((name for name in sums if name.endswith(".buildinfo")), None)
        if len(sums) != 4 or record_name is None:
            print(f"SHA256SUMS names {sorted(sums)}, not three files and a build record")
            return 1
        for name, digest in sums.items():
            if hashlib.sha256((out / name).read_bytes()).hexdigest() != digest:
                failures.append(f"SHA256SUMS is wrong for {name}")

        record = deb822((out / record_name).read_text())
        version = record.get("Version", "")
        listed = [line.split() for line in record.get("Checksums-Sha256", "").splitlines()
                  if line.strip()]
        expected = {f"porttime_{version}_amd64.deb", f"porttime_{version}_i386.deb",
                    "porttime-win32.zip"}
        if {entry[2] for entry in listed} != expected:
            failures.append(f"Checksums-Sha256 lists {listed}, not {sorted(expected)}")
        for digest, size, name in listed:
            body = (out / name).read_bytes()
            if digest != hashlib.sha256(body).hexdigest() or int(size) != len(body):
                failures.append(f"Checksums-Sha256 is wrong for {name}")

        recorded = [line.strip().rstrip(",")
                    for line in record.get("Installed-Build-Depends", "").splitlines()
                    if line.strip()]
        actual = root_packages(root)
        if not actual or recorded != actual:
            only_recorded = sorted(set(recorded) - set(actual))
            only_root = sorted(set(actual) - set(recorded))
            failures.append("Installed-Build-Depends is not the root's packages: "
                            f"{len(only_recorded)} only recorded {only_recorded[:5]}, "
                            f"{len(only_root)} only in the root {only_root[:5]}")
        epoch = int(subprocess.run(["git", "-c", f"safe.directory={source}", "-C", source,
                                    "log", "-1", "--format=%ct"],
                                   check=True, capture_output=True, text=True).stdout)
        build_date = email.utils.format_datetime(datetime.fromtimestamp(epoch, timezone.utc))
        if record.get("Build-Date") != build_date:
            failures.append(f"Build-Date is {record.get('Build-Date')!r}, not {build_date!r}")

        installed = dict(re.fullmatch(r"(\S+) \(= (\S+)\)", entry).groups() for entry in actual)
        failures += check_compilers(out, version, installed)
        failures += check_dates(out / f"porttime_{version}_amd64.deb")
        failures += check_lintian(out, version, args.lintian,
                                  source / "tests/package/run_lintian.py")
        failures += check_installs(source, root, out, version)
        print(*failures, sep="\n")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
