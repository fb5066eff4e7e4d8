#!/usr/bin/env python3
"""Checks what porttime.exe binds to, in the PE tables that objdump -p shows.

porttime.exe must import dravik.dll by the ordinals 1, 13, 14, 15, 16 and 19
and by no name, so that it runs beside any dravik.dll with those ordinals,
and otherwise only DLLs that Windows itself provides (the GCC and C++
runtimes are built in). The simulated dravik.dll must export exactly those
ordinals and no name, as a stand-in for the maker's library. porttime.exe
is loaded at a random address (DYNAMIC_BASE, with the base relocations that
moving it needs) and runs no data pages (NX_COMPAT).
"""
import argparse
import re
import subprocess
import sys

ORDINALS = [1, 13, 14, 15, 16, 19]
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "winmm.dll"}


def dump(objdump: str, path: str) -> str:
    return subprocess.run([objdump, "-p", path], check=True, capture_output=True,
                          text=True).stdout


def imported_dlls(text: str):
    return {name.strip().lower() for name in re.findall(r"DLL Name: (.*)", text)}


def imports_of(text: str, dll: str):
    """(ordinals, names) imported from dll, over every import block for it."""
    ordinals, names = [], []
    for block in re.split(r"\n\s*DLL Name: ", text)[1:]:
        name, _, rest = block.partition("\n")
        if name.strip().lower() != dll:
            continue
        for line in rest.splitlines():
            if not line.strip():
                break
            # vma  hint/ordinal  member name; "<none>" for an ordinal import
            fields = line.split()
            if len(fields) >= 3 and re.fullmatch(r"[0-9a-fA-F]+", fields[0]):
                if fields[2] == "<none>":
                    ordinals.append(int(fields[1]))
                else:
                    names.append(fields[2])
    return sorted(ordinals), names


def hardening_failures(text: str):
    """What porttime.exe lacks of DYNAMIC_BASE and NX_COMPAT."""
    failures = []
    found = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", text, re.MULTILINE)
    characteristics = int(found.group(1), 16) if found else 0
    for flag, name in ((0x0040, "DYNAMIC_BASE"), (0x0100, "NX_COMPAT")):
        if not characteristics & flag:
            failures.append(f"porttime.exe lacks {name}: DllCharacteristics {characteristics:#x}")
    relocations = re.search(r"^Entry 5 [0-9a-fA-F]+ ([0-9a-fA-F]+) Base Relocation", text,
                            re.MULTILINE)
    if not relocations or int(relocations.group(1), 16) == 0:
        failures.append("porttime.exe has no base relocations: it cannot be moved")
    return failures


def exports_of(text: str):
    """(ordinals, names) of the export table."""
    table = text.split("Export Address Table -- Ordinal Base", 1)
    ordinals = []
    if len(table) == 2:
        for line in table[1].splitlines()[1:]:
            found = re.search(r"\+base\[\s*(\d+)\]", line)
            if not found:
                break
            ordinals.append(int(found.group(1)))
    names = []
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) == 2:
        for line in table[1].splitlines()[1:]:
            found = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if not found:
                break
            names.append(found.group(1))
    return sorted(ordinals), names


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--program", required=True, help="porttime.exe")
    parser.add_argument("--library", required=True, help="the simulated dravik.dll")
    args = parser.parse_args()

    failures = []
    program = dump(args.objdump, args.program)
    others = sorted(imported_dlls(program) - SYSTEM_DLLS - {"dravik.dll"})
    if others:
        failures.append(f"porttime.exe needs DLLs that Windows does not provide: {others}")
    ordinals, names = imports_of(program, "dravik.dll")
    if ordinals != ORDINALS:
        failures.append(f"porttime.exe imports dravik.dll ordinals {ordinals}, expected {ORDINALS}")
    if names:
        failures.append(f"porttime.exe imports dravik.dll names {names}, expected none")
    failures += hardening_failures(program)
    ordinals, names = exports_of(dump(args.objdump, args.library))
    if ordinals != ORDINALS:
        failures.append(f"dravik.dll exports ordinals {ordinals}, expected {ORDINALS}")
    if names:
        failures.append(f"dravik.dll exports names {names}, expected none")
    print(*failures, sep="\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
