#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks what porttime.exe binds to, in the PE tables that objdump -p shows.

porttime.exe must import dravik.dll by the ordinals 1, 13, 14, 15, 16 and 19
and by no name, so that it runs beside any dravik.dll with those ordinals,
and otherwise only DLLs that Windows itself provides (the GCC and C++
runtimes are built in). The simulated dravik.dll must export exactly those
ordinals and no name, as a stand-in for the maker's library. porttime.exe
is loaded at a random address (DYNAMIC_BASE, with the base relocations that
moving it needs) and runs no data pages (NX_COMPAT).

objdump's tables read differently from one binutils to the next (2.44
prints a column header under each heading that 2.40 does not, and puts the
ordinal of an import in a column of its own): every row of a table must be
read, and a table that shows nothing to check fails, so that a new layout
fails here rather than passing with nothing read.
"""
import argparse
import itertools
import re
import subprocess
import sys

ORDINALS = [1, 13, 14, 15, 16, 19]
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "winmm.dll"}
# A row of the export address table, and of the name table (binutils 2.40:
# "[   0] Name"; 2.44: "[   0] +base[   1]  0000 Name").
ADDRESS_ROW = re.compile(r"\s*\[\s*\d+\]\s+\+base\[\s*(\d+)\]\s+[0-9a-fA-F]+\s+Export RVA\s*")
NAME_ROW = re.compile(r"\s*\[\s*\d+\]\s+(?:\+base\[\s*\d+\]\s+[0-9a-fA-F]+\s+)?(\S+)\s*")


def dump(objdump: str, path: str) -> str:
    return subprocess.run([objdump, "-p", path], check=True, capture_output=True,
                          text=True).stdout


def rows_after(lines: list[str]) -> list[str]:
    """The lines of a table, up to the blank line that ends it."""
    return list(itertools.takewhile(str.strip, lines))


def import_tables(text: str):
    """{DLL name in lower case: (ordinals, names)} over every import block,
    and the rows that could not be read. Each block's first row names its
    columns: "vma:  Hint/Ord Member-Name Bound-To" (binutils 2.40, the
    ordinal in Hint/Ord where the name is "<none>") or "vma:  Ordinal  Hint
    Member-Name  Bound-To" (2.44)."""
    tables, unread = {}, []
    for block in re.split(r"\n\s*DLL Name: ", text)[1:]:
        name, *lines = block.split("\n")
        rows = rows_after(lines)
        columns = rows[0].split() if rows else []
        ordinals, names = tables.setdefault(name.strip().lower(), ([], []))
        for row in rows[1:]:
            entry = dict(zip(columns, row.split()))
            member = entry.get("Member-Name")
            number = entry.get("Ordinal", entry.get("Hint/Ord"))
            if member not in (None, "<none>"):
                names.append(member)
            elif number is not None and number.isdigit():
                ordinals.append(int(number))
            else:
                unread.append(f"{name.strip()}: {row.strip()!r} under {rows[0].strip()!r}")
    return tables, unread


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


def table_rows(text: str, heading: str):
    """The rows under the line that begins with heading, without the column
    header that binutils 2.44 prints first (words only); None where no line
    begins so."""
    lines = text.splitlines()
    for at, line in enumerate(lines):
        if line.startswith(heading):
            rows = rows_after(lines[at + 1:])
            return rows[1:] if rows and re.fullmatch(r"[A-Za-z\s]+", rows[0]) else rows
    return None


def export_failures(text: str):
    """What is wrong with dravik.dll's export table: other ordinals than
    ORDINALS, any name, a row that could not be read, or names read that do
    not add up to the count the table gives."""
    addresses = table_rows(text, "Export Address Table -- Ordinal Base")
    pointers = table_rows(text, "[Ordinal/Name Pointer] Table")
    counted = re.search(r"^\s*\[Name Pointer/Ordinal\] Table\s+([0-9a-fA-F]+)\s*$", text,
                        re.MULTILINE)
    if addresses is None or pointers is None or not counted:
        return ["dravik.dll shows no export table (its address table, its name table and "
                "the count of its names)"]
    ordinals = [int(found.group(1)) for found in map(ADDRESS_ROW.fullmatch, addresses) if found]
    names = [found.group(1) for found in map(NAME_ROW.fullmatch, pointers) if found]
    failures = [f"dravik.dll's export table has a row that could not be read: {row.strip()!r}"
                for rows, pattern in ((addresses, ADDRESS_ROW), (pointers, NAME_ROW))
                for row in rows if not pattern.fullmatch(row)]
    if sorted(ordinals) != ORDINALS:
        failures.append(f"dravik.dll exports ordinals {sorted(ordinals)}, expected {ORDINALS}")
    if names:
        failures.append(f"dravik.dll exports names {names}, expected none")
    if len(names) != int(counted.group(1), 16):
        failures.append(f"dravik.dll's name table counts {int(counted.group(1), 16)} names, "
                        f"but {len(names)} were read")
    return failures


def binding_failures(program: str, library: str):
    """What is wrong, from objdump -p of porttime.exe and of dravik.dll."""
    tables, unread = import_tables(program)
    failures = [f"porttime.exe's import table has a row that could not be read: {row}"
                for row in unread]
    others = sorted(set(tables) - SYSTEM_DLLS - {"dravik.dll"})
    if others:
        failures.append(f"porttime.exe needs DLLs that Windows does not provide: {others}")
    if not any(names for _, names in tables.values()):
        failures.append("porttime.exe imports no function by name from any DLL: "
                        "its import tables were not read")
    ordinals, names = tables.get("dravik.dll", ([], []))
    if sorted(ordinals) != ORDINALS:
        failures.append(f"porttime.exe imports dravik.dll ordinals {sorted(ordinals)}, "
                        f"expected {ORDINALS}")
    if names:
        failures.append(f"porttime.exe imports dravik.dll names {names}, expected none")
    return failures + hardening_failures(program) + export_failures(library)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--program", required=True, help="porttime.exe")
    parser.add_argument("--library", required=True, help="the simulated dravik.dll")
    args = parser.parse_args()

    failures = binding_failures(dump(args.objdump, args.program),
                                dump(args.objdump, args.library))
    print(*failures, sep="\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
