#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that every ELF file of the Debian package is hardened, with
readelf, for a package of any architecture: relocations bound at start-up
(BIND_NOW) and made read-only after (a GNU_RELRO segment), a stack protector
(__stack_chk_fail imported), and each program position-independent (ET_DYN,
marked PIE or with an interpreter). At least one libc call of the package
is a fortified one (__*_chk). The one function left without a stack
protector, on purpose, is the library's ReadPortValue, the read the normal
run times: it must not read the stack guard (%fs:0x28 on x86-64, %gs:0x14
on i386)."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

PROGRAM_FOLDERS = ("usr/bin", "usr/sbin")
LIBRARY = Path("usr/lib/porttime/libdravik.so")
TIMED_READ = "ReadPortValue"


def is_elf(path: Path) -> bool:
    if not path.is_file() or path.is_symlink():
        return False
    with path.open("rb") as file:
        return file.read(4) == b"\x7fELF"


def elf_files(deb: str, root: Path) -> list[Path]:
    """Unpacks the package under root; the paths of its ELF files there."""
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    return sorted(path.relative_to(root) for path in root.rglob("*") if is_elf(path))


def output(*command) -> str:
    """What a command prints, in the C locale, whose words the checks match."""
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          env={**os.environ, "LC_ALL": "C"}).stdout


def readelf(path: Path, *options: str) -> str:
    return output("readelf", "-W", *options, path)


def dynamic_symbols(text: str) -> list[list[str]]:
    """The rows of the dynamic symbol table that readelf --dyn-syms shows:
    Num, Value, Size, Type, Bind, Vis, Ndx, Name (with its version)."""
    return [fields for fields in map(str.split, text.splitlines())
            if len(fields) >= 8 and re.fullmatch(r"\d+:", fields[0])]


def imports(symbols: list[list[str]]) -> set[str]:
    """The undefined dynamic symbols, without their versions."""
    return {fields[7].split("@")[0] for fields in symbols if fields[6] == "UND"}


def disassembly(path: Path, symbols: list[list[str]], function: str) -> str:
    """objdump's disassembly of the exported function ("" where the library
    exports no such function)."""
    symbol = next((fields for fields in symbols if fields[7].split("@")[0] == function), None)
    if symbol is None:
        return ""
    start, size = int(symbol[1], 16), int(symbol[2], 0)
    return output("objdump", "-d", f"--start-address={start:#x}",
                  f"--stop-address={start + size:#x}", path)


def timed_read_failures(code: str) -> list[str]:
    """What is wrong with the timed read's disassembly: no instruction in
    it, or a read of the stack protector's guard."""
    instructions = re.findall(r"^\s*[0-9a-f]+:\t.*$", code, re.MULTILINE)
    if not instructions:
        return [f"{LIBRARY}: objdump shows no instruction of {TIMED_READ}"]
    if any(re.search(r"%fs:0x28\b|%gs:0x14\b", line) for line in instructions):
        return [f"{LIBRARY}: {TIMED_READ}, the timed read, has a stack protector"]
    return []


def failures_of(name: Path, headers: str, symbols: list[list[str]]) -> list[str]:
    """What hardening the ELF file lacks, from readelf's headers and dynamic
    section and its dynamic symbols."""
    flags = " ".join(re.findall(r"\(FLAGS(?:_1)?\)\s+(?:Flags: )?(.*)", headers)).split()
    imported = imports(symbols)
    failures = []
    if not symbols:
        failures.append("readelf shows no dynamic symbol")
    if "BIND_NOW" not in flags and "NOW" not in flags:
        failures.append("no BIND_NOW")
    if not re.search(r"^\s*GNU_RELRO\s", headers, re.MULTILINE):
        failures.append("no GNU_RELRO segment")
    if "__stack_chk_fail" not in imported:
        failures.append("no stack protector (__stack_chk_fail not imported)")
    if str(name.parent) in PROGRAM_FOLDERS:
        dynamic = re.search(r"^\s*Type:\s+DYN\b", headers, re.MULTILINE)
        interpreter = re.search(r"^\s*INTERP\s", headers, re.MULTILINE)
        if not dynamic or not ("PIE" in flags or interpreter):
            failures.append("program not PIE")
    return [f"{name}: {failure}" for failure in failures]


def package_failures(imported: dict[Path, set[str]]) -> list[str]:
    """What the package's ELF files, each with the symbols it imports, lack
    together: a program, a fortified libc call, our library."""
    listed = [str(name) for name in imported]
    failures = []
    if not any(str(name.parent) in PROGRAM_FOLDERS for name in imported):
        failures.append(f"no program among the package's ELF files {listed}")
    if not any(re.fullmatch(r"__\w+_chk", symbol) and symbol != "__stack_chk_fail"
               for symbols in imported.values() for symbol in symbols):
        failures.append("no fortified libc call (__*_chk) in the package")
    if LIBRARY not in imported:
        failures.append(f"no {LIBRARY} among the package's ELF files {listed}")
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="porttime-hardening-") as folder:
        root = Path(folder)
        symbols = {name: dynamic_symbols(readelf(root / name, "--dyn-syms"))
                   for name in elf_files(args.deb, root)}
        failures = []
        for name, rows in symbols.items():
            headers = readelf(root / name, "--file-header", "--program-headers", "--dynamic")
            failures += failures_of(name, headers, rows)
        failures += package_failures({name: imports(rows) for name, rows in symbols.items()})
        if LIBRARY in symbols:
            failures += timed_read_failures(disassembly(root / LIBRARY, symbols[LIBRARY],
                                                        TIMED_READ))
    print(*failures, sep="\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
