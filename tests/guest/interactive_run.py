#!/usr/bin/env python3
"""The guest dialogue that scripts/run falls back to (interactive.py), one
boot per case, each with a temporary folder of its own that must be empty
afterwards:

- on a pseudo-terminal: the entries are typed into the guest's console,
  both result lines come back, and a key typed after them ends porttime and
  powers the guest off; the terminal's mode is as before;
- on a pseudo-terminal, Ctrl-C at the first prompt: the run ends by SIGINT
  (status 130 in a shell), nothing more is shown, the mode is as before;
- entries piped in, output to a pipe: the run ends on its own, with
  porttime's bytes as it writes them.

  interactive_run.py BUILD_FOLDER
"""
import fcntl
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import guest  # noqa: E402

INTERACTIVE = os.path.join(HERE, "interactive.py")
TIME_LIMIT_S = 300


class Failure(Exception):
    pass


class TerminalRun:
    """interactive.py on a fresh pseudo-terminal, as its session's leader."""

    def __init__(self, build: str, env: dict):
        self.master, self.slave = os.openpty()
        self.mode = termios.tcgetattr(self.slave)
        self.shown = b""
        self.process = subprocess.Popen(
            [sys.executable, INTERACTIVE, build], stdin=self.slave, stdout=self.slave,
            stderr=self.slave, env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.deadline = time.monotonic() + TIME_LIMIT_S

    def read(self, seconds: float) -> None:
        ready, _, _ = select.select([self.master], [], [], seconds)
        if ready:
            try:
                self.shown += os.read(self.master, 4096)
            except OSError:
                pass

    def read_until(self, wanted: bytes) -> None:
        while wanted not in self.shown:
            if time.monotonic() > self.deadline:
                raise Failure(f"waited for {wanted!r}; the terminal showed:\n"
                              f"{self.shown.decode(errors='replace')}")
            self.read(1)

    def type(self, keys: bytes) -> None:
        time.sleep(0.5)
        os.write(self.master, keys)

    def end(self) -> int:
        """Waits for interactive.py to end; its wait status as returncode."""
        while self.process.poll() is None:
            if time.monotonic() > self.deadline:
                raise Failure(f"the run did not end; the terminal showed:\n"
                              f"{self.shown.decode(errors='replace')}")
            self.read(0.2)
        self.read(0)
        return self.process.returncode

    def kill(self) -> None:
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)  # interactive.py and its QEMU
            self.process.wait()


def typed_dialogue(run: TerminalRun) -> None:
    steps = [(b"I/O Address[200]: ", b"&H80\r"), (b"Times[1000]: ", b"10000\r"),
             (b"Normal mode time cost: ", None), (b"Fast mode time cost: ", None),
             (b"ms\r", b"k")]
    for wanted, typed in steps:
        run.read_until(wanted)
        if typed:
            run.type(typed)
    status = run.end()
    if status != 0:
        raise Failure(f"the run ended with status {status}:\n{run.shown.decode(errors='replace')}")
    if termios.tcgetattr(run.slave) != run.mode:
        raise Failure("the terminal's mode is not as before")


def interrupted_dialogue(run: TerminalRun) -> None:
    run.read_until(b"I/O Address[200]: ")
    run.type(b"\x03")
    before = len(run.shown)
    status = run.end()
    if status != -signal.SIGINT:
        raise Failure(f"after Ctrl-C the run ended with status {status}, not by SIGINT")
    if run.shown[before:]:
        raise Failure(f"after Ctrl-C the terminal showed {run.shown[before:]!r}")
    if termios.tcgetattr(run.slave) != run.mode:
        raise Failure("after Ctrl-C the terminal's mode is not as before")


def piped_entries(build: str, env: dict) -> None:
    try:
        result = subprocess.run([sys.executable, INTERACTIVE, build], input=b"&H80\n10000\n",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                timeout=TIME_LIMIT_S)
    except subprocess.TimeoutExpired:
        raise Failure("with piped entries the run did not end on its own")
    shown = result.stdout
    if result.returncode != 0 or not guest.shows_piped_dialogue(shown):
        raise Failure(f"with piped entries: status {result.returncode}, output {shown!r}, "
                      f"messages {result.stderr!r}")


def main() -> int:
    build = sys.argv[1]
    failures = 0
    cases = [("typed", typed_dialogue), ("Ctrl-C", interrupted_dialogue), ("piped", None)]
    for name, case in cases:
        with tempfile.TemporaryDirectory(prefix="porttime-test-") as temporary:
            env = dict(os.environ, TMPDIR=temporary)
            run = None
            try:
                if case:
                    run = TerminalRun(build, env)
                    case(run)
                else:
                    piped_entries(build, env)
                left = os.listdir(temporary)
                if left:
                    raise Failure(f"the run left {left} in the temporary folder")
                print(f"{name}: passed")
            except Failure as failure:
                print(f"FAIL: {name}: {failure}")
                failures += 1
            finally:
                if run:
                    run.kill()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
