#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The guest dialogue that scripts/run falls back to (guest.interactive),
one boot per case, each with a temporary folder of its own that must be
empty afterwards:

- on a pseudo-terminal: the entries are typed into the guest's console,
  both result lines come back, and a key typed after them ends porttime and
  powers the guest off; the terminal's mode is as before;
- on a pseudo-terminal, Ctrl-C at the first prompt: the run ends by SIGINT
  (status 130 in a shell), nothing more is shown, the mode is as before;
- started from dash as the job-control shell on a pseudo-terminal (dash
  puts back no terminal mode of its own): Ctrl-Z at the first prompt stops
  it with the mode as found (stty -a shows the same) and standard input
  blocking again; fg gives the guest its mode again and the dialogue goes
  on; Ctrl-C then ends it with the mode as found, and the shell's echo
  works;
- entries piped in, output to a pipe: the run ends on its own, with
  porttime's bytes as it writes them.

  interactive_run.py BUILD_FOLDER [--arch ARCH]
"""
import argparse
import fcntl
import os
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import termios
import time

from guest.arches import DEFAULT
from piped_dialogue import shows_piped_dialogue
from support.checks import Failure

TIME_LIMIT_S = 300
# dash's prompt in the Ctrl-Z case.
PROMPT = b"dash> "


def console_command(build: str, arch: str, states: str) -> list:
    """The guest's console, reporting porttime's waits into the file states."""
    return [sys.executable, "-m", "guest.interactive", build, "--arch", arch,
            "--states-to", states]


def key_wait(wait_channel: str) -> bool:
    """porttime in its key wait's pause between two tests for a key."""
    return wait_channel.endswith("nanosleep")


def reads_entry(wait_channel: str) -> bool:
    """porttime waiting for a line from the terminal."""
    return wait_channel not in ("", "0") and not key_wait(wait_channel)


class TerminalRun:
    """A command on a fresh pseudo-terminal, as its session's leader."""

    def __init__(self, command: list, env: dict, states: str):
        self.states = states
        self.master, self.slave = os.openpty()
        self.mode = termios.tcgetattr(self.slave)
        self.shown = b""
        self.process = subprocess.Popen(
            command, stdin=self.slave, stdout=self.slave,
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

    def read_until(self, wanted: bytes, start: int = 0) -> None:
        """Reads until wanted shows, after the first start bytes."""
        while wanted not in self.shown[start:]:
            if time.monotonic() > self.deadline:
                raise Failure(f"waited for {wanted!r}; the terminal showed:\n"
                              f"{self.shown.decode(errors='replace')}")
            self.read(1)

    def type(self, keys: bytes) -> None:
        os.write(self.master, keys)

    def wait_channel(self) -> str:
        """Where porttime in the guest waits, as last reported."""
        try:
            with open(self.states, "rb") as f:
                lines = f.read().decode(errors="replace").split()
        except OSError:
            return ""
        return lines[-1] if lines else ""

    def type_when(self, state, what: str, keys: bytes) -> None:
        """Types the keys once porttime in the guest waits as state tells."""
        while not state(self.wait_channel()):
            if time.monotonic() > self.deadline:
                raise Failure(f"waited for {what}; the guest reported {self.wait_channel()!r}, "
                              f"the terminal showed:\n{self.shown.decode(errors='replace')}")
            self.read(0.05)
        self.type(keys)

    def end(self) -> int:
        """Waits for the command to end; its wait status as returncode."""
        while self.process.poll() is None:
            if time.monotonic() > self.deadline:
                raise Failure(f"the run did not end; the terminal showed:\n"
                              f"{self.shown.decode(errors='replace')}")
            self.read(0.2)
        self.read(0)
        return self.process.returncode

    def kill(self) -> None:
        """Ends every process of the session: the command, and a console
        that a shell started in a job's process group of its own, with its
        QEMU."""
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    # After the name: state, parent, process group, session.
                    session = int(f.read().rsplit(")", 1)[1].split()[3])
            except (OSError, ValueError, IndexError):
                continue
            if session == self.process.pid:
                try:
                    os.kill(int(entry), signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.process.wait()


def typed_dialogue(run: TerminalRun) -> None:
    steps = [(b"I/O Address[200]: ", reads_entry, b"&H80\r"),
             (b"Times[1000]: ", reads_entry, b"10000\r"),
             (b"Normal mode time cost: ", None, None), (b"Fast mode time cost: ", None, None),
             (b"ms\r", key_wait, b"k")]
    for wanted, state, typed in steps:
        run.read_until(wanted)
        if typed:
            run.type_when(state, f"porttime's wait after {wanted!r}", typed)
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


def mode_becomes(run: TerminalRun, mode, seconds: float = 10) -> bool:
    """Whether the terminal takes mode within seconds."""
    deadline = time.monotonic() + seconds
    while termios.tcgetattr(run.slave) != mode:
        if time.monotonic() > deadline:
            return False
        run.read(0.1)
    return True


def in_shell(run: TerminalRun, command: bytes) -> bytes:
    """Types command into dash; what it printed up to its next prompt."""
    start = len(run.shown)
    run.type(command + b"\r")
    run.read_until(PROMPT, start)
    return run.shown[start:].rsplit(PROMPT, 1)[0]


def stty_shown(run: TerminalRun) -> bytes:
    """What stty -a prints in dash, without the echo of the command."""
    return in_shell(run, b"stty -a").split(b"\n", 1)[-1]


def check_as_found(run: TerminalRun, found_stty: bytes, when: str) -> None:
    """With dash at its prompt again: the terminal's mode as found, and so
    what stty -a shows."""
    if termios.tcgetattr(run.slave) != run.mode:
        raise Failure(f"{when} the terminal's mode is not as found")
    stty = stty_shown(run)
    if stty != found_stty:
        raise Failure(f"{when} stty -a shows\n{stty!r}\nnot\n{found_stty!r}")


def stopped_under_dash(run: TerminalRun, build: str, arch: str) -> None:
    run.read_until(PROMPT)
    found_stty = stty_shown(run)
    start = len(run.shown)
    run.type(shlex.join(console_command(build, arch, run.states)).encode() + b"\r")
    run.read_until(b"I/O Address[200]: ", start)
    guest_mode = termios.tcgetattr(run.slave)
    if guest_mode == run.mode:
        raise Failure("the guest's console runs in the mode the terminal had")
    start = len(run.shown)
    run.type(b"\x1a")
    run.read_until(PROMPT, start)
    check_as_found(run, found_stty, "after Ctrl-Z")
    # dash says so when it finds its standard input non-blocking.
    if b"NDELAY" in run.shown[start:]:
        raise Failure("after Ctrl-Z the shell's standard input was left non-blocking")
    run.type(b"fg\r")
    if not mode_becomes(run, guest_mode):
        raise Failure("after fg the guest's console does not have its mode again")
    start = len(run.shown)
    run.type_when(reads_entry, "porttime's read of the entry after fg", b"&H80\r")
    run.read_until(b"Times[1000]: ", start)
    start = len(run.shown)
    run.type(b"\x03")
    run.read_until(PROMPT, start)
    check_as_found(run, found_stty, "after fg and Ctrl-C")
    if b"usable\r\nusable" not in in_shell(run, b"echo usable"):
        raise Failure("after fg and Ctrl-C the shell's echo does not work")
    run.type(b"exit\r")
    run.end()


def piped_entries(build: str, arch: str, env: dict) -> None:
    try:
        result = subprocess.run(console_command(build, arch, os.devnull),
                                input=b"&H80\n10000\n",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                timeout=TIME_LIMIT_S)
    except subprocess.TimeoutExpired:
        raise Failure("with piped entries the run did not end on its own")
    shown = result.stdout
    if result.returncode != 0 or not shows_piped_dialogue(shown):
        raise Failure(f"with piped entries: status {result.returncode}, output {shown!r}, "
                      f"messages {result.stderr!r}")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--arch", default=DEFAULT)
    args = parser.parse_args()
    # Name, the command on the pseudo-terminal (none: entries piped in; a
    # function of the file the guest reports porttime's waits into), the
    # check.
    console = lambda states: console_command(args.build, args.arch, states)  # noqa: E731
    cases = [("typed", console, typed_dialogue),
             ("Ctrl-C", console, interrupted_dialogue),
             ("Ctrl-Z under dash", lambda states: ["dash", "-i"],
              lambda run: stopped_under_dash(run, args.build, args.arch)),
             ("piped", None, None)]
    failures = 0
    for name, command, check in cases:
        with tempfile.TemporaryDirectory(prefix="porttime-test-") as temporary:
            env = dict(os.environ, TMPDIR=temporary, PS1=PROMPT.decode())
            env.pop("ENV", None)
            run = None
            try:
                if command:
                    # Outside the temporary folder, which must end empty.
                    states = tempfile.NamedTemporaryFile(prefix="porttime-states-")
                    run = TerminalRun(command(states.name), env, states.name)
                    check(run)
                else:
                    piped_entries(args.build, args.arch, env)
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
                    states.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
