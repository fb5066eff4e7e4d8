# SPDX-License-Identifier: MIT
"""The quick start of the guest: QEMU loads the kernel itself, unpacked, and
enters it at its PVH entry point, so that the guest's processor never runs
the kernel's own decompressor (under TCG the longest step of the start).

Debian ships the kernel as a bzImage: real-mode set-up code, then the
compressed kernel, an ELF file. It is unpacked on the host once, into
vmlinux beside the vmlinuz. QEMU's pc machine enters an ELF kernel at the
address its PVH note (XEN_ELFNOTE_PHYS32_ENTRY) names, in flat 32-bit
protected mode, with the address of a start-info block (the command line,
the initramfs, the memory map, the ACPI tables) in %ebx. Debian's amd64
kernel has that note and its own PVH entry code. Debian's 686 kernel has
neither; but its 32-bit entry point takes the same processor state, with
%esi pointing at Linux's boot parameters (the "zero page") instead, which
is how its decompressor leaves it. So a 32-bit kernel gets a note of its
own: the entry assembled from pvh_entry_i386.s, loaded below the kernel,
writes the start-info block's
facts into a zero page and jumps to the kernel's entry point, which copies
them from there, as it copies them from the decompressor's.

Where that cannot be done (a compression this host's Python cannot
unpack, a 64-bit kernel without the note), the guest boots the bzImage as
before, and says why once, in one line.
"""
import bz2
import hashlib
import lzma
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from guest.arches import Arch
from guest.downloads import kernel, kernel_package

# The bzImage's set-up header: the count of set-up sectors, the magic
# "HdrS", the protocol version, and (since 2.08) where the compressed kernel
# lies after the set-up code.
SETUP_SECTS = 0x1F1
HEADER_MAGIC = 0x202
VERSION = 0x206
PAYLOAD = 0x248
# The note of the 32-bit entry point that a PVH loader jumps to.
XEN_ELFNOTE_PHYS32_ENTRY = 18
PT_LOAD, PT_NOTE = 1, 4

# Where the PVH entry and its zero page lie: ordinary memory below the 32-bit
# kernel's 16 MiB, which nothing else loads into and which the kernel
# reuses once it has copied its boot parameters.
SHIM_ADDRESS = 0x00F00000
ZERO_PAGE = SHIM_ADDRESS + 0x1000
# The PVH entry of a 32-bit kernel that has none (its assembly, beside this
# file): it fills in a zero page from the start-info block and jumps to the
# kernel's own 32-bit entry, whose address goes into its slot ENTRY_SLOT.
PVH_ENTRY_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pvh_entry_i386.s")
ENTRY_SLOT = "kernel_entry"
# The zero page's boot protocol version (2.12, as Linux's own PVH entry
# gives it) and boot loader (QEMU's): a kernel uses an initramfs only from
# a boot loader that names itself.
ZERO_PAGE_FIELDS = [(0x206, "<H", 0x020C), (0x210, "<B", 0xB0)]
# Where the kernel's own file begins in the file made from it.
KERNEL_OFFSET = 0x3000


def _unpack_lzma(data: bytes, form) -> bytes:
    return lzma.LZMADecompressor(form).decompress(data)


# The compressions a kernel may come in, by the magic that starts the
# payload, and how to unpack each here (None: not with Python's own
# modules).
COMPRESSIONS = [
    ("xz", b"\xfd7zXZ\x00", lambda data: _unpack_lzma(data, lzma.FORMAT_XZ)),
    ("gzip", b"\x1f\x8b", lambda data: zlib.decompressobj(wbits=31).decompress(data)),
    ("bzip2", b"BZh", lambda data: bz2.BZ2Decompressor().decompress(data)),
    ("lzma", b"\x5d\x00\x00", lambda data: _unpack_lzma(data, lzma.FORMAT_ALONE)),
    ("zstd", b"\x28\xb5\x2f\xfd", None),
    ("lz4", b"\x02\x21\x4c\x18", None),
    ("lzo", b"\x89LZO", None),
]

_said = set()


class NotDirect(Exception):
    """Why a kernel cannot start directly."""


def payload(image: bytes) -> bytes:
    """The compressed kernel of a bzImage."""
    if image[HEADER_MAGIC:HEADER_MAGIC + 4] != b"HdrS":
        raise NotDirect("it is no bzImage")
    version = struct.unpack_from("<H", image, VERSION)[0]
    if version < 0x208:
        raise NotDirect(f"its boot protocol {version >> 8}.{version & 0xFF} does not say where "
                        "the compressed kernel lies")
    offset, length = struct.unpack_from("<II", image, PAYLOAD)
    start = ((image[SETUP_SECTS] or 4) + 1) * 512 + offset
    return image[start:start + length]


def unpack(compressed: bytes) -> bytes:
    for name, magic, unpacker in COMPRESSIONS:
        if compressed.startswith(magic):
            if unpacker is None:
                raise NotDirect(f"it is compressed with {name}, which this host's Python "
                                "cannot unpack")
            try:
                return unpacker(compressed)
            except (lzma.LZMAError, zlib.error, OSError, EOFError) as error:
                raise NotDirect(f"its {name} data did not unpack: {error}") from None
    raise NotDirect(f"its compression (magic {compressed[:4].hex()}) is unknown")


def notes(elf: bytes):
    """(name, type, descriptor) of each note in an ELF file's note
    segments."""
    if elf[:4] != b"\x7fELF":
        raise NotDirect("the unpacked kernel is no ELF file")
    wide = elf[4] == 2
    if wide:
        phoff, = struct.unpack_from("<Q", elf, 0x20)
        entry_size, count = struct.unpack_from("<HH", elf, 0x36)
    else:
        phoff, = struct.unpack_from("<I", elf, 0x1C)
        entry_size, count = struct.unpack_from("<HH", elf, 0x2A)
    for index in range(count):
        header = phoff + index * entry_size
        kind, = struct.unpack_from("<I", elf, header)
        if kind != PT_NOTE:
            continue
        if wide:
            offset, = struct.unpack_from("<Q", elf, header + 8)
            size, = struct.unpack_from("<Q", elf, header + 32)
        else:
            offset, = struct.unpack_from("<I", elf, header + 4)
            size, = struct.unpack_from("<I", elf, header + 16)
        at = offset
        while at + 12 <= offset + size:
            name_size, desc_size, note_type = struct.unpack_from("<III", elf, at)
            name = elf[at + 12:at + 12 + name_size].rstrip(b"\0")
            desc_at = at + 12 + (name_size + 3) // 4 * 4
            yield name, note_type, elf[desc_at:desc_at + desc_size]
            at = desc_at + (desc_size + 3) // 4 * 4


def has_pvh_entry(elf: bytes) -> bool:
    return any(name == b"Xen" and kind == XEN_ELFNOTE_PHYS32_ENTRY for name, kind, _ in notes(elf))


def program_headers(elf: bytes) -> list:
    """The program headers of a 32-bit ELF file, each a tuple of its eight
    fields."""
    phoff, = struct.unpack_from("<I", elf, 0x1C)
    entry_size, count = struct.unpack_from("<HH", elf, 0x2A)
    return [struct.unpack_from("<8I", elf, phoff + index * entry_size) for index in range(count)]


def assembled_entry() -> tuple:
    """The PVH entry's machine code, assembled from PVH_ENTRY_SOURCE for
    SHIM_ADDRESS and ZERO_PAGE by binutils as installed (as --32, objcopy),
    and the offset of its slot for the kernel's entry (nm)."""
    with tempfile.TemporaryDirectory(prefix="porttime-pvh-entry-") as work:
        obj, code = os.path.join(work, "entry.o"), os.path.join(work, "entry.bin")
        subprocess.run(["as", "--32", "--defsym", f"SHIM_ADDRESS={SHIM_ADDRESS:#x}",
                        "--defsym", f"ZERO_PAGE={ZERO_PAGE:#x}", "-o", obj, PVH_ENTRY_SOURCE],
                       check=True)
        subprocess.run(["objcopy", "-O", "binary", "-j", ".text", obj, code], check=True)
        symbols = subprocess.run(["nm", obj], stdout=subprocess.PIPE, text=True,
                                 check=True).stdout
        with open(code, "rb") as f:
            machine_code = f.read()
    slot = [int(words[0], 16) for words in map(str.split, symbols.splitlines())
            if words[-1] == ENTRY_SLOT]
    if len(slot) != 1 or slot[0] + 4 > len(machine_code):
        raise RuntimeError(f"{PVH_ENTRY_SOURCE} assembled has no 4-byte slot {ENTRY_SLOT}")
    return machine_code, slot[0]


def with_pvh_entry(elf: bytes) -> bytes:
    """A 32-bit kernel with the assembled PVH entry: an ELF file whose
    segments are the kernel's, unchanged, and the entry's with its zero
    page, and whose note names the entry."""
    if elf[4] != 1:
        raise NotDirect("it has no PVH entry note (XEN_ELFNOTE_PHYS32_ENTRY)")
    entry, = struct.unpack_from("<I", elf, 0x18)
    code, slot = assembled_entry()
    shim = bytearray(0x2000)
    shim[:len(code)] = code
    struct.pack_into("<I", shim, slot, entry)
    for offset, form, value in ZERO_PAGE_FIELDS:
        struct.pack_into(form, shim, ZERO_PAGE - SHIM_ADDRESS + offset, value)
    loads = [header for header in program_headers(elf) if header[0] == PT_LOAD]
    note = struct.pack("<III4sI", 4, 4, XEN_ELFNOTE_PHYS32_ENTRY, b"Xen", SHIM_ADDRESS)
    count = len(loads) + 2
    note_at = 52 + 32 * count
    headers = [(PT_NOTE, note_at, 0, 0, len(note), 0, 4, 4),
               (PT_LOAD, 0x1000, SHIM_ADDRESS, SHIM_ADDRESS, len(shim), len(shim), 7, 0x1000)]
    headers += [(kind, offset + KERNEL_OFFSET, *rest) for kind, offset, *rest in loads]
    ident = b"\x7fELF\x01\x01\x01" + bytes(9)
    made = bytearray(ident + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, SHIM_ADDRESS, 52, 0, 0, 52,
                                        32, count, 0, 0, 0))
    for header in headers:
        made += struct.pack("<8I", *header)
    made += note
    made += bytes(0x1000 - len(made)) + shim
    return bytes(made) + elf


def unpacked_kernel(vmlinuz: str) -> str:
    """The path of vmlinuz's kernel unpacked, with its PVH entry, made
    beside it the first time, and again for another vmlinuz or another
    PVH entry: vmlinux.made-from beside it names the modification time of
    the vmlinuz and the hash of the entry's source it was made from.
    Raises NotDirect when it cannot be."""
    path = os.path.join(os.path.dirname(vmlinuz), "vmlinux")
    with open(PVH_ENTRY_SOURCE, "rb") as f:
        made_from = f"{os.stat(vmlinuz).st_mtime_ns} {hashlib.sha256(f.read()).hexdigest()}\n"
    stamp = path + ".made-from"
    if os.path.exists(path) and os.path.exists(stamp):
        with open(stamp) as f:
            if f.read() == made_from:
                return path
    with open(vmlinuz, "rb") as f:
        elf = unpack(payload(f.read()))
    if not has_pvh_entry(elf):
        elf = with_pvh_entry(elf)
    # One rename each: a start at the same time sees the whole file or
    # none, and at worst a stamp that makes it again.
    for name, data in ((path, elf), (stamp, made_from.encode())):
        with open(f"{name}.{os.getpid()}", "wb") as f:
            f.write(data)
        os.replace(f"{name}.{os.getpid()}", name)
    return path


def direct_kernel(target: Arch) -> str:
    """The unpacked kernel of target's guest to start directly, or "" when
    the guest must boot the vmlinuz itself; then it says why, once per
    kernel in a process, in one line."""
    vmlinuz = kernel(target)
    try:
        return unpacked_kernel(vmlinuz)
    except NotDirect as why:
        if vmlinuz not in _said:
            _said.add(vmlinuz)
            print(f"guest: the {target.name} guest's kernel {kernel_package(target).split()[0]} "
                  f"boots through its own decompressor, the slow start: {why}", file=sys.stderr)
        return ""
