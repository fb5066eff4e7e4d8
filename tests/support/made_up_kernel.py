# SPDX-License-Identifier: MIT
"""A made-up kernel for the tests of the guest's start: an ELF file with one
loaded segment of a few HLT instructions at KERNEL_ENTRY, and no notes."""
import struct

KERNEL_ENTRY = 0x01000000


def elf(wide: bool) -> bytes:
    """An ELF kernel with one loaded segment and no notes."""
    code = b"\xf4" * 16
    if wide:
        header = struct.pack("<16sHHIQQQIHHHHHH", b"\x7fELF\x02\x01\x01", 2, 62, 1, KERNEL_ENTRY,
                             64, 0, 0, 64, 56, 1, 0, 0, 0)
        return header + struct.pack("<IIQQQQQQ", 1, 5, 120, KERNEL_ENTRY, KERNEL_ENTRY,
                                    len(code), len(code), 0x1000) + code
    header = struct.pack("<16sHHIIIIIHHHHHH", b"\x7fELF\x01\x01\x01", 2, 3, 1, KERNEL_ENTRY,
                         52, 0, 0, 52, 32, 1, 0, 0, 0)
    return header + struct.pack("<8I", 1, 84, KERNEL_ENTRY, KERNEL_ENTRY, len(code), len(code),
                                5, 0x1000) + code
