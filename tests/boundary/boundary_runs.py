#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real program at the limits of its input and output.

Each case runs porttime against the simulated library, in a new session with
no controlling terminal (so the key wait ends at once), and checks that it
ends with status 0, what it wrote, and the library's call log. The Windows
build runs under Wine (--wine) and must give the same bytes and log:

  long_entry_lines        two entry lines of 10 MB each, and a piped line
                          past the entry limit of 16 MiB
  random_binary_stdin     random bytes as standard input, several kinds
  stdin_ended_at_once     a pipe closed before the first entry
  stdin_not_open          no standard input at all (descriptor 0 closed)
  stdin_ended_between     a pipe closed after the first entry
  stdin_ended_inside_line a pipe closed inside the first line (past a chunk)
  stdin_read_error        standard input whose every read fails
  stdout_reader_gone      standard output a pipe without a reader from the
                          start, and one whose reader goes mid-dialogue
  stdout_full_device      standard output whose every write fails (/dev/full)
  stdout_file_size_limit  standard output a file that reaches the file size
                          limit (RLIMIT_FSIZE) during the dialogue
  fast_run_segv_blocked   started with SIGSEGV blocked: the simulated
                          library's IN trap still runs (Linux build only)
  stdin_non_blocking      standard input a non-blocking pipe whose writer
                          writes each entry late
  stdout_non_blocking_full standard output a non-blocking pipe that is full
                          when the program starts, and drained later
  stdin_closed_on_terminal   descriptor 0 closed, with a controlling terminal:
                             end of input, not entries from the terminal
  stdout_closed_on_terminal  descriptor 1 closed, with a controlling terminal:
                             nothing shown, on the terminal either
(With a controlling terminal the program waits for a key, typed on it.)
"""
import argparse
import fcntl
import os
import random
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

from support.dialogue import expected_pattern, launch
from support.terminal import pump

BANNER = (b"Tessaly Sample\nCopyright (c) 2026 the porttime developers. MIT License.\n\n")
PROMPTS = b"I/O Address[200]: Times[1000]: "
RESULTS = b"Normal mode time cost: <TIME>ms\nFast mode time cost: <TIME>ms\n"
MB = 1024 * 1024
# The most characters an entry keeps.
ENTRY_LIMIT = 16 * MB

# Both runs report an error, so that no entry, however random, starts a
# timed loop; the texts fill the 200-byte buffer in two ways.
BOTH_FAIL = b"error.1 = random input\nerror.2 = \\0zero first\n"
BOTH_FAIL_LINES = b"".join(b"Error:" + text + b"\0" + b" " * (199 - len(text)) + b"\n"
                          for text in (b"random input", b"\0zero first"))


def full_log(port: int, count: int) -> bytes:
    """The call log of two runs without errors on port, count reads each."""
    reads = b"" if count <= 0 else b"ReadPortValue %d -> 255%s\n" % (
        port, b" x%d" % count if count > 1 else b"")
    ins = b"" if count <= 0 else b"in %d%s\n" % (port, b" x%d" % count if count > 1 else b"")
    return (b"SelectAccessMode 0\nReadPortValue %d -> 255\nFetchErrorText -> 0\n" % port + reads +
            b"PlatformSupportsDirectAccess -> 1\nSelectAccessMode 1\n"
            b"AllowPortRange %d %d\nFetchErrorText -> 0\nReadPortValue %d -> 255\n" % (port, port, port) +
            ins + b"RevokePortRange %d %d\n" % (port, port))


BOTH_FAIL_LOG = re.compile(
    rb"SelectAccessMode 0\nReadPortValue (\d+) -> 255\nFetchErrorText -> 1\n"
    rb"PlatformSupportsDirectAccess -> 1\nSelectAccessMode 1\n"
    rb"AllowPortRange \1 \1\nFetchErrorText -> 1\n")


class Runner:
    def __init__(self, program: str, sim: str, work: str, wine: bool):
        self.work = work
        self.wine = wine
        self.command, self.env, self.name_path = launch(program, sim, work, wine, os.environ)
        self.failures = []

    def start(self, scenario: bytes = b"", stdin=subprocess.PIPE, stdout=subprocess.PIPE,
              close_stdin: bool = False, preexec=None) -> subprocess.Popen:
        """Starts porttime; its call log goes to self.log_path."""
        self.log_path = os.path.join(self.work, "calls.log")
        if os.path.exists(self.log_path):
            os.remove(self.log_path)
        scenario_path = os.path.join(self.work, "scenario")
        with open(scenario_path, "wb") as f:
            f.write(scenario)
        env = dict(self.env, DRAVIK_SIM=self.name_path(scenario_path),
                   DRAVIK_SIM_LOG=self.name_path(self.log_path))
        return subprocess.Popen(self.command, stdin=stdin, stdout=stdout,
                                stderr=subprocess.PIPE, env=env, cwd=self.work,
                                start_new_session=True,
                                preexec_fn=preexec or ((lambda: os.close(0)) if close_stdin
                                                       else None))

    def log(self) -> bytes:
        return open(self.log_path, "rb").read() if os.path.exists(self.log_path) else b""

    def check(self, what: str, ok: bool, detail: str = "") -> None:
        if not ok:
            self.failures.append(f"{what}: {detail}")

    def check_run(self, what: str, status: int, stderr: bytes, out, out_expected: bytes,
                  log_expected) -> None:
        """Status 0, stdout (None: not looked at) and the call log (bytes or a pattern)."""
        self.check(what, status == 0, f"exit status {status}, stderr {stderr[-2000:]!r}")
        if out is not None:
            self.check(what, expected_pattern(out_expected).fullmatch(out) is not None,
                       f"stdout {out[:600]!r}")
        log = self.log()
        if isinstance(log_expected, bytes):
            self.check(what, log == log_expected, f"call log {log!r}")
        else:
            self.check(what, log_expected.fullmatch(log) is not None, f"call log {log!r}")

    def run_with_input(self, what: str, data: bytes, scenario: bytes = b""):
        """Standard input from a file holding data; returns status, stdout, stderr."""
        path = os.path.join(self.work, "input")
        with open(path, "wb") as f:
            f.write(data)
        with open(path, "rb") as stdin:
            child = self.start(scenario, stdin=stdin)
            out, err = child.communicate(timeout=600)
        return child.returncode, out, err


def long_entry_lines(r: Runner) -> None:
    # The address: 10 MB of hexadecimal zeros behind "&H", then C9; the count:
    # 10 MB of nines, far beyond a double, so it converts to -2147483648 and
    # both runs read nothing.
    data = b"&H" + b"0" * (10 * MB) + b"C9\n" + b"9" * (10 * MB) + b"\n"
    status, out, err = r.run_with_input("10 MB lines", data)
    r.check_run("10 MB lines", status, err, out, BANNER + PROMPTS + RESULTS, full_log(201, 0))
    # Past the limit: the address keeps its first 16 MiB, "&H", zeros and
    # 378, and the megabyte of nines behind them is read and dropped (kept,
    # it would change the port); the count is the next line's 5.
    data = b"&H" + b"0" * (ENTRY_LIMIT - 5) + b"378" + b"9" * MB + b"\r\n5\n"
    child = r.start()
    out, err = child.communicate(data, timeout=600)
    r.check_run("a line past the entry limit", child.returncode, err, out,
                BANNER + PROMPTS + RESULTS, full_log(888, 5))


def random_binary_stdin(r: Runner) -> None:
    rng = random.Random(6)
    kinds = {
        "uniform bytes": bytes(rng.randrange(256) for _ in range(256 * 1024)),
        "entry-like bytes": bytes(rng.choice(b"\0\r\n &HhOoBb0123456789.eE+-\t\xff")
                                  for _ in range(256 * 1024)),
        "long lines and zero bytes": b"".join(
            bytes(rng.choice(b"\0\r\x80a7") for _ in range(rng.choice([1022, 1023, 1024, 3000])))
            + b"\n" for _ in range(40)),
        "three bytes": bytes(rng.randrange(256) for _ in range(3)),
    }
    for kind, data in kinds.items():
        status, out, err = r.run_with_input(kind, data, BOTH_FAIL)
        r.check_run(kind, status, err, out, BANNER + PROMPTS + BOTH_FAIL_LINES, BOTH_FAIL_LOG)


def run_with_pipe(r: Runner, what: str, data: bytes, port: int) -> None:
    """data through a pipe whose writer then closes it; the count defaults."""
    child = r.start()
    out, err = child.communicate(data, timeout=600)
    r.check_run(what, child.returncode, err, out, BANNER + PROMPTS + RESULTS, full_log(port, 1000))


def stdin_ended_at_once(r: Runner) -> None:
    run_with_pipe(r, "pipe closed before the first entry", b"", 200)


def stdin_not_open(r: Runner) -> None:
    child = r.start(stdin=None, close_stdin=True)
    out, err = child.communicate(timeout=600)
    r.check_run("no standard input", child.returncode, err, out, BANNER + PROMPTS + RESULTS,
                full_log(200, 1000))


def stdin_ended_between(r: Runner) -> None:
    run_with_pipe(r, "pipe closed between the entries", b"&H12C\n", 300)


def stdin_ended_inside_line(r: Runner) -> None:
    # 1506 characters and no line end: the end comes inside the second chunk.
    run_with_pipe(r, "pipe closed inside a line", b"  &H" + b"0" * 1500 + b"12D", 301)


def stdin_read_error(r: Runner) -> None:
    # A folder as standard input: every read fails (EISDIR), which counts as
    # end of input, so both entries take their defaults.
    folder = os.open(r.work, os.O_RDONLY | os.O_DIRECTORY)
    try:
        child = r.start(stdin=folder)
    finally:
        os.close(folder)
    out, err = child.communicate(timeout=600)
    r.check_run("reads fail", child.returncode, err, out, BANNER + PROMPTS + RESULTS,
                full_log(200, 1000))


def stdout_reader_gone(r: Runner) -> None:
    # No reader from the start: every write fails. SIGPIPE is at its default
    # in the child (subprocess restores it), so it must not end the program.
    reader, writer = os.pipe()
    os.close(reader)
    child = r.start(stdout=writer)
    os.close(writer)
    _, err = child.communicate(b"\n3\n", timeout=600)
    r.check_run("no reader at all", child.returncode, err, None, b"", full_log(200, 3))

    # A reader that takes the banner and the first prompt, then goes while
    # the program waits for the first entry: the later writes fail.
    reader, writer = os.pipe()
    child = r.start(stdout=writer)
    os.close(writer)
    seen = pump(reader, child, 120, lambda got: got.endswith(BANNER + b"I/O Address[200]: "))
    os.close(reader)
    r.check("reader gone mid-dialogue", seen == BANNER + b"I/O Address[200]: ",
            f"before the entry stdout held {seen!r}")
    _, err = child.communicate(b"&H378\n5\n", timeout=600)
    r.check_run("reader gone mid-dialogue", child.returncode, err, None, b"", full_log(888, 5))


def stdout_full_device(r: Runner) -> None:
    # /dev/full: every write fails (ENOSPC) without a signal.
    with open("/dev/full", "wb") as full:
        child = r.start(stdout=full)
        _, err = child.communicate(b"7\n2\n", timeout=600)
    r.check_run("writes fail", child.returncode, err, None, b"", full_log(7, 2))


def stdout_file_size_limit(r: Runner) -> None:
    # Standard output appends to a file that stands 100 bytes below the file
    # size limit: the write that crosses it is cut short there, every later
    # one fails, and SIGXFSZ must not end the program. The file is sparse, so
    # that the call log, which starts at offset 0, stays far below the limit.
    limit = 256 * MB
    room = 100
    path = os.path.join(r.work, "stdout")
    with open(path, "wb") as f:
        f.truncate(limit - room)

    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE,
                           (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        if r.wine:
            # Wine's own process takes SIGXFSZ the default way, which no
            # Windows program can change: ignored here, the program sees its
            # write fail, as it would on Windows.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    out = os.open(path, os.O_WRONLY | os.O_APPEND)
    try:
        child = r.start(stdout=out, preexec=limit_file_size)
    finally:
        os.close(out)
    _, err = child.communicate(b"&H378\n5\n", timeout=600)
    with open(path, "rb") as f:
        f.seek(limit - room)
        written = f.read()
    expected = (BANNER + PROMPTS)[:room]
    r.check("file size limit", written == expected,
            f"the file gained {written!r}, expected {expected!r}")
    r.check_run("file size limit", child.returncode, err, None, b"", full_log(888, 5))


def fast_run_segv_blocked(r: Runner) -> None:
    # A parent's blocked signals are inherited. With SIGSEGV blocked, the
    # kernel would end the program at the fast run's first IN, unless the
    # trap unblocks it.
    child = r.start(preexec=lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGSEGV}))
    out, err = child.communicate(b"&H378\n5\n", timeout=600)
    r.check_run("SIGSEGV blocked", child.returncode, err, out, BANNER + PROMPTS + RESULTS,
                full_log(888, 5))


# A descriptor left non-blocking, by an earlier program on the same pipe or
# terminal, must make no difference: the program waits as on a blocking one
# and leaves the flag alone, since the shell shares it. Each case gives the
# program a while to meet the empty or full pipe before the test goes on.
MEET_THE_PIPE = 0.3


def stdin_non_blocking(r: Runner) -> None:
    reader, writer = os.pipe()
    os.set_blocking(reader, False)
    child = r.start(stdin=reader)
    out = b""
    for prompt, entry in ((b"I/O Address[200]: ", b"&H12C\n"), (b"Times[1000]: ", b"7\n")):
        out += pump(child.stdout.fileno(), child, 120, lambda got: got.endswith(prompt))
        time.sleep(MEET_THE_PIPE)
        os.write(writer, entry)
    os.close(writer)
    rest, err = child.communicate(timeout=600)
    r.check("entries written late", not os.get_blocking(reader),
            "the program made the shared descriptor blocking")
    os.close(reader)
    r.check_run("entries written late", child.returncode, err, out + rest,
                BANNER + PROMPTS + RESULTS, full_log(300, 7))


def stdout_non_blocking_full(r: Runner) -> None:
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    filled = b""
    try:
        while True:
            filled += b"." * os.write(writer, b"." * 65536)
    except BlockingIOError:
        pass
    child = r.start(stdout=writer)
    os.close(writer)
    child.stdin.write(b"\n3\n")
    child.stdin.close()
    time.sleep(MEET_THE_PIPE)
    drained = b""
    while chunk := os.read(reader, 65536):
        drained += chunk
    os.close(reader)
    err = child.stderr.read()
    child.wait(timeout=600)
    r.check("dialogue behind a full pipe", drained.startswith(filled),
            f"the pipe's {len(filled)} bytes of filling did not come first")
    r.check_run("dialogue behind a full pipe", child.returncode, err, drained[len(filled):],
                BANNER + PROMPTS + RESULTS, full_log(200, 3))


def run_on_terminal(r: Runner, what: str, closed: int, data: bytes):
    """porttime in a session whose controlling terminal is a new
    pseudo-terminal, with descriptor closed not open and data, if any, on
    standard input through a pipe; the key that ends the wait is typed once
    the wait has begun. Returns status, stdout, stderr and what the terminal
    showed."""
    master, slave = os.openpty()

    def take_terminal_then_close():
        terminal = os.open(os.ttyname(slave), os.O_RDWR | os.O_NOCTTY)
        fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)
        os.close(terminal)
        os.close(closed)

    found = termios.tcgetattr(slave)
    try:
        child = r.start(stdin=None if closed == 0 else subprocess.PIPE,
                        stdout=None if closed == 1 else subprocess.PIPE,
                        preexec=take_terminal_then_close)
        if child.stdin:
            child.stdin.write(data)
            child.stdin.close()
            child.stdin = None
        deadline = time.monotonic() + 120
        while termios.tcgetattr(slave)[3] & termios.ICANON and child.poll() is None:
            if time.monotonic() > deadline:
                child.kill()
                break
            time.sleep(0.01)
        os.write(master, b"k")
        out, err = child.communicate(timeout=600)
        shown = b""
        while select.select([master], [], [], 0)[0]:
            chunk = os.read(master, 4096)
            if not chunk:
                break
            shown += chunk
        r.check(what, termios.tcgetattr(slave) == found, "the terminal's mode was not restored")
        return child.returncode, out, err, shown
    finally:
        os.close(master)
        os.close(slave)


def stdin_closed_on_terminal(r: Runner) -> None:
    # The terminal must not become standard input: end of input, both
    # defaults, as on Windows.
    status, out, err, shown = run_on_terminal(r, "stdin closed, terminal", 0, b"")
    r.check_run("stdin closed, terminal", status, err, out, BANNER + PROMPTS + RESULTS,
                full_log(200, 1000))
    r.check("stdin closed, terminal", shown == b"", f"the terminal showed {shown!r}")


def stdout_closed_on_terminal(r: Runner) -> None:
    # The terminal must not become standard output: nothing is shown.
    status, out, err, shown = run_on_terminal(r, "stdout closed, terminal", 1, b"&H378\n5\n")
    r.check_run("stdout closed, terminal", status, err, None, b"", full_log(888, 5))
    r.check("stdout closed, terminal", shown == b"", f"the terminal showed {shown!r}")


CASES = {f.__name__: f for f in (long_entry_lines, random_binary_stdin, stdin_ended_at_once,
                                  stdin_not_open, stdin_ended_between, stdin_ended_inside_line,
                                  stdin_read_error, stdout_reader_gone, stdout_full_device,
                                  stdout_file_size_limit, fast_run_segv_blocked,
                                  stdin_closed_on_terminal, stdout_closed_on_terminal,
                                  stdin_non_blocking, stdout_non_blocking_full)}


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sim", required=True, help="folder of the simulated library")
    parser.add_argument("--wine", action="store_true", help="run the Windows build under Wine")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="porttime-boundary-") as work:
        runner = Runner(args.program, args.sim, work, args.wine)
        CASES[args.case](runner)
    for failure in runner.failures:
        print(failure)
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
