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
own: PVH_SHIM, loaded below the kernel, writes the start-info block's
facts into a zero page and jumps to the kernel's entry point, which copies
them from there, as it copies them from the decompressor's.

Where that cannot be done (a compression this host's Python cannot
unpack, a 64-bit kernel without the note), the guest boots the bzImage as
before, and says why once, in one line.
"""
import bz2
import lzma
import os
import struct
import sys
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

# Where PVH_SHIM and its zero page lie: ordinary memory below the 32-bit
# kernel's 16 MiB, which nothing else loads into and which the kernel
# reuses once it has copied its boot parameters.
SHIM_ADDRESS = 0x00F00000
ZERO_PAGE = SHIM_ADDRESS + 0x1000
# The entry of a 32-bit kernel started through PVH, %ebx the start-info
# block (hvm_start_info: the command line at 0x18, the ACPI root at 0x20,
# the count and list of modules at 0x0c and 0x10, the memory map and its
# count at 0x28 and 0x30). It fills in the zero page: the command line
# (0x228), the ACPI root (0x70), the first module as the initramfs (0x218,
# 0x21c), and the memory map as the e820 table (its count at 0x1e8, at most
# 128 entries of 20 bytes at 0x2d0, from the map's entries of 24); then it
# jumps to the kernel's entry, whose address PVH_SHIM_ENTRY_AT holds, with
# %esi at the zero page and %ebp, %edi and %ebx zero, as the 32-bit boot
# protocol has it. Assembled (as --32) from:
#         cld
#         movl    $ZERO_PAGE, %edi
#         movl    0x18(%ebx), %eax
#         movl    %eax, 0x228(%edi)
#         movl    0x20(%ebx), %eax
#         movl    %eax, 0x70(%edi)
#         cmpl    $0, 0x0c(%ebx)
#         je      1f
#         movl    0x10(%ebx), %esi
#         movl    0x00(%esi), %eax
#         movl    %eax, 0x218(%edi)
#         movl    0x08(%esi), %eax
#         movl    %eax, 0x21c(%edi)
# 1:      movl    0x28(%ebx), %esi
#         movl    0x30(%ebx), %ecx
#         cmpl    $128, %ecx
#         jbe     2f
#         movl    $128, %ecx
# 2:      movb    %cl, 0x1e8(%edi)
#         addl    $0x2d0, %edi
# 3:      jecxz   4f
#         movsl; movsl; movsl; movsl; movsl
#         addl    $4, %esi
#         decl    %ecx
#         jmp     3b
# 4:      movl    $ZERO_PAGE, %esi
#         xorl    %ebp, %ebp
#         xorl    %edi, %edi
#         xorl    %ebx, %ebx
#         jmp     *(SHIM_ADDRESS + PVH_SHIM_ENTRY_AT)
PVH_SHIM = bytes.fromhex(
    "fcbf0010f0008b43188987280200008b4320894770837b0c0074148b73108b06898718020000"
    "8b460889871c0200008b73288b4b3081f9800000007605b980000000888fe801000081c7d002"
    "0000e30ba5a5a5a5a583c60449ebf3be0010f00031ed31ff31dbff256c00f000")
PVH_SHIM_ENTRY_AT = 0x6C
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


def with_pvh_entry(elf: bytes) -> bytes:
    """A 32-bit kernel with PVH_SHIM as its PVH entry: an ELF file whose
    segments are the kernel's, unchanged, and the shim's, and whose note
    names the shim."""
    if elf[4] != 1:
        raise NotDirect("it has no PVH entry note (XEN_ELFNOTE_PHYS32_ENTRY)")
    entry, = struct.unpack_from("<I", elf, 0x18)
    shim = bytearray(0x2000)
    shim[:len(PVH_SHIM)] = PVH_SHIM
    struct.pack_into("<I", shim, PVH_SHIM_ENTRY_AT, entry)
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
    beside it the first time, and again for another vmlinuz: the file
    takes the modification time of the vmlinuz it was made from. Raises
    NotDirect when it cannot be."""
    path = os.path.join(os.path.dirname(vmlinuz), "vmlinux")
    made_from = os.stat(vmlinuz).st_mtime_ns
    if os.path.exists(path) and os.stat(path).st_mtime_ns == made_from:
        return path
    with open(vmlinuz, "rb") as f:
        elf = unpack(payload(f.read()))
    if not has_pvh_entry(elf):
        elf = with_pvh_entry(elf)
    # One rename: a start at the same time sees the whole file or none.
    with open(f"{path}.{os.getpid()}", "wb") as f:
        f.write(elf)
    os.utime(f"{path}.{os.getpid()}", ns=(made_from, made_from))
    os.replace(f"{path}.{os.getpid()}", path)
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
