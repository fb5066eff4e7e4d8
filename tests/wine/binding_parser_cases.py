#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Feeds check_binding.py's reading of objdump -p the tables of porttime.exe
and dravik.dll as binutils 2.40 (Debian 12) and 2.44 (Debian 13) print them
(objdump/, cut to the lines it reads), and the same with their rows taken
out or changed: both layouts pass, and every change, the loss of every row
included, fails with the fault it makes."""
import re
import sys
from pathlib import Path

from check_binding import binding_failures
from support.failure_cases import judge

HERE = Path(__file__).parent
# The rows of the tables: an import ("\t0007b450  15 ..."), an export or a
# name ("\t[   0] ...").
ROW = re.compile(r"^\t(?:[0-9a-f]+\s|\[ *\d+\] ).*\n", re.MULTILINE)


def dumps(version: str):
    return [(HERE / "objdump" / f"{name}-binutils-{version}.txt").read_text()
            for name in ("porttime.exe", "dravik.dll")]


def changed(texts, old: str, new: str):
    """The dumps with one line changed; the line must be there."""
    assert any(old in text for text in texts), old
    return [text.replace(old, new, 1) for text in texts]


OLD, NEW = dumps("2.40"), dumps("2.44")
NAME_COUNT = "[Name Pointer/Ordinal] Table\t00000000"
# name, (porttime.exe's dump, dravik.dll's dump), texts of which each must be
# in a failure (none: no failure)
CASES = [
    ("binutils 2.40", OLD, []),
    ("binutils 2.44", NEW, []),
    ("nothing", ["", ""], ["imports dravik.dll ordinals [], expected",
                           "dravik.dll shows no export table"]),
    ("2.40 headings only", [ROW.sub("", text) for text in OLD],
     ["imports no function by name", "dravik.dll exports ordinals []"]),
    ("2.44 headings only", [ROW.sub("", text) for text in NEW],
     ["imports no function by name", "dravik.dll exports ordinals []"]),
    ("2.40 name imported", changed(OLD, "80000001\t    1  <none>", "1093cc\t   1  ReadPortValue"),
     ["imports dravik.dll names ['ReadPortValue']"]),
    ("2.44 name imported", changed(NEW, "0007b45c      1  <none> <none>",
                                   "0007b45c  <none>  0001  ReadPortValue"),
     ["imports dravik.dll names ['ReadPortValue']"]),
    ("2.40 name exported",
     changed(changed(OLD, "Pointer] Table\n", "Pointer] Table\n\t[   0] ReadPortValue\n"),
             NAME_COUNT, NAME_COUNT[:-1] + "1"),
     ["exports names ['ReadPortValue']"]),
    ("2.44 name exported", changed(changed(NEW, "Ordinal   Hint Name\n",
                                           "Ordinal   Hint Name\n\t[   0] +base[   1]  0000 "
                                           "ReadPortValue\n"), NAME_COUNT, NAME_COUNT[:-1] + "1"),
     ["exports names ['ReadPortValue']"]),
    ("names counted but not read", changed(NEW, NAME_COUNT, NAME_COUNT[:-1] + "1"),
     ["counts 1 names, but 0 were read"]),
    ("import columns unknown", changed(NEW, "vma:     Ordinal  Hint  Member-Name  Bound-To",
                                       "vma:     Ord  Hint  Name  Bound-To"),
     ["import table has a row that could not be read"]),
    ("export row unknown", changed(NEW, "+base[  13] 000014f0 Export RVA", "+base[  13] 000014f0"),
     ["export table has a row that could not be read"]),
    ("no DYNAMIC_BASE",
     changed(NEW, "DllCharacteristics\t00000140", "DllCharacteristics\t00000100"),
     ["lacks DYNAMIC_BASE"]),
]



if __name__ == "__main__":
    sys.exit(judge((name, binding_failures(*dumps), expected) for name, dumps, expected in CASES))
