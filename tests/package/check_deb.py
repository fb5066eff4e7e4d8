#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks what the Debian package holds, beyond what lintian judges: the
files and nothing else, the version and architecture that the project and
its program have, dependencies that dpkg-shlibdeps found in the system's
libraries and not in our own, no maintainer scripts, and a copyright file
in the machine-readable format whose licence is the text of LICENSE."""
import argparse
import io
import re
import subprocess
import sys
import tarfile

FILES = [
    "./usr/bin/porttime",
    "./usr/lib/porttime/libdravik.so",
    "./usr/share/doc/porttime/changelog.gz",
    "./usr/share/doc/porttime/copyright",
    "./usr/share/lintian/overrides/porttime",
    "./usr/share/man/man1/porttime.1.gz",
]
# Debian's architecture for the ELF machine of the packaged program
# (e_machine EM_386, EM_X86_64).
ARCHITECTURES = {3: "i386", 62: "amd64"}
# The control archive's members: no maintainer scripts.
CONTROL_FILES = {"control", "md5sums"}
COPYRIGHT_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def run(*command: str) -> bytes:
    return subprocess.run(command, check=True, capture_output=True).stdout


def archive(deb: str, part: str) -> tarfile.TarFile:
    """The data (--fsys-tarfile) or control (--ctrl-tarfile) archive."""
    return tarfile.open(fileobj=io.BytesIO(run("dpkg-deb", part, deb)))


def paragraphs(text: str) -> list[dict[str, str]]:
    """Debian control paragraphs: fields, continuation lines joined by
    newlines, with their one leading blank and a lone "." as an empty line."""
    result = []
    for block in re.split(r"\n\s*\n", text.strip("\n")):
        fields: dict[str, str] = {}
        name = None
        for line in block.split("\n"):
            if line.startswith((" ", "\t")) and name:
                body = line[1:]
                fields[name] += "\n" + ("" if body == "." else body)
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        result.append(fields)
    return result


def copyright_failures(text: str, license_text: str) -> list[str]:
    header, *rest = paragraphs(text)
    failures = []
    if header.get("Format") != COPYRIGHT_FORMAT or header.get("Upstream-Name") != "porttime":
        failures.append(f"copyright header paragraph is {header}")
    files = [p for p in rest if p.get("Files") == "*"]
    if len(files) != 1:
        return failures + [f"copyright has no single 'Files: *' paragraph: {rest}"]
    holder = re.search(r"^Copyright \(c\) (.+)$", license_text, re.MULTILINE)
    licence = files[0].get("License", "")
    name, _, body = licence.partition("\n")
    expected_body = license_text[holder.end():].strip("\n") if holder else None
    if not holder or files[0].get("Copyright") != holder.group(1):
        failures.append(f"copyright names {files[0].get('Copyright')!r}, LICENSE "
                        f"{holder.group(1) if holder else None!r}")
    if name != "Expat" or body != expected_body:
        failures.append(f"copyright licence is {licence!r}, expected Expat with the text of LICENSE")
    return failures


def control_failures(text: str, version: str, machine: str | None) -> list[str]:
    """What is wrong with the control fields that dpkg-deb --field shows,
    for a package whose program is built for machine."""
    control = paragraphs(text)[0]
    failures = []
    for field, value in {"Package": "porttime", "Version": version}.items():
        if control.get(field) != value:
            failures.append(f"{field} is {control.get(field)!r}, expected {value!r}")
    if machine is None or control.get("Architecture") != machine:
        failures.append(f"Architecture is {control.get('Architecture')!r}, "
                        f"but porttime is built for {machine!r}")
    depends = control.get("Depends", "")
    if not re.match(r"libc6 \(>= [\d.]+\)", depends) or "dravik" in depends:
        failures.append(f"Depends {depends!r} must name libc6 and not our own library")
    return failures


def control_archive_failures(names: list[str]) -> list[str]:
    """What is wrong with the control archive's members: the control file
    and its checksums, and no maintainer script."""
    held = {name.removeprefix("./") for name in names} - {".", ""}
    if held != CONTROL_FILES:
        return [f"control archive holds {sorted(held)}, expected {sorted(CONTROL_FILES)}: "
                "the package needs no maintainer scripts"]
    return []


def member(tree: tarfile.TarFile, name: str) -> bytes:
    """A file of the data archive; nothing where it has no such file (the
    list of files says so)."""
    return tree.extractfile(name).read() if name in tree.getnames() else b""


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--license", required=True, help="the LICENSE file of the sources")
    args = parser.parse_args()

    failures = []
    tree = archive(args.deb, "--fsys-tarfile")
    files = sorted(m.name for m in tree.getmembers() if not m.isdir())
    if files != FILES:
        failures.append(f"package holds {files}, expected {FILES}")

    header = member(tree, "./usr/bin/porttime")[:20]
    machine = ARCHITECTURES.get(int.from_bytes(header[18:20], "little"))
    failures += control_failures(run("dpkg-deb", "--field", args.deb).decode(), args.version,
                                 machine)
    failures += control_archive_failures(archive(args.deb, "--ctrl-tarfile").getnames())

    with open(args.license, encoding="utf-8") as license_file:
        license_text = license_file.read()
    copyright_text = member(tree, "./usr/share/doc/porttime/copyright")
    failures += copyright_failures(copyright_text.decode(), license_text)

    print(*failures, sep="\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
