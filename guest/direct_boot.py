"""The quick start of the guest: QEMU loads the kernel itself, unpacked, and
enters it at its PVH entry point, so that the guest's processor never runs
the kernel's own decompressor (under TCG the longest step of the start).

Debian ships the kernel as a bzImage: real-mode set-up code, then the
compressed kernel, an ELF file. It is unpacked on the host once, into
vmlinux beside the vmlinuz, and used when its notes hold the PVH entry
(XEN_ELFNOTE_PHYS32_ENTRY), which QEMU's pc machine enters directly.
Where that cannot be done (a compression this host's Python cannot
unpack, a kernel without the note, as Debian's 686 kernel is), the guest
boots the bzImage as before, and says why once, in one line.
"""
import bz2
import gzip
import lzma
import os
import struct
import sys
import zlib

# The bzImage's set-up header: the count of set-up sectors, the magic
# "HdrS", the protocol version, and (since 2.08) where the compressed kernel
# lies after the set-up code.
SETUP_SECTS = 0x1F1
HEADER_MAGIC = 0x202
VERSION = 0x206
PAYLOAD = 0x248
# The note of the 32-bit entry point that a PVH loader jumps to.
XEN_ELFNOTE_PHYS32_ENTRY = 18
PT_NOTE = 4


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
    """(name, type) of each note in an ELF file's note segments."""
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
            yield name, note_type
            at += 12 + (name_size + 3) // 4 * 4 + (desc_size + 3) // 4 * 4


def has_pvh_entry(elf: bytes) -> bool:
    return (b"Xen", XEN_ELFNOTE_PHYS32_ENTRY) in notes(elf)


def unpacked_kernel(vmlinuz: str) -> str:
    """The path of vmlinuz's kernel unpacked, with its PVH entry, made
    beside it the first time (and again when vmlinuz is newer). Raises
    NotDirect when it cannot be."""
    path = os.path.join(os.path.dirname(vmlinuz), "vmlinux")
    if os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(vmlinuz):
        return path
    with open(vmlinuz, "rb") as f:
        elf = unpack(payload(f.read()))
    if not has_pvh_entry(elf):
        raise NotDirect("it has no PVH entry note (XEN_ELFNOTE_PHYS32_ENTRY)")
    # One rename: a start at the same time sees the whole file or none.
    with open(f"{path}.{os.getpid()}", "wb") as f:
        f.write(elf)
    os.replace(f"{path}.{os.getpid()}", path)
    return path


def direct_kernel(vmlinuz: str, label: str) -> str:
    """The unpacked kernel of vmlinuz to start directly, or "" when the
    guest must boot vmlinuz itself; then it says why, once per kernel in a
    process, in one line. label names the kernel in that line."""
    try:
        return unpacked_kernel(vmlinuz)
    except NotDirect as why:
        if vmlinuz not in _said:
            _said.add(vmlinuz)
            print(f"guest: {label} boots through its own decompressor, the slow start: {why}",
                  file=sys.stderr)
        return ""
