#!/usr/bin/env python3
"""Where scripts/run runs porttime: here on real ports, in the QEMU guest,
or nowhere, with one line that says why.

  where_to_run.py [--guest]

Prints two lines: "here", "guest" or "refused", then the line to show (empty
for "here"). The facts are those this process can see: whether /dev/port
opens, whether ioperm grants a port, the effective user and capabilities,
the seccomp mode and kernel lockdown.
"""
import ctypes
import errno
import os
import signal
import sys

CAP_SYS_RAWIO = 17
TEST_PORT = 0x80  # the POST diagnostic port: reading it changes nothing

EMULATED = ("its times are those of an emulated machine, not of this machine's hardware "
            "(about 10 s to start)")
GUEST_WAY = "scripts/run --guest runs an emulated machine instead"


def lockdown_mode(security: str, cmdline: str):
    """The kernel's lockdown mode, or None when it has none (or shows none).

    security is /sys/kernel/security/lockdown ("none [integrity]
    confidentiality"), None where it cannot be read; the kernel's command
    line stands in for it then.
    """
    if security is not None:
        for word in security.split():
            if word.startswith("[") and word.endswith("]"):
                mode = word[1:-1]
                return None if mode == "none" else mode
        return None
    # Each lockdown= word can only raise the level, so the strongest holds.
    words = (cmdline or "").split()
    for mode in ("confidentiality", "integrity"):
        if "lockdown=" + mode in words:
            return mode
    return None


def read_text(path: str):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def status_field(status: str, name: str) -> str:
    for line in (status or "").splitlines():
        if line.startswith(name + ":"):
            return line.split(":", 1)[1].strip()
    return ""


def gather_facts() -> dict:
    """What this process can see about port access on this machine."""
    if not os.path.exists("/dev/port"):
        dev_port = "missing"
    else:
        try:
            os.close(os.open("/dev/port", os.O_RDONLY))
            dev_port = "opens"
        except OSError as error:
            dev_port = error.errno
    libc = ctypes.CDLL(None, use_errno=True)
    if not hasattr(libc, "ioperm"):
        ioperm = errno.ENOSYS
    elif libc.ioperm(TEST_PORT, 1, 1) == 0:
        ioperm = "granted"
        libc.ioperm(TEST_PORT, 1, 0)
    else:
        ioperm = ctypes.get_errno()
    status = read_text("/proc/self/status")
    capabilities = int(status_field(status, "CapEff") or "0", 16)
    return {
        "dev_port": dev_port,
        "ioperm": ioperm,
        "euid": os.geteuid(),
        "rawio": bool(capabilities >> CAP_SYS_RAWIO & 1),
        "seccomp": status_field(status, "Seccomp") == "2",
        "lockdown": lockdown_mode(read_text("/sys/kernel/security/lockdown"),
                                  read_text("/proc/cmdline")),
    }


def decide(facts: dict, asked_for_guest: bool = False):
    """(where, line): where is "here", "guest" or "refused"."""
    if asked_for_guest:
        return "guest", f"scripts/run: porttime in a QEMU guest, as asked; {EMULATED}"
    if facts["dev_port"] == "opens" or facts["ioperm"] == "granted":
        return "here", ""
    # Machines that give no port access without a reboot or a new kernel (or
    # container): the guest instead, said in one line.
    if facts["lockdown"]:
        return "guest", (f"scripts/run: kernel lockdown ({facts['lockdown']}) keeps ports shut "
                         f"until the kernel boots without it; porttime runs in a QEMU guest "
                         f"instead: {EMULATED}")
    if facts["dev_port"] == "missing":
        if facts["ioperm"] == errno.ENOSYS:
            why = "this kernel has neither"
        elif facts["euid"] == 0:
            why = f"ioperm refused to root: {os.strerror(facts['ioperm'])}, as in a container"
        else:
            why = None  # root might be granted ioperm: the rights are missing
        if why:
            return "guest", (f"scripts/run: no /dev/port and no ioperm here ({why}); porttime "
                             f"runs in a QEMU guest instead: {EMULATED}")
    # The kernel offers port access; this process lacks what it takes.
    if facts["rawio"]:
        cause = ("a seccomp filter" if facts["seccomp"]
                 else "a security module, or kernel lockdown that /sys/kernel/security "
                      "does not show")
        return "refused", (f"scripts/run: port access refused although this process has "
                           f"CAP_SYS_RAWIO ({cause}); {GUEST_WAY}")
    if facts["euid"] == 0:
        return "refused", ("scripts/run: this process runs as root but lacks CAP_SYS_RAWIO (a "
                           "container, or a reduced capability bounding set), which real "
                           f"ports need; grant it, or {GUEST_WAY}")
    return "refused", ("scripts/run: real ports need root (or CAP_SYS_RAWIO and read access "
                       "to /dev/port), which this user lacks: sudo scripts/run; or "
                       f"{GUEST_WAY}")


def main() -> int:
    # Ctrl-C ends it quietly, as it ends the script that runs it.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    args = sys.argv[1:]
    if args not in ([], ["--guest"]):
        print("usage: scripts/run [--guest]", file=sys.stderr)
        return 2
    asked = args == ["--guest"]
    where, line = decide(gather_facts() if not asked else {}, asked)
    print(where)
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
