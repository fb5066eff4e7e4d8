# SPDX-License-Identifier: MIT
"""The guest's initramfs: busybox of the guest's architecture with a link in
/bin for each of its commands, the caller's programs with the shared
libraries they load, files and trees, and an /init that sets up the system,
runs the caller's steps and powers off. The archive is not compressed and
the links are made on the host: unpacking and linking are work the
emulated processor would do slowly at each start. The old start (boot.py)
has them as they were: gzip'd, and the links made by /init."""
import gzip
import os
import shutil
import subprocess
import tempfile

from guest.arches import DEFAULT, arch
from guest.downloads import busybox

# Where the guest finds porttime and its library (RUNPATH $ORIGIN).
PROGRAM_DIR = "/opt/porttime"

# The start of /init: the kernel's file systems (devtmpfs brings /dev/port),
# and a prompt-free shell. The caller's steps follow, then the power-off; a
# guest whose steps end early powers off too.
INIT_SHELL = "#!/bin/busybox sh\n"
# The old start's /init made busybox's links itself, first.
OLD_START_LINKS = "/bin/busybox --install -s /bin\n"
INIT_HEAD = """export PATH=/bin:/sbin:/usr/bin:%(dir)s
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
""" % {"dir": PROGRAM_DIR}
INIT_TAIL = """
sync
poweroff -f
"""


def shared_libraries(binary: str) -> list:
    """The absolute paths of the shared libraries binary loads, from ldd
    (none for a static binary). The host's ldd serves both architectures:
    it runs the loader the binary names."""
    shown = subprocess.run(["ldd", binary], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True).stdout
    paths = []
    for line in shown.splitlines():
        words = line.split()
        if "=>" in words and len(words) > words.index("=>") + 1:
            path = words[words.index("=>") + 1]
        elif words and words[0].startswith("/"):
            path = words[0]
        else:
            continue
        if path.startswith("/"):
            paths.append(path)
    return paths


def busybox_commands(binary: str) -> list:
    """The names of busybox's commands. The host runs busybox of either
    architecture: it is static."""
    return subprocess.run([binary, "--list"], stdout=subprocess.PIPE, check=True,
                          text=True).stdout.split()


def make_initramfs(path: str, programs: dict, steps: str, files: dict = None,
                   trees: dict = None, arch_name: str = DEFAULT, old_start: bool = False) -> None:
    """Writes a cpio initramfs for the guest of arch_name to path (gzip'd,
    and its links left to /init, for the old start).

    programs maps a name in the guest's program folder to a host binary (its
    shared libraries come along at their host paths, except those that sit
    beside it in the program folder); files maps a guest path to bytes; trees
    maps a guest folder to a host folder whose files and links are copied
    into it with their modes (an installed tree, an unpacked package); steps
    is the shell text /init runs after the set-up.
    """
    with tempfile.TemporaryDirectory(prefix="porttime-initramfs-") as tree:
        def put(guest_path, host_path=None, data=None, mode=0o755):
            target = os.path.join(tree, guest_path.lstrip("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if host_path:
                shutil.copy(os.path.realpath(host_path), target)
            else:
                with open(target, "wb") as out:
                    out.write(data)
            os.chmod(target, mode)

        for folder in ("proc", "sys", "dev", "tmp", "sbin", "usr/bin"):
            os.makedirs(os.path.join(tree, folder), exist_ok=True)
        shell = busybox(arch(arch_name))
        put("/bin/busybox", shell)
        beside = set(programs)
        for name, binary in programs.items():
            put(os.path.join(PROGRAM_DIR, name), binary)
            for library in shared_libraries(binary):
                if os.path.basename(library) not in beside:
                    put(library, library)
        for guest_path, data in (files or {}).items():
            put(guest_path, data=data, mode=0o644)
        for guest_folder, host_folder in (trees or {}).items():
            shutil.copytree(host_folder, os.path.join(tree, guest_folder.lstrip("/")),
                            symlinks=True, dirs_exist_ok=True)
        # A tree copied to the guest's root brings its folder's mode along.
        os.chmod(tree, 0o755)
        if not old_start:
            for name in busybox_commands(shell):
                link = os.path.join(tree, "bin", name)
                if not os.path.lexists(link):
                    os.symlink("busybox", link)
        put("/init", data=(INIT_SHELL + (OLD_START_LINKS if old_start else "") + INIT_HEAD
                           + steps + INIT_TAIL).encode())

        listing = subprocess.run(["find", "."], cwd=tree, stdout=subprocess.PIPE,
                                 check=True).stdout
        archive = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet", "-R", "0:0"],
                                 cwd=tree, input=listing, stdout=subprocess.PIPE,
                                 check=True).stdout
    with (gzip.open(path, "wb", compresslevel=1) if old_start else open(path, "wb")) as out:
        out.write(archive)
