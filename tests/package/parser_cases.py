#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Feeds the package checks' readers of readelf, objdump, dpkg-deb, lintian,
ldd and man nothing, and their headings without a row: every check fails
rather than passing with nothing read. A few rows in the tools' own layout
show that a reader tells a fault from a pass."""
import sys
from pathlib import Path

from check_deb import control_archive_failures, control_failures, copyright_failures
from check_hardening import dynamic_symbols, failures_of, package_failures, timed_read_failures
from lint_manual_page import footer_failures
from run_lintian import lintian_failures
from run_unpacked import loader_failures, runpath_failures
from support.failure_cases import judge

PROGRAM = Path("usr/bin/porttime")
# readelf's and objdump's headings, with no row under them.
READELF_HEADINGS = """
Program Headers:
  Type           Offset   VirtAddr           PhysAddr           FileSiz  MemSiz   Flg Align

Dynamic section at offset 0x2d48 contains 0 entries:
  Tag        Type                         Name/Value
"""
SYMBOL_HEADINGS = """
Symbol table '.dynsym' contains 0 entries:
   Num:    Value          Size Type    Bind   Vis      Ndx Name
"""
DISASSEMBLY_HEADINGS = """
libdravik.so:     file format elf64-x86-64


Disassembly of section .text:

"""
UNHARDENED = ["no dynamic symbol", "no BIND_NOW", "no GNU_RELRO", "no stack protector",
              "not PIE"]
# name, the check's failures, texts of which each must be in a failure (none:
# no failure)
CASES = [
    ("readelf shows nothing", failures_of(PROGRAM, "", dynamic_symbols("")), UNHARDENED),
    ("readelf headings only",
     failures_of(PROGRAM, READELF_HEADINGS, dynamic_symbols(SYMBOL_HEADINGS)),
     UNHARDENED),
    ("no ELF file in the package", package_failures({}),
     ["no program", "no fortified libc call", "no usr/lib/porttime/libdravik.so"]),
    ("objdump shows nothing", timed_read_failures(""), ["no instruction"]),
    ("objdump headings only", timed_read_failures(DISASSEMBLY_HEADINGS),
     ["no instruction"]),
    ("timed read without the guard",
     timed_read_failures("    2750:\tf3 0f 1e fa          \tendbr64\n"), []),
    ("timed read with the guard",
     timed_read_failures("    2758:\t64 48 8b 04 25 28 00 \tmov    %fs:0x28,%rax\n"),
     ["has a stack protector"]),
    ("dpkg-deb shows no field", control_failures("", "1.0.0", None),
     ["Package is None", "Version is None", "Architecture is None", "Depends ''"]),
    ("dpkg-deb shows an empty control archive", control_archive_failures([]),
     ["control archive holds []"]),
    ("control archive with a maintainer script",
     control_archive_failures(["./", "./control", "./md5sums", "./postinst"]),
     ["'postinst'"]),
    ("no copyright file", copyright_failures("", ""),
     ["copyright header paragraph", "no single 'Files: *' paragraph"]),
    ("lintian shows nothing", lintian_failures(0, ""), ["reported no tag"]),
    ("lintian shows overrides only",
     lintian_failures(0, "O: porttime: hardening-no-fortify-functions [usr/bin/porttime]\n"
                         "O: porttime source: very-long-line-length-in-source-file 1024 > 512\n"
                         "I: porttime source: unused-override out-of-date-standards-version "
                         "4.6.2 * [debian/source/lintian-overrides:8]\n"),
     []),
    ("lintian shows an override no release needs",
     lintian_failures(0, "I: porttime: unused-override spelling-error-in-binary processs "
                         "process [usr/share/lintian/overrides/porttime:11]\n"),
     ["tag not overridden: I: porttime: unused-override spelling-error-in-binary"]),
    ("lintian shows a tag of each kind of package",
     lintian_failures(0, "I: porttime: hardening-no-fortify-functions [usr/bin/porttime]\n"
                         "P: porttime source: trailing-whitespace [debian/rules:3]\n"),
     ["tag not overridden: I: porttime: hardening-no-fortify-functions",
      "tag not overridden: P: porttime source: trailing-whitespace"]),
    ("readelf -d shows nothing", runpath_failures(""), ["RUNPATH is None"]),
    ("readelf -d headings only", runpath_failures(READELF_HEADINGS), ["RUNPATH is None"]),
    ("ldd shows nothing", loader_failures("", "/tmp/unpacked/libdravik.so"),
     ["not the unpacked one"]),
    ("man shows nothing", footer_failures("", "1.0.0"), ["shows nothing"]),
]



if __name__ == "__main__":
    sys.exit(judge(CASES))
