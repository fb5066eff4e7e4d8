"""The QEMU guest that reads real ports: Debian's kernel, a busybox
initramfs that holds porttime, our libdravik.so and whatever else a caller
adds, and the serial line as the console. Used by the guest tests, by
bench/run and by scripts/run.

The guest runs under TCG (-accel tcg): it needs no KVM, and KVM is not to be
relied on where this runs.
"""
import gzip
import os
import re
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BUSYBOX = "/bin/busybox"
# Where the guest finds porttime and its library (RUNPATH $ORIGIN).
PROGRAM_DIR = "/opt/porttime"

# The start of /init: busybox's commands, the kernel's file systems (devtmpfs
# brings /dev/port), and a prompt-free shell. The caller's steps follow, then
# the power-off; a guest whose steps end early powers off too.
INIT_HEAD = """#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin:%(dir)s
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
""" % {"dir": PROGRAM_DIR}
INIT_TAIL = """
sync
poweroff -f
"""

# porttime's output with entries from a file or pipe: the prompts, then both
# result lines.
PIPED_DIALOGUE = re.compile(rb"I/O Address\[200\]: Times\[1000\]: "
                            rb"Normal mode time cost: +\d+\.\d{4}ms\n"
                            rb"Fast mode time cost: +\d+\.\d{4}ms\n")


def shows_piped_dialogue(out: bytes) -> bool:
    """Whether out ends with porttime's piped dialogue, from its first
    prompt on (what the console showed before it does not count)."""
    start = out.find(b"I/O Address")
    return start >= 0 and PIPED_DIALOGUE.fullmatch(out[start:]) is not None


def fetch_kernel() -> str:
    """The kernel image's path; downloads the Debian package the first time
    (in $PORTTIME_GUEST_KERNEL_DIR, else build/guest-kernel of this tree)."""
    result = subprocess.run([os.path.join(HERE, "fetch_kernel")], stdout=subprocess.PIPE,
                            check=True)
    return result.stdout.decode().strip()


def shared_libraries(binary: str) -> list:
    """The absolute paths of the shared libraries binary loads, from ldd."""
    out = subprocess.run(["ldd", binary], stdout=subprocess.PIPE, check=True).stdout.decode()
    paths = []
    for line in out.splitlines():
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


def make_initramfs(path: str, programs: dict, steps: str, files: dict = None,
                   trees: dict = None) -> None:
    """Writes a gzip'd cpio initramfs to path.

    programs maps a name in the guest's program folder to a host binary (its
    shared libraries come along at their host paths, except those that sit
    beside it in the program folder); files maps a guest path to bytes; trees
    maps a guest folder to a host folder whose files and links are copied
    into it with their modes (an installed tree, an unpacked package); steps
    is the shell text /init runs after the set-up.
    """
    with tempfile.TemporaryDirectory(prefix="porttime-initramfs-") as tree:
        os.chmod(tree, 0o755)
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
        put("/bin/busybox", BUSYBOX)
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
        put("/init", data=(INIT_HEAD + steps + INIT_TAIL).encode())

        listing = subprocess.run(["find", "."], cwd=tree, stdout=subprocess.PIPE,
                                 check=True).stdout
        archive = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet", "-R", "0:0"],
                                 cwd=tree, input=listing, stdout=subprocess.PIPE,
                                 check=True).stdout
    with gzip.open(path, "wb", compresslevel=1) as out:
        out.write(archive)


def qemu_command(kernel: str, initramfs: str, serial: str, append: str = "") -> list:
    """QEMU under TCG with the serial line as console; it exits when the
    guest powers off, reboots or panics."""
    return ["qemu-system-x86_64", "-accel", "tcg", "-m", "256", "-smp", "1",
            "-nodefaults", "-no-reboot", "-display", "none", "-monitor", "none",
            "-serial", serial, "-kernel", kernel, "-initrd", initramfs,
            "-append", "console=ttyS0 panic=-1 " + append]


def boot(kernel: str, initramfs: str, time_limit: float, append: str = "quiet") -> str:
    """Boots the guest once, its console to a file, and returns what the
    console showed (carriage returns removed). Raises TimeoutError, with the
    console's last lines, when the guest has not powered off in time."""
    with tempfile.TemporaryDirectory(prefix="porttime-guest-") as work:
        console = os.path.join(work, "console")
        command = qemu_command(kernel, initramfs, "file:" + console, append)
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL)
        try:
            process.wait(timeout=time_limit)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            shown = open(console, "rb").read().decode(errors="replace") if os.path.exists(console) else ""
            tail = "\n".join(shown.splitlines()[-30:])
            raise TimeoutError(f"the guest did not power off within {time_limit:.0f} s; "
                               f"its console ended with:\n{tail}")
        shown = open(console, "rb").read().decode(errors="replace").replace("\r", "")
    if process.returncode != 0:
        raise RuntimeError(f"qemu ended with status {process.returncode}:\n{shown}")
    return shown
