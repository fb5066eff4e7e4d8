#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Scans a program's machine code for instructions a Pentium (i586) lacks.

qemu-i386 -cpu pentium stops at CMOV, FCOMI, FCMOV and SSE, but runs MMX,
the multi-byte NOP (0F 1F) and others that a Pentium would not: running the
program under it is not proof enough. This reads objdump's disassembly of
every executable section and names each mnemonic that is neither in
i586_mnemonics.txt nor in the short list below of instructions that a
Pentium runs as something harmless:
  ud2     the trap that GCC and musl put where execution must stop: it
          raises an invalid-opcode fault on every processor, which is its
          purpose;
  pause   F3 90, REP NOP, which processors before it run as a NOP (in the
          spin-wait loops of musl's locks);
  tzcnt   F3 0F BC, REP BSF, which processors before it run as BSF; GCC
          uses it only where the operand is not zero, and there the two
          agree;
and, in musl's floating-point environment functions (fesetenv,
feclearexcept ...) only, ldmxcsr and stmxcsr, which those run only when the
kernel's hardware capabilities (AT_HWCAP) report SSE.
A NOP with operands is the multi-byte one, and is named nop/0F1F.

  scan_i586.py --objdump OBJDUMP FILE            fails naming what it finds
  scan_i586.py --objdump OBJDUMP --expect M FILE passes only when M is all it
                                                 finds (the scan's own check)
"""
import argparse
import collections
import os
import re
import subprocess
import sys

RUNS_ON_PENTIUM = {"ud2", "pause", "tzcnt"}
SSE_WHEN_PRESENT = {"ldmxcsr", "stmxcsr"}
FENV_FUNCTION = re.compile(r"_*fe[a-z]+")
PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "lock", "data16", "data32",
            "addr16", "addr32", "cs", "ds", "es", "fs", "gs", "ss"}
INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\t(.*)$")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")


def i586_set() -> set:
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "i586_mnemonics.txt")
    words = set()
    for line in open(path):
        if not line.startswith("#"):
            words.update(line.split())
    return words


def mnemonic(text: str) -> str:
    words = text.split()
    while words and words[0] in PREFIXES:
        words = words[1:]
    if not words:
        return text.split()[0]
    if words[0] == "nop" and len(words) > 1:
        return "nop/0F1F"
    return words[0]


def scan(objdump: str, path: str) -> tuple[int, dict]:
    """How many instructions were read, and each mnemonic outside the set
    with the functions it is found in."""
    listing = subprocess.run([objdump, "-d", "-M", "intel", "--no-show-raw-insn", path],
                             check=True, capture_output=True, text=True).stdout
    known = i586_set() | RUNS_ON_PENTIUM
    found = collections.defaultdict(collections.Counter)
    function = "?"
    read = 0
    for line in listing.splitlines():
        if m := FUNCTION.match(line):
            function = m.group(1)
        elif m := INSTRUCTION.match(line):
            read += 1
            name = mnemonic(m.group(1))
            if name in known or (name in SSE_WHEN_PRESENT and FENV_FUNCTION.fullmatch(function)):
                continue
            found[name][function] += 1
    return read, found


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--expect", help="the one mnemonic FILE must be found to hold")
    parser.add_argument("file")
    args = parser.parse_args()

    read, found = scan(args.objdump, args.file)
    if not read:
        print(f"objdump -d of {args.file} gave no instruction this scan can read")
        return 1
    for name, places in sorted(found.items()):
        where = ", ".join(f"{f} ({n})" for f, n in places.most_common(5))
        print(f"{name}: {sum(places.values())} in {where}")
    if args.expect:
        if set(found) != {args.expect}:
            print(f"expected to find {args.expect} alone, found {sorted(found) or 'nothing'}")
            return 1
        return 0
    if found:
        print(f"{args.file} holds instructions that a Pentium (i586) does not run")
        return 1
    print(f"{args.file}: every instruction runs on a Pentium (i586)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
