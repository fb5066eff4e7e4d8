#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The guest tests: porttime and our libdravik.so on real (emulated) ports.

  run_guest_tests.py --boot ports     port access as root, and each way of
                                      lacking it; installed and packaged
  run_guest_tests.py --boot lockdown  the kernel booted with lockdown=integrity
  run_guest_tests.py --boot static    the static program, on the Pentium guest
                                      (--arch i586): root's reads, in both
                                      modes, and an ordinary user's refusal

One boot of the QEMU guest runs every case of its kind, each with its
entries on standard input from a file and in a new session without a
controlling terminal, so that the key wait ends on its own; the guest then
powers off. The host checks what each case printed, and how many reads of
its port each case made at the bus: QEMU traces every read, and the guest
reads a marker port just before and just after each case. A guest that does
not power off in time fails the test loudly.
"""
import argparse
import base64
import collections
import os
import re
import subprocess
import sys
import tempfile

from guest.arches import DEFAULT
from guest.boot import boot
from guest.initramfs import PROGRAM_DIR, make_initramfs

PORTTIME = PROGRAM_DIR + "/porttime"
# porttime installed with cmake --install --prefix /usr/local, and the
# package unpacked into the guest's root, each at the paths its RUNPATH names.
INSTALLED = "/usr/local/bin/porttime"
PACKAGED = "/usr/bin/porttime"
TIME = rb" *-?[0-9]+\.[0-9]{4}"
NORMAL = rb"Normal mode time cost: " + TIME + rb"ms"
FAST = rb"Fast mode time cost: " + TIME + rb"ms"
# A case's program may run this long in the guest before it counts as hung.
CASE_LIMIT_S = 120
# The port the guest reads once just before and once just after each case,
# with one read of /dev/port: a DMA page register that no case and nothing
# else in the guest reads.
MARKER_PORT = 0x81
MARKER_READ = f"dd if=/dev/port bs=1 count=1 skip={MARKER_PORT} of=/dev/null 2>/dev/null"

# The guest as a Debian system has it: /dev/port root:kmem 0640 (udev's
# rule), users and groups by name. The port boot mounts securityfs too, as
# systemd does; the lockdown boot shows both ways. The device's group has
# 300 members, an entry of 3 kB, longer than the room a lookup of it is
# first given: the error texts still name the group kmem.
KMEM_MEMBERS = ",".join(f"member{n:03}" for n in range(300)).encode()
DEBIAN_FILES = {
    "/etc/passwd": (b"root:x:0:0:root:/root:/bin/sh\n"
                    b"nobody:x:65534:65534:nobody:/nonexistent:/bin/false\n"),
    "/etc/group": b"root:x:0:\nkmem:x:15:" + KMEM_MEMBERS + b"\nnogroup:x:65534:\n",
    "/etc/nsswitch.conf": b"passwd: files\ngroup: files\n",
}
DEVICE_AS_DEBIAN_HAS_IT = "chown 0:15 /dev/port && chmod 0640 /dev/port\n"
MOUNT_SECURITYFS = "mount -t securityfs securityfs /sys/kernel/security"


def error_line(text: str) -> bytes:
    """The error line: "Error:" and the 200-byte buffer, our text, its zero
    byte and the blanks the program put there."""
    data = text.encode()
    return re.escape(b"Error:" + data + b"\0" + b" " * (199 - len(data)))


def shell(script: str) -> list:
    """A case command that is a shell script (without single quotes)."""
    return ["sh", "-c", f"'{script}'"]


def without_dev_port(command: str) -> list:
    """A case command run while /dev/port is moved away; it is put back
    afterwards for the cases that follow."""
    return shell(f"mv /dev/port /dev/port.away || exit 3; {command}; s=$?; "
                 "mv /dev/port.away /dev/port; exit $s")


def open_device(port: str, reason: str, cause: str) -> bytes:
    return error_line(f"opening /dev/port to read port {port} failed: {reason}; {cause}")


def ioperm(port: str, cause: str) -> bytes:
    return error_line(f"ioperm to open port {port} failed: Operation not permitted; {cause}")


ROOT_WITHOUT_RAWIO = ("root without CAP_SYS_RAWIO (a container, or a reduced capability bounding "
                      "set): grant the process CAP_SYS_RAWIO")
LOCKDOWN = ("kernel lockdown (integrity) keeps ports closed even to root, until the kernel boots "
            "without lockdown")

# The boot with port access: name, command, standard input, the lines after
# the prompts (patterns). Each mode whose result line shows a time reads the
# port N+1 times at the bus (the untimed first read, then N timed ones; once
# for a count of 0 or less); a mode whose line is an error reads it never.
PORT_DIALOGUES = [
    ("root_port_80", [PORTTIME], b"&H80\n100000\n", [NORMAL, FAST]),
    ("root_port_80_count_1", [PORTTIME], b"&H80\n1\n", [NORMAL, FAST]),
    ("root_port_80_count_1000", [PORTTIME], b"&H80\n1000\n", [NORMAL, FAST]),
    ("root_port_80_count_0", [PORTTIME], b"&H80\n0\n", [NORMAL, FAST]),
    ("root_port_80_count_negative", [PORTTIME], b"&H80\n-5\n", [NORMAL, FAST]),
    ("root_port_200", [PORTTIME], b"200\n100000\n", [NORMAL, FAST]),
    ("root_port_above_3ff", [PORTTIME], b"&HE010\n10000\n", [NORMAL, FAST]),
    ("root_port_65535", [PORTTIME], b"65535\n10000\n", [NORMAL, FAST]),
    ("ordinary_user", ["drop_rights", "nobody", PORTTIME], b"&H80\n1000\n", [
        open_device("&H80 (128)", "Permission denied",
                    "uid 65534 may not read /dev/port (root:kmem 0640) and lacks CAP_SYS_RAWIO: "
                    "run as root, or grant both"),
        ioperm("&H80 (128)", "uid 65534 is not root and lacks CAP_SYS_RAWIO: run as root, or "
               "grant CAP_SYS_RAWIO")]),
    ("root_without_cap_sys_rawio", ["drop_rights", "no-rawio", PORTTIME], b"&H378\n1000\n", [
        open_device("&H378 (888)", "Operation not permitted", ROOT_WITHOUT_RAWIO),
        ioperm("&H378 (888)", ROOT_WITHOUT_RAWIO)]),
    # The filter refuses ioperm alone: the normal run reads the port.
    ("root_under_seccomp_filter", ["drop_rights", "seccomp", PORTTIME], b"&H80\n1000\n", [
        NORMAL,
        ioperm("&H80 (128)", "refused despite CAP_SYS_RAWIO by its seccomp filter or a security "
               "module: run without them")]),
    ("root_without_dev_port", without_dev_port(PORTTIME), b"&H80\n1000\n", [
        open_device("&H80 (128)", "No such file or directory",
                    "no /dev/port here (a container without the device, or a kernel without it): "
                    "add the device, or use a kernel with it"),
        FAST]),
    # The installed program given CAP_SYS_RAWIO: it starts (the loader finds
    # libdravik.so through the absolute RUNPATH), fast mode reads the port,
    # and normal mode lacks read access to /dev/port.
    ("ordinary_user_with_setcap",
     shell(f"setcap_rawio {INSTALLED} && exec drop_rights nobody {INSTALLED}"),
     b"&H80\n100000\n", [
        open_device("&H80 (128)", "Permission denied",
                    "uid 65534 has CAP_SYS_RAWIO but may not read /dev/port (root:kmem 0640): run "
                    "as root, or give uid 65534 read access to it"),
        FAST]),
    # Keys typed ahead, but no terminal to wait on: the program ends by itself.
    ("key_wait_without_terminal", [PORTTIME], b"&H80\n10\nmore keys\n\n", [NORMAL, FAST]),
    # The Debian package unpacked into the guest's root, as dpkg installs it.
    ("packaged_root", [PACKAGED], b"&H80\n100000\n", [NORMAL, FAST]),
]

# The boot with kernel lockdown: root is refused in both runs, and told so
# whether securityfs shows the lockdown or not.
LOCKDOWN_DIALOGUES = [
    ("root_in_lockdown_without_securityfs", [PORTTIME], b"&H80\n1000\n", [
        open_device("&H80 (128)", "Operation not permitted", LOCKDOWN),
        ioperm("&H80 (128)", LOCKDOWN)]),
    ("root_in_lockdown_with_securityfs", shell(f"{MOUNT_SECURITYFS} && exec {PORTTIME}"),
     b"&H80\n1000\n", [
        open_device("&H80 (128)", "Operation not permitted", LOCKDOWN),
        ioperm("&H80 (128)", LOCKDOWN)]),
]


# What the other steps of a boot print when they pass: the library's reads
# (ports boot), and the check of the Pentium's processor (static boot).
LIBRARY_READS_SAY = b"library reads: all bytes came back"
PENTIUM_SAYS = "a processor without CMOV"

# The boot of the static program: it holds the library, so these cases of
# the port boot are the ones that differ by what the program and the kernel
# do, with N+1 reads a mode at the bus for root and none for the user.
STATIC_DIALOGUES = [case for case in PORT_DIALOGUES if case[0] in (
    "root_port_80_count_1000", "root_port_80_count_1", "root_port_above_3ff", "ordinary_user")]


def guest_steps(cases, marked: bool) -> str:
    """The cases in turn, each between two marker reads where marked (a
    kernel in lockdown refuses them)."""
    marker = MARKER_READ if marked else ""
    steps = []
    for name, command, _ in cases:
        steps.append(f"""
echo "=== begin {name}"
{marker}
timeout {CASE_LIMIT_S} setsid {' '.join(command)} </cases/{name} >/tmp/out 2>/tmp/err
status=$?
{marker}
echo "=== status $status"
base64 /tmp/out
echo "=== stderr"
base64 /tmp/err
echo "=== end {name}"
""")
    return "".join(steps)


def parse_console(console: str) -> dict:
    """name -> (status, stdout bytes, stderr bytes) for each case that ended."""
    found = {}
    for match in re.finditer(r"^=== begin (\S+)\n=== status (\d+)\n(.*?)^=== stderr\n(.*?)"
                             r"^=== end \1$", console, re.MULTILINE | re.DOTALL):
        name, status, out, err = match.groups()
        found[name] = (int(status), base64.b64decode("".join(out.split())),
                       base64.b64decode("".join(err.split())))
    return found


class BusReads:
    """The reads at the bus between each two marker reads, in order: one
    Counter of (port, size) per case."""

    def __init__(self):
        self.windows = []
        self.inside = False

    def __call__(self, address: int, size: int) -> None:
        if address == MARKER_PORT:
            self.inside = not self.inside
            if self.inside:
                self.windows.append(collections.Counter())
        elif self.inside:
            self.windows[-1][(address, size)] += 1


def entry_number(entry: bytes) -> int:
    """An entry as these cases write it: decimal, or &H and hexadecimal."""
    text = entry.decode()
    return int(text[2:], 16) if text.upper().startswith("&H") else int(text)


def check_bus_reads(stdin: bytes, lines, reads) -> tuple:
    """The port's reads at the bus that a case made, as a text, and what
    is wrong with them: one-byte reads only, N+1 for each mode that shows
    a time."""
    address, count = stdin.split(b"\n")[:2]
    port = entry_number(address) % 65536
    per_mode = max(entry_number(count), 0) + 1
    expected = per_mode * sum(line in (NORMAL, FAST) for line in lines)
    one_byte = reads[(port, 1)]
    wider = sum(n for (at, size), n in reads.items() if at == port and size != 1)
    shown = f"{one_byte} one-byte reads of port &H{port:X} ({port}) at the bus"
    problems = []
    if one_byte != expected or wider:
        problems.append(f"{shown} and {wider} wider ones; expected {expected} one-byte reads")
    return shown, problems


def check_dialogue(lines, status, out) -> list:
    pattern = re.compile(rb".*I/O Address\[200\]: Times\[1000\]: " +
                         b"".join(line + rb"\n" for line in lines), re.DOTALL)
    problems = []
    if status != 0:
        problems.append(f"exit status {status}" + (" (timed out)" if status == 143 else ""))
    if not pattern.fullmatch(out):
        problems.append("stdout differs\n  expected after the prompts: " +
                        " / ".join(repr(line)[2:-1] for line in lines) + f"\n  got: {out!r}")
    return problems


def install_trees(args, work) -> dict:
    """The guest folders of the port boot's installed trees: porttime
    installed with cmake --install, and the package unpacked."""
    installed = os.path.join(work, "installed")
    subprocess.run([args.cmake, "--install", args.build_dir, "--prefix", "/usr/local"],
                   env=dict(os.environ, DESTDIR=installed), stdout=subprocess.DEVNULL, check=True)
    unpacked = os.path.join(work, "package")
    subprocess.run(["dpkg-deb", "-x", args.package, unpacked], check=True)
    if not os.path.isfile(unpacked + PACKAGED):
        raise SystemExit(f"FAIL: the package unpacked holds no {PACKAGED}")
    return {"/usr/local": os.path.join(installed, "usr", "local"), "/": unpacked}


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--boot", choices=("ports", "lockdown", "static"), default="ports",
                        help="the guest with port access, with lockdown=integrity, or the "
                        "static program's")
    parser.add_argument("--porttime", required=True)
    parser.add_argument("--library", help="our libdravik.so (ports and lockdown boots)")
    parser.add_argument("--library-reads")
    parser.add_argument("--drop-rights", required=True)
    parser.add_argument("--setcap-rawio")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--build-dir", help="the build folder, to install from (ports boot)")
    parser.add_argument("--package", help="the Debian package to unpack in the guest (ports boot)")
    parser.add_argument("--arch", default=DEFAULT, help="the guest's architecture, that of the "
                        "programs (x86_64, i386 or i586)")
    parser.add_argument("--time-limit", type=float, default=300,
                        help="seconds for the boot and all cases")
    args = parser.parse_args()
    if args.boot != "static" and not (args.library and args.library_reads and args.setcap_rawio):
        parser.error(f"the {args.boot} boot needs --library, --library-reads and --setcap-rawio")
    if args.boot == "ports" and not (args.package and args.build_dir):
        parser.error("the ports boot needs --package and --build-dir")

    if args.boot == "static":
        programs = {"porttime": args.porttime, "drop_rights": args.drop_rights}
    else:
        programs = {"porttime": args.porttime, "libdravik.so": args.library,
                    "library_reads": args.library_reads, "drop_rights": args.drop_rights,
                    "setcap_rawio": args.setcap_rawio}
    with tempfile.TemporaryDirectory(prefix="porttime-guest-tests-") as work:
        reads, reads_say, append, trees = [], b"", "", {}
        if args.boot == "ports":
            dialogues = PORT_DIALOGUES
            # Values reach ReadPortValue in both modes; and in fast mode the
            # library reads a port it opened with IN itself: with /dev/port
            # gone, it still gives every byte back.
            reads = [("library_reads", ["library_reads"], b""),
                     ("library_reads_fast_without_dev_port",
                      without_dev_port("library_reads fast"), b"")]
            reads_say = LIBRARY_READS_SAY
            first_steps = DEVICE_AS_DEBIAN_HAS_IT + MOUNT_SECURITYFS + "\n"
            trees = install_trees(args, work)
            bus_reads = BusReads()
        elif args.boot == "static":
            dialogues = STATIC_DIALOGUES
            # The guest's processor is a Pentium: no CMOV, which every
            # program built for an i686 has.
            reads = [("processor_without_cmov", shell(
                "grep -m1 ^flags /proc/cpuinfo && ! grep -qw cmov /proc/cpuinfo && "
                f"echo {PENTIUM_SAYS}"), b"")]
            reads_say = PENTIUM_SAYS.encode()
            first_steps = DEVICE_AS_DEBIAN_HAS_IT
            bus_reads = BusReads()
        else:
            dialogues = LOCKDOWN_DIALOGUES
            first_steps = DEVICE_AS_DEBIAN_HAS_IT
            append = "lockdown=integrity"
            bus_reads = None
        cases = [(name, command, stdin) for name, command, stdin, _ in dialogues]
        initramfs = os.path.join(work, "initramfs")
        files = dict(DEBIAN_FILES)
        files.update({f"/cases/{name}": stdin for name, _, stdin in cases + reads})
        make_initramfs(initramfs, programs,
                       first_steps + guest_steps(cases + reads, bus_reads is not None), files,
                       trees, args.arch)
        try:
            console = boot(initramfs, args.time_limit, append, args.arch, bus_reads)
        except (TimeoutError, RuntimeError) as failure:
            print(f"FAIL: {failure}")
            return 1

    results = parse_console(console)
    failed = 0
    # The cases ran in order, each between its two marker reads.
    windows = bus_reads.windows if bus_reads else []
    if bus_reads and len(windows) != len(cases + reads):
        print(f"FAIL the trace shows {len(windows)} cases between marker reads, "
              f"not {len(cases + reads)}")
        failed += 1
    for index, (name, _, stdin, lines) in enumerate(dialogues):
        problems = ["did not run or its output was cut"] if name not in results else \
            check_dialogue(lines, results[name][0], results[name][1])
        bus_shown = []
        if bus_reads and index < len(windows):
            counted, wrong = check_bus_reads(stdin, lines, windows[index])
            bus_shown.append(counted)
            problems += wrong
        failed += bool(problems)
        after_prompts = results[name][1].split(b"Times[1000]: ", 1)[-1] if name in results else b""
        shown = problems or [line.decode(errors="replace").replace("\0", "\\0").rstrip()
                             for line in after_prompts.splitlines()] + bus_shown
        print(("FAIL " if problems else "ok   ") + name, *shown, sep="\n  ")
        if problems and name in results and results[name][2]:
            print("  stderr: " + results[name][2].decode(errors="replace").rstrip())
    for name, _, _ in reads:
        status, out, err = results.get(name, (None, b"", b""))
        reads_ok = status == 0 and reads_say in out
        failed += not reads_ok
        print(("ok   " if reads_ok else "FAIL ") + name)
        print("  " + (out + err).decode(errors="replace").replace("\n", "\n  ").rstrip())
    if failed:
        print("console:\n" + console)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
