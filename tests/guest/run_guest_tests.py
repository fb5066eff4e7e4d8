#!/usr/bin/env python3
"""The guest tests: porttime and our libdravik.so on real (emulated) ports.

One boot of the QEMU guest runs every case, each with its entries on
standard input from a file and in a new session without a controlling
terminal, so that the key wait ends on its own; the guest then powers off.
The host checks what each case printed. A guest that does not power off in
time fails the test loudly.
"""
import argparse
import base64
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest  # noqa: E402

PORTTIME = guest.PROGRAM_DIR + "/porttime"
TIME = rb" *-?[0-9]+\.[0-9]{4}"
NORMAL = rb"Normal mode time cost: " + TIME + rb"ms"
FAST = rb"Fast mode time cost: " + TIME + rb"ms"
RIGHTS = "run as root or grant CAP_SYS_RAWIO"
# A case's program may run this long in the guest before it counts as hung.
CASE_LIMIT_S = 120


def error_line(text: str) -> bytes:
    """The error line: "Error:" and the 200-byte buffer, our text, its zero
    byte and the blanks the program put there."""
    data = text.encode()
    return re.escape(b"Error:" + data + b"\0" + b" " * (199 - len(data)))


# name, command, standard input, the lines after the prompts (patterns)
DIALOGUES = [
    ("root_port_80", [PORTTIME], b"&H80\n100000\n", [NORMAL, FAST]),
    ("root_port_200", [PORTTIME], b"200\n100000\n", [NORMAL, FAST]),
    ("root_port_above_3ff", [PORTTIME], b"&HE010\n10000\n", [NORMAL, FAST]),
    ("root_port_65535", [PORTTIME], b"65535\n10000\n", [NORMAL, FAST]),
    ("ordinary_user", ["drop_rights", "nobody", PORTTIME], b"&H80\n1000\n", [
        error_line("opening /dev/port to read port &H80 (128) failed: Permission denied; "
                   "run as root, or grant CAP_SYS_RAWIO and read access to /dev/port"),
        error_line("ioperm to open port &H80 (128) failed: Operation not permitted; " + RIGHTS)]),
    ("root_without_cap_sys_rawio", ["drop_rights", "no-rawio", PORTTIME], b"&H378\n1000\n", [
        error_line("opening /dev/port to read port &H378 (888) failed: Operation not permitted; "
                   + RIGHTS),
        error_line("ioperm to open port &H378 (888) failed: Operation not permitted; " + RIGHTS)]),
    # Keys typed ahead, but no terminal to wait on: the program ends by itself.
    ("key_wait_without_terminal", [PORTTIME], b"&H80\n10\nmore keys\n\n", [NORMAL, FAST]),
]


def guest_steps(cases) -> str:
    steps = []
    for name, command, _ in cases:
        steps.append(f"""
echo "=== begin {name}"
timeout {CASE_LIMIT_S} setsid {' '.join(command)} </cases/{name} >/tmp/out 2>/tmp/err
echo "=== status $?"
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


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--porttime", required=True)
    parser.add_argument("--library", required=True, help="our libdravik.so")
    parser.add_argument("--library-reads", required=True)
    parser.add_argument("--drop-rights", required=True)
    parser.add_argument("--time-limit", type=float, default=300,
                        help="seconds for the boot and all cases")
    args = parser.parse_args()

    cases = [(name, command, stdin) for name, command, stdin, _ in DIALOGUES]
    # Values reach ReadPortValue in both modes; and in fast mode the library
    # reads a port it opened with IN itself: with /dev/port gone, it still
    # gives every byte back.
    cases.append(("library_reads", ["library_reads"], b""))
    cases.append(("library_reads_fast_without_dev_port",
                  ["sh", "-c", "'mv /dev/port /dev/port.away || exit 3; library_reads fast; s=$?; "
                   "mv /dev/port.away /dev/port; exit $s'"], b""))
    programs = {"porttime": args.porttime, "libdravik.so": args.library,
                "library_reads": args.library_reads, "drop_rights": args.drop_rights}
    kernel = guest.fetch_kernel()
    with tempfile.TemporaryDirectory(prefix="porttime-guest-tests-") as work:
        initramfs = os.path.join(work, "initramfs.gz")
        guest.make_initramfs(initramfs, programs, guest_steps(cases),
                             {f"/cases/{name}": stdin for name, _, stdin in cases})
        try:
            console = guest.boot(kernel, initramfs, args.time_limit, "quiet loglevel=1")
        except (TimeoutError, RuntimeError) as failure:
            print(f"FAIL: {failure}")
            return 1

    results = parse_console(console)
    failed = 0
    for name, _, _, lines in DIALOGUES:
        problems = ["did not run or its output was cut"] if name not in results else \
            check_dialogue(lines, results[name][0], results[name][1])
        failed += bool(problems)
        after_prompts = results[name][1].split(b"Times[1000]: ", 1)[-1]
        shown = problems or [line.decode(errors="replace").replace("\0", "\\0").rstrip()
                             for line in after_prompts.splitlines()]
        print(("FAIL " if problems else "ok   ") + name, *shown, sep="\n  ")
    for name in ("library_reads", "library_reads_fast_without_dev_port"):
        status, out, err = results.get(name, (None, b"", b""))
        reads_ok = status == 0 and b"library reads: all bytes came back" in out
        failed += not reads_ok
        print(("ok   " if reads_ok else "FAIL ") + name)
        print("  " + (out + err).decode(errors="replace").replace("\n", "\n  ").rstrip())
    if failed:
        print("console:\n" + console)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
