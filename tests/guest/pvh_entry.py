#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The PVH entry that a 32-bit kernel is given, as QEMU gets it: the file
made from a made-up kernel is read back as QEMU's loader reads it (the
note's entry address, the loaded segment there), and its bytes are checked
against guest/pvh_entry_i386.s assembled and linked at that address here,
and disassembled with objdump:

- the code is the assembled file's, byte for byte, but for the slot that
  the jump at its end reads the kernel's entry from;
- that slot, the address the final jmp reads, holds the kernel's entry;
- the zero page that the code fills (the immediate of each mov to %esi
  and %edi) lies in the same segment and holds the boot protocol version
  and the boot loader's type.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

from guest.direct_boot import (PT_LOAD, PVH_ENTRY_SOURCE, XEN_ELFNOTE_PHYS32_ENTRY, ZERO_PAGE,
                               notes, program_headers, with_pvh_entry)
from support.made_up_kernel import KERNEL_ENTRY, elf

# What the zero page must hold for the kernel to take its initramfs: the
# protocol version 2.12 and QEMU's boot loader type.
ZERO_PAGE_FIELDS = [(0x206, "<H", 0x020C), (0x210, "<B", 0xB0)]


def loaded_entry(made: bytes) -> tuple:
    """The note's entry address and the bytes of the loaded segment that
    begins there, as QEMU's loader finds them."""
    entries = [struct.unpack("<I", desc)[0] for name, kind, desc in notes(made)
               if name == b"Xen" and kind == XEN_ELFNOTE_PHYS32_ENTRY]
    segments = [(offset, size) for kind, offset, _, address, size, *_ in program_headers(made)
                if kind == PT_LOAD and entries and address == entries[0]]
    if len(entries) != 1 or len(segments) != 1:
        raise SystemExit(f"FAIL: {len(entries)} PVH notes, {len(segments)} segments at the entry")
    offset, size = segments[0]
    return entries[0], made[offset:offset + size]


def linked_at(address: int) -> bytes:
    """The entry's source assembled and linked at address, the linker's
    own way of placing it, as flat bytes."""
    with tempfile.TemporaryDirectory(prefix="porttime-pvh-entry-test-") as work:
        obj, linked, flat = (os.path.join(work, name) for name in ("e.o", "e.elf", "e.bin"))
        subprocess.run(["as", "--32", "--defsym", f"SHIM_ADDRESS={address:#x}", "--defsym",
                        f"ZERO_PAGE={ZERO_PAGE:#x}", "-o", obj, PVH_ENTRY_SOURCE], check=True)
        subprocess.run(["ld", "-m", "elf_i386", "-Ttext", f"{address:#x}", "-e", "pvh_entry",
                        "-o", linked, obj], check=True)
        subprocess.run(["objcopy", "-O", "binary", "-j", ".text", linked, flat], check=True)
        with open(flat, "rb") as f:
            return f.read()


def disassembly(code: bytes, address: int) -> list:
    """(address, instruction text) of each instruction of code at address."""
    with tempfile.NamedTemporaryFile(prefix="porttime-pvh-entry-") as f:
        f.write(code)
        f.flush()
        shown = subprocess.run(["objdump", "-D", "-b", "binary", "-m", "i386",
                                f"--adjust-vma={address:#x}", f.name], stdout=subprocess.PIPE,
                               text=True, check=True).stdout
    return [(int(at, 16), text.strip()) for at, text in
            re.findall(r"^ *([0-9a-f]+):\t(?:[0-9a-f]{2} )+\s*\t(.*)$", shown, re.MULTILINE)]


def main() -> int:
    made = with_pvh_entry(elf(False))
    entry, segment = loaded_entry(made)
    assembled = linked_at(entry)
    problems = []
    instructions = disassembly(assembled, entry)
    jumps = [(at, text) for at, text in instructions if re.fullmatch(r"jmp +\*0x[0-9a-f]+", text)]
    if not jumps:
        raise SystemExit(f"FAIL: no indirect jmp in the assembled entry:\n{instructions}")
    slot = int(jumps[0][1].split("*")[1], 16) - entry
    given = struct.unpack_from("<I", segment, slot)[0] if slot + 4 <= len(segment) else None
    if given != KERNEL_ENTRY:
        problems.append(f"the jmp at {jumps[0][0]:#x} reads {entry + slot:#x}, which holds "
                        f"{given}, not the kernel's entry {KERNEL_ENTRY:#x}")
    expected = bytearray(assembled)
    expected[slot:slot + 4] = struct.pack("<I", KERNEL_ENTRY)
    if segment[:len(expected)] != expected:
        problems.append(f"the code given differs from the assembled file:\n  given     "
                        f"{segment[:len(expected)].hex()}\n  assembled {expected.hex()}")
    zero_pages = {int(value, 16) for value in
                  re.findall(r"^mov +\$0x([0-9a-f]+),%e[sd]i$", "\n".join(
                      text for _, text in instructions), re.MULTILINE)}
    if zero_pages != {ZERO_PAGE}:
        problems.append(f"the code fills the zero page at {sorted(map(hex, zero_pages))}, "
                        f"not {ZERO_PAGE:#x}")
    page = ZERO_PAGE - entry
    for offset, form, value in ZERO_PAGE_FIELDS:
        if page + offset >= len(segment):
            problems.append(f"the zero page's {offset:#x} is outside the loaded segment")
        elif struct.unpack_from(form, segment, page + offset)[0] != value:
            problems.append(f"the zero page's {offset:#x} does not hold {value:#x}")
    print(("FAIL " if problems else "ok   ") + "the PVH entry given to QEMU", *problems,
          sep="\n  ")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
