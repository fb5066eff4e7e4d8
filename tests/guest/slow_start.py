#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The choice of the guest's start, on made-up kernels in a folder of
downloads of their own (no network, no boot): a bzImage whose compressed
kernel is

- zstd, which Python cannot unpack: the slow start, said once, in one line
  naming zstd, however often the kernel is asked for;
- a 64-bit ELF kernel without the PVH note, gzip'd: the slow start, said
  once, naming the note;
- a 32-bit ELF kernel without the note: started directly, through a file
  that holds the note and the kernel's own bytes.
"""
import contextlib
import gzip
import io
import os
import struct
import sys
import tempfile

from guest.arches import arch
from guest.direct_boot import (PT_LOAD, XEN_ELFNOTE_PHYS32_ENTRY, assembled_entry, direct_kernel,
                               notes, program_headers)
from support.made_up_kernel import KERNEL_ENTRY, elf


def bzimage(payload: bytes) -> bytes:
    """A bzImage's set-up header (protocol 2.15) before that payload."""
    image = bytearray(5 * 512)
    image[0x1F1] = 4
    image[0x202:0x206] = b"HdrS"
    struct.pack_into("<HII", image, 0x206, 0x020F, 0, 0)
    struct.pack_into("<II", image, 0x248, 0, len(payload))
    return bytes(image) + payload


CASES = [("zstd", bzimage(b"\x28\xb5\x2f\xfd" + bytes(64)), "compressed with zstd"),
         ("64-bit without the note", bzimage(gzip.compress(elf(True))), "no PVH entry note"),
         ("32-bit without the note", bzimage(gzip.compress(elf(False))), None)]


def check(image: bytes, said_why) -> list:
    with tempfile.TemporaryDirectory(prefix="porttime-slow-start-") as folder:
        os.environ["PORTTIME_GUEST_KERNEL_DIR"] = folder
        target = arch("x86_64")
        with open(os.path.join(folder, "vmlinuz"), "wb") as f:
            f.write(image)
        with open(os.path.join(folder, "vmlinuz.package"), "w") as f:
            f.write("linux-image-made-up 1\n")
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            started = [direct_kernel(target) for _ in range(2)]
        lines = said.getvalue().splitlines()
        problems = []
        if said_why is not None:
            if started != ["", ""]:
                problems.append(f"started directly: {started}")
            if len(lines) != 1 or said_why not in lines[0] or "slow start" not in lines[0]:
                problems.append(f"said {lines}, not one line that the slow start is taken, "
                                f"naming {said_why!r}")
            return problems
        if lines or not started[0] or started[0] != started[1]:
            return [f"not started directly: {started}, said {lines}"]
        with open(started[0], "rb") as f:
            made = f.read()
        entries = [struct.unpack("<I", desc)[0] for name, kind, desc in notes(made)
                   if name == b"Xen" and kind == XEN_ELFNOTE_PHYS32_ENTRY]
        if not entries or elf(False) not in made:
            return ["the file started holds not the note and the kernel's bytes"]
        # The segment that the note's entry begins.
        entry = entries[0]
        shim = [offset for kind, offset, _, address, *_ in program_headers(made)
                if kind == PT_LOAD and address == entry]
        slot = assembled_entry()[1]
        if not shim or struct.unpack_from("<I", made, shim[0] + slot)[0] != KERNEL_ENTRY:
            problems.append(f"no shim at {entry:#x} that jumps to the kernel's entry")
        return problems


def main() -> int:
    failed = 0
    for name, image, said_why in CASES:
        problems = check(image, said_why)
        failed += bool(problems)
        print(("FAIL " if problems else "ok   ") + name, *problems, sep="\n  ")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
