#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""porttime on a real terminal (a pseudo-terminal), run as a shell runs a job.

The test process plays the shell: it leads a session whose controlling
terminal is the pseudo-terminal, starts porttime in a process group of its
own in the terminal's foreground, and types on the master side.

- Keys typed before the wait (a letter and an arrow key's escape sequence)
  do not end it; a key typed during the wait ends it and is still in the
  terminal's queue afterwards; also when the shell's descriptor of the
  terminal is non-blocking, whose flags stay as they were.
- Every kind of signal that ends the process during the wait (Ctrl-C,
  Ctrl-\\, SIGTERM, SIGHUP, an asynchronous signal, abort, a fault sent with
  kill, a real-time signal) ends it as that signal does, with the terminal's
  mode as found; so does a real-time signal during a timed run.
- A fast run under the terminal layer's handlers: the simulated library's
  IN trap still emulates IN; and an IN on a port that is not granted, made
  in the key wait's mode (a probe linked with the terminal layer), is logged
  and ends the process with SIGSEGV, with the terminal's mode as found.
- Ctrl-Z during the wait stops it with the mode as found, twice over; the
  mode that the shell has while it is stopped is the one the wait changes on
  SIGCONT and the one left at the end.
- The foreground taken away during the wait: the found mode comes back at
  once, and the wait stops for tty input until fg. Where a background wait
  cannot be stopped (process group orphaned, SIGTTIN ignored or blocked) it
  ends, and changes nothing. Under nohup, SIGHUP does not end it.
- Entries typed on the terminal are echoed; keys typed during the timed
  runs are not, so the result lines follow the entry directly. Echo is off
  during a run only while the output goes to the terminal.
"""
import argparse
import os
import re
import resource
import select
import signal
import sys
import tempfile
import termios

from support.checks import Failure, expect, limit_test_time, wait_until
from support.dialogue import launch
from support.terminal import in_pause, pending, process_state, reads_anything


class Session:
    """The pseudo-terminal, what its master side has shown, and the job."""

    def __init__(self, program: str, env: dict):
        self.program = program
        self.env = env
        self.master, self.slave = os.openpty()
        # The session's controlling terminal: the slave, opened anew.
        os.setsid()
        os.close(os.open(os.ttyname(self.slave), os.O_RDWR))
        # The shell may set the terminal's mode while it is in the background.
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTTOU})
        self.shown = b""
        self.pid = None

    def mode(self) -> list:
        return termios.tcgetattr(self.slave)

    def type(self, keys: bytes) -> None:
        os.write(self.master, keys)

    def drain(self) -> None:
        while select.select([self.master], [], [], 0)[0]:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.shown += data

    def start(self, stdin: int, stdout: int, program: str = None, env: dict = None,
              argv: list = None, foreground: bool = True, prepare=lambda: None,
              orphaned: bool = False) -> None:
        """Starts the program as a job of its own: argv (by default the
        program alone), in the foreground or not; prepare runs just before.
        With orphaned, the job's other process, the program's parent, ends
        at once, as a script that has started it in the background and
        ended; the program is then no child of this process, and starts only
        once that parent has ended: its process group is orphaned by then."""
        program = program or self.program
        read_end, write_end = os.pipe()
        # Closed by this process once the parent has ended: its end of file.
        parent_gone, parent_gone_told = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.setpgid(0, 0)
                if foreground:
                    os.tcsetpgrp(self.slave, os.getpid())
                if orphaned:
                    child = os.fork()
                    if child:
                        os.write(write_end, str(child).encode())
                        os._exit(0)
                    os.close(parent_gone_told)
                    os.read(parent_gone, 1)
                signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTTOU})
                # As a login shell's job, also when this test was started
                # with them ignored (by a script's "&", say).
                for number in (signal.SIGINT, signal.SIGQUIT):
                    signal.signal(number, signal.SIG_DFL)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                os.dup2(stdin, 0)
                os.dup2(stdout, 1)
                devnull = os.open(os.devnull, os.O_WRONLY)
                os.dup2(devnull, 2)
                prepare()
                os.execve(program, argv or [program], env or self.env)
            finally:
                os._exit(127)
        self.pid = pid
        try:
            os.setpgid(pid, pid)
        except OSError:
            pass  # the child has done it already
        os.close(write_end)
        os.close(parent_gone)
        if orphaned:
            os.waitpid(pid, 0)
            self.pid = int(os.read(read_end, 32))
        os.close(parent_gone_told)
        os.close(read_end)

    def wait_until(self, condition, what: str, seconds: float = 60) -> None:
        """Waits for condition, taking what the terminal shows meanwhile."""
        def drained_and_holds():
            self.drain()
            return condition()
        wait_until(drained_and_holds, what, seconds, 0.01, lambda: repr(self.shown))

    def wait_status(self, what: str, flags: int = 0) -> int:
        """The job's next status: its end, or with WUNTRACED a stop. The
        shell then takes the terminal's foreground back, as a shell does."""
        status = None

        def changed():
            nonlocal status
            pid, got = os.waitpid(self.pid, os.WNOHANG | flags)
            if pid:
                status = got
            return status is not None
        try:
            self.wait_until(changed, what)
        except Failure:
            os.killpg(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            raise
        finally:
            self.take_foreground(os.getpgrp())
        return status

    def still_running(self) -> bool:
        """Neither ended nor stopped; the status stays for wait_status."""
        flags = os.WEXITED | os.WSTOPPED | os.WNOHANG | os.WNOWAIT
        return os.waitid(os.P_PID, self.pid, flags) is None

    def end_job(self) -> None:
        """Kills what is left of the job after a failed case, so that the
        next case starts on a terminal that no earlier job holds."""
        if self.pid is None:
            return
        try:
            os.killpg(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass  # ended, and its status taken
        self.take_foreground(os.getpgrp())

    def take_foreground(self, group: int) -> None:
        os.tcsetpgrp(self.slave, group)

    def in_key_wait(self) -> bool:
        """Byte by byte, without echo, the keys typed before it gone, and the
        program in the pause between two tests for a key."""
        lflag = self.mode()[3]
        return (not lflag & (termios.ICANON | termios.ECHO) and pending(self.slave) == 0
                and in_pause(self.pid))

    def in_run(self) -> bool:
        """Running, as in a timed run, rather than waiting."""
        return process_state(self.pid) == "R"

    def queued(self) -> bytes:
        """What is left in the terminal's input queue."""
        raw = self.mode()
        raw[3] &= ~(termios.ICANON | termios.ECHO)
        raw[6][termios.VMIN] = 0
        raw[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, raw)
        return os.read(self.slave, 16)

    def reset(self, mode: list) -> None:
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        termios.tcflush(self.slave, termios.TCIOFLUSH)
        self.drain()
        self.shown = b""


def expect_exit_zero(status: int) -> None:
    expect(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
           f"the program ended with wait status {status:#x}, not with exit status 0")


def start_with_entries_from_file(session: Session, entries: str, output: str = os.devnull,
                                 env: dict = None) -> None:
    with open(entries, "rb") as stdin, open(output, "wb") as stdout:
        session.start(stdin.fileno(), stdout.fileno(), env=env)


def run_with_entries_from_file(session: Session, entries: str, output: str = os.devnull,
                               env: dict = None) -> None:
    start_with_entries_from_file(session, entries, output, env)
    session.wait_until(session.in_key_wait, "the key wait to begin")


# The key that ends the wait, and whether the shell's descriptor of the
# terminal is non-blocking: a letter; an arrow key's escape sequence; Ctrl-D,
# which would end a shell that read it.
ENDING_KEYS = ((b"k", False), (b"\x1b[A", True), (b"\x04", False))


def keys_before_the_wait(session: Session, entries: str, found: list) -> None:
    # The shell's descriptor of the terminal left non-blocking by an earlier
    # program changes nothing, and its flags stay as they were.
    blocking = os.get_blocking(session.slave)
    for key, non_blocking in ENDING_KEYS:
        session.reset(found)
        os.set_blocking(session.slave, not non_blocking)
        how = f"{'non-blocking terminal' if non_blocking else 'terminal'}, key {key!r}"
        session.type(b"x\x1b[A")  # in the queue before the program starts
        output = entries + ".out"
        # In the pause, the program has tested for a key and found none.
        run_with_entries_from_file(session, entries, output)
        expect(session.still_running(), f"{how}: the wait ended although no key was typed "
               f"during it")
        session.type(key)
        expect_exit_zero(session.wait_status("a key typed during the wait to end it"))
        shown = open(output, "rb").read()
        expect(shown.endswith(b"Windows 95/98/ME user!\n"), f"{how}: unexpected output {shown!r}")
        expect(session.mode() == found, f"{how}: the terminal's mode was not restored")
        expect(os.get_blocking(session.slave) != non_blocking,
               f"{how}: the descriptor's blocking flag was changed")
        left = session.queued()
        expect(left == b"", f"{how}: the terminal's queue holds {left!r}: the key that ended "
               f"the wait was left for the shell")
    os.set_blocking(session.slave, blocking)


# The first real-time signal of the program's C library: this Python's
# (glibc's) unless --sigrtmin says otherwise. musl keeps 32 to 34 for itself,
# which its programs can neither catch nor ignore, and starts at 35.
REALTIME = {"SIGRTMIN": signal.SIGRTMIN}


def name_of(number: int) -> str:
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"SIGRTMIN+{number - signal.SIGRTMIN}"


def first_of_its_terminal(session: Session, entries: str, found: list) -> None:
    # porttime started as the first program of a terminal (setsid, with the
    # terminal made its controlling one) with SIGINT and SIGQUIT ignored:
    # it leads its process group, so it is no script's "&", and it waits for
    # its key in the key wait's mode.
    how = "leader of its own session, SIGINT and SIGQUIT ignored"
    master, slave = os.openpty()
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            os.close(os.open(os.ttyname(slave), os.O_RDWR))
            for ignored in (signal.SIGINT, signal.SIGQUIT):
                signal.signal(ignored, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTTOU})
            stdin = os.open(entries, os.O_RDONLY)
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(stdin, 0)
            os.dup2(devnull, 1)
            os.dup2(devnull, 2)
            os.execve(session.program, [session.program], session.env)
        finally:
            os._exit(127)
    status = None
    try:
        own_found = termios.tcgetattr(slave)

        def waits():
            lflag = termios.tcgetattr(slave)[3]
            return not lflag & (termios.ICANON | termios.ECHO) and in_pause(pid)
        wait_until(lambda: waits() or process_state(pid) in ("", "Z"),
                   f"{how}: the key wait, or the program's end")
        expect(waits(), f"{how}: the program ended without its key wait")
        os.write(master, b"k")

        def ended_now():
            nonlocal status
            got, code = os.waitpid(pid, os.WNOHANG)
            status = code if got else None
            return got != 0
        wait_until(ended_now, f"{how}: the program's end after the key")
        expect_exit_zero(status)
        expect(termios.tcgetattr(slave) == own_found, f"{how}: the mode was not restored")
    finally:
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(master)
        os.close(slave)


# How the process is ended during the wait, and by which signal: from the
# terminal, sent by another process, asynchronous, abort, a processor fault
# sent with kill, real-time ("SIGRTMIN", the program's own).
ENDINGS = [
    ("Ctrl-C", b"\x03", signal.SIGINT),
    ("Ctrl-\\", b"\x1c", signal.SIGQUIT),
    ("kill", None, signal.SIGTERM),
    ("kill", None, signal.SIGHUP),
    ("kill", None, signal.SIGIO),
    ("kill", None, signal.SIGPWR),
    ("kill", None, signal.SIGABRT),
    ("kill", None, signal.SIGBUS),
    ("kill", None, signal.SIGSEGV),
    ("kill", None, "SIGRTMIN"),
    ("kill", None, signal.SIGRTMAX),
]


def expect_ended_by(status: int, ending: int, how: str) -> None:
    expect(os.WIFSIGNALED(status) and os.WTERMSIG(status) == ending,
           f"{how} ({name_of(ending)}): wait status {status:#x}, not an end by the signal")


def ended_during_the_wait(session: Session, entries: str, found: list) -> None:
    for how, keys, ending in ENDINGS:
        ending = REALTIME.get(ending, ending)
        session.reset(found)
        run_with_entries_from_file(session, entries)
        if keys:
            session.type(keys)
        else:
            os.kill(session.pid, ending)
        status = session.wait_status(f"{name_of(ending)} to end the wait")
        expect_ended_by(status, ending, how)
        expect(session.mode() == found, f"{how} ({name_of(ending)}): the mode was not restored")


def ended_during_a_run(session: Session, work: str, found: list) -> None:
    # Echo is off during the runs while the output goes to the terminal; with
    # the output in a file the terminal is left as found. The count keeps the
    # normal-mode run going for a while.
    entries = os.path.join(work, "long run")
    with open(entries, "wb") as f:
        f.write(b"\n2000000000\n")
    output = os.path.join(work, "long run.out")
    for to_terminal in (True, False):
        how = "output on the terminal" if to_terminal else "output in a file"
        session.reset(found)
        with open(entries, "rb") as stdin, open(output, "wb") as stdout:
            session.start(stdin.fileno(), session.slave if to_terminal else stdout.fileno())
        shown = lambda: session.shown if to_terminal else open(output, "rb").read()  # noqa: E731
        session.wait_until(lambda: b"Times[1000]: " in shown(), f"{how}: the second prompt")
        quiet = lambda: not session.mode()[3] & termios.ECHO  # noqa: E731
        if to_terminal:
            session.wait_until(quiet, f"{how}: echo off for the runs")
        session.wait_until(session.in_run, f"{how}: the timed run")
        expect(session.still_running() and b"time cost" not in shown(),
               f"{how}: the program was no longer in its timed run")
        expect(session.mode()[3] & termios.ICANON and quiet() == to_terminal,
               f"{how}: the terminal's mode during the run is {session.mode()}")
        os.kill(session.pid, REALTIME["SIGRTMIN"])
        expect_ended_by(session.wait_status("SIGRTMIN to end the run"), REALTIME["SIGRTMIN"], how)
        expect(session.mode() == found, f"{how} (SIGRTMIN): the mode was not restored")


def fast_run_and_fault(session: Session, work: str, found: list, probe: str) -> None:
    log = os.path.join(work, "calls.log")
    env = dict(session.env, DRAVIK_SIM=os.devnull, DRAVIK_SIM_LOG=log)
    # porttime's fast run: every IN emulated, and the wait after it as usual.
    session.reset(found)
    output = os.path.join(work, "fast.out")
    run_with_entries_from_file(session, os.path.join(work, "input"), output, env)
    session.type(b"k")
    expect_exit_zero(session.wait_status("a key to end the wait after a fast run"))
    shown = open(output, "rb").read()
    calls = open(log, "rb").read()
    expect(re.search(rb"Fast mode time cost: +\d+\.\d{4}ms\n$", shown) is not None,
           f"fast run: unexpected output {shown!r}")
    expect(b"\nin 200 x10\nRevokePortRange 200 200\n" in calls, f"fast run: call log {calls!r}")
    expect(session.mode() == found, "fast run: the terminal's mode was not restored")
    # A real fault in the key wait's mode: the probe's IN on a port that is
    # not granted.
    session.reset(found)
    os.remove(log)
    with open(os.devnull, "rb") as stdin, open(os.devnull, "wb") as stdout:
        session.start(stdin.fileno(), stdout.fileno(), program=probe, env=env)
    status = session.wait_status("the fault to end the probe")
    expect_ended_by(status, signal.SIGSEGV, "IN on a port not granted")
    calls = open(log, "rb").read()
    expect(calls == b"AllowPortRange 200 200\nin 200\nin 201 fault\n",
           f"IN on a port not granted: call log {calls!r}")
    expect(session.mode() == found, "IN on a port not granted: the mode was not restored")
    # A stack overflow in the key wait's mode: the handler runs on a stack of
    # its own and still restores the mode.
    session.reset(found)
    with open(os.devnull, "rb") as stdin, open(os.devnull, "wb") as stdout:
        session.start(stdin.fileno(), stdout.fileno(), program=probe, env=env,
                      argv=[probe, "overflow"])
    status = session.wait_status("the stack overflow to end the probe")
    expect_ended_by(status, signal.SIGSEGV, "stack overflow")
    expect(session.mode() == found, "stack overflow: the mode was not restored")


def stopped_and_continued(session: Session, entries: str, found: list) -> None:
    # Stopped twice, each time with the mode that the shell then has as
    # found; that mode is the one the wait changes on SIGCONT, and the one
    # left at the end.
    session.reset(found)
    run_with_entries_from_file(session, entries)
    changed = found
    for stop in ("first", "second"):
        session.type(b"\x1a")
        status = session.wait_status(f"Ctrl-Z to stop the program ({stop} time)", os.WUNTRACED)
        expect(os.WIFSTOPPED(status) and os.WSTOPSIG(status) == signal.SIGTSTP,
               f"Ctrl-Z ({stop} time): wait status {status:#x}, not a stop by SIGTSTP")
        expect(session.mode() == changed,
               f"stopped ({stop} time): the terminal's mode is not the one found")
        # The shell has the terminal meanwhile, and the user changes its mode.
        changed = session.mode()
        changed[3] ^= termios.ECHOCTL
        termios.tcsetattr(session.slave, termios.TCSANOW, changed)
        # fg: the job in the foreground again, and continued.
        session.take_foreground(session.pid)
        os.killpg(session.pid, signal.SIGCONT)
        session.wait_until(session.in_key_wait,
                           f"the key wait's mode again after SIGCONT ({stop} time)")
    session.type(b"k")
    expect_exit_zero(session.wait_status("a key to end the continued wait"))
    expect(session.mode() == changed,
           "after the continued wait the mode is not the one the shell had set")


def foreground_taken(session: Session, entries: str, found: list) -> None:
    # The shell takes the foreground back without a signal, as when the
    # script that ran porttime ends: the found mode comes back at once,
    # and the wait, now in the background, stops for tty input rather than
    # for the mode. With fg it waits again.
    session.reset(found)
    run_with_entries_from_file(session, entries)
    session.take_foreground(os.getpgrp())
    status = session.wait_status("the wait in the background to stop", os.WUNTRACED)
    expect(os.WIFSTOPPED(status) and os.WSTOPSIG(status) == signal.SIGTTIN,
           f"in the background: wait status {status:#x}, not a stop by SIGTTIN")
    expect(session.mode() == found, "in the background: the found mode was not put back")
    session.take_foreground(session.pid)
    os.killpg(session.pid, signal.SIGCONT)
    session.wait_until(session.in_key_wait, "the key wait's mode after fg")
    session.type(b"k")
    expect_exit_zero(session.wait_status("a key to end the wait after fg"))
    expect(session.mode() == found, "after fg: the mode was not restored")


def ended(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def unstoppable_in_background(session: Session, entries: str, found: list) -> None:
    # A background wait that cannot be stopped for tty input, as a reader's
    # read would fail with EIO there, ends as without a terminal, and leaves
    # the mode alone.
    ways = (
        ("process group orphaned", lambda: None, True),
        ("SIGTTIN ignored", lambda: signal.signal(signal.SIGTTIN, signal.SIG_IGN), False),
        ("SIGTTIN blocked",
         lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTTIN}), False),
    )
    output = entries + ".out"
    for how, prepare, orphaned in ways:
        session.reset(found)
        with open(entries, "rb") as stdin, open(output, "wb") as stdout:
            session.start(stdin.fileno(), stdout.fileno(), foreground=False, prepare=prepare,
                          orphaned=orphaned)
        if orphaned:
            session.wait_until(lambda: ended(session.pid), f"{how}: the program's end")
        else:
            expect_exit_zero(session.wait_status(f"{how}: the program's end"))
        shown = open(output, "rb").read()
        expect(shown.endswith(b"Windows 95/98/ME user!\n"), f"{how}: unexpected output {shown!r}")
        expect(session.mode() == found, f"{how}: the terminal's mode was changed")


def hangup_ignored(session: Session, entries: str, found: list) -> None:
    # Under nohup, SIGHUP in the wait changes nothing.
    session.reset(found)
    with open(entries, "rb") as stdin, open(os.devnull, "wb") as stdout:
        session.start(stdin.fileno(), stdout.fileno(), program="/usr/bin/nohup",
                      argv=["nohup", session.program])
    session.wait_until(session.in_key_wait, "the key wait to begin under nohup")
    # Sent before the key, a SIGHUP that was not ignored would be taken
    # before the key is: the wait would end by it.
    os.kill(session.pid, signal.SIGHUP)
    expect(session.mode()[3] & (termios.ICANON | termios.ECHO) == 0,
           "under nohup SIGHUP changed the key wait's mode")
    session.type(b"k")
    expect_exit_zero(session.wait_status("a key to end the wait under nohup"))
    expect(session.mode() == found, "under nohup: the mode was not restored")


RESULT_LINES = re.compile(rb"Normal mode time cost: +\d+\.\d{4}ms\r\n"
                          rb"Fast mode is designed for Windows NT/2000/XP users, "
                          rb"not Windows 95/98/ME user!\r\n")


def typed_during_the_runs(session: Session, found: list) -> None:
    session.reset(found)
    session.start(session.slave, session.slave)
    echo = lambda: session.mode()[3] & termios.ECHO  # noqa: E731
    count = b"50000000"  # long enough for the keys to come during the run
    for prompt, entry in ((b"I/O Address[200]: ", b"&H80"), (b"Times[1000]: ", count)):
        session.wait_until(lambda: prompt in session.shown and echo(), f"the prompt {prompt!r}")
        session.type(entry + b"\r")
    session.wait_until(lambda: not echo(), "echo off after the entries")
    session.type(b"abc")
    # The keys came during the run (and the wait discards them), or they
    # came at the start of the wait and end it.
    session.wait_until(lambda: not session.still_running() or session.in_key_wait(),
                       "the key wait or the program's end")
    if session.still_running():
        session.type(b"k")
    expect_exit_zero(session.wait_status("the program to end"))
    session.drain()
    after = session.shown.split(b"I/O Address[200]: ", 1)[-1]
    expected_start = b"&H80\r\nTimes[1000]: " + count + b"\r\n"
    expect(after.startswith(expected_start) and RESULT_LINES.fullmatch(after[len(expected_start):]),
           f"the terminal showed {after!r}: not the echoed entries followed by the result "
           f"lines alone")
    expect(session.mode() == found, "the terminal's mode was not restored")


def other_terminal(session: Session, work: str, found: list) -> None:
    # A terminal that is not the controlling one counts as a file. With the
    # output on it, the controlling terminal's echo stays as found during
    # the runs; with the entries typed on it, the controlling terminal, which
    # shows the prompts, stays quiet while they are read.
    other_master, other_slave = os.openpty()
    try:
        # The entries from a pipe: between the two, porttime's mode is the
        # one of its runs, and the state lasts until the test feeds the
        # second; a run may end before the test gets to look.
        session.reset(found)
        feed_from, feed = os.pipe()
        session.start(feed_from, other_slave)
        os.close(feed_from)
        os.write(feed, b"\n")
        shown = b""

        def drained_until(text: bytes):
            nonlocal shown
            while select.select([other_master], [], [], 0)[0]:
                shown += os.read(other_master, 4096)
            return text in shown
        session.wait_until(lambda: drained_until(b"Times[1000]: ") and
                           reads_anything(session.pid),
                           "output on another terminal: the read of the second entry")
        expect(session.mode() == found, "output on another terminal: the controlling "
               f"terminal's mode between the entries is {session.mode()}, not the one found")
        os.write(feed, b"10\n")
        os.close(feed)
        session.wait_until(session.in_key_wait, "output on another terminal: the key wait")
        session.type(b"k")
        expect_exit_zero(session.wait_status("output on another terminal: the program's end"))
        expect(session.mode() == found, "output on another terminal: the mode was not restored")

        session.reset(found)
        session.start(other_slave, session.slave)
        quiet = lambda: not session.mode()[3] & termios.ECHO  # noqa: E731
        for prompt, entry in ((b"I/O Address[200]: ", b"\r"), (b"Times[1000]: ", b"10\r")):
            session.wait_until(lambda: prompt in session.shown and reads_anything(session.pid),
                               f"entries from another terminal: the read after {prompt!r}")
            expect(quiet(), f"entries from another terminal: the controlling terminal echoes "
                   f"while the entry after {prompt!r} is read")
            os.write(other_master, entry)
        session.wait_until(session.in_key_wait, "entries from another terminal: the key wait")
        session.type(b"k")
        expect_exit_zero(session.wait_status("entries from another terminal: the program's end"))
        expect(session.mode() == found, "entries from another terminal: the mode was not restored")
    finally:
        os.close(other_master)
        os.close(other_slave)


def no_newline_echoed(session: Session, work: str, found: list) -> None:
    # Found without echo but with ECHONL, in line mode (stty -echo echonl):
    # the runs, and the time between the entries read from a pipe, turn
    # ECHONL off too, so that an Enter typed then shows no line end among
    # the result lines; ECHONL is back at the end.
    echonl = list(found)
    echonl[3] = (echonl[3] & ~termios.ECHO) | termios.ECHONL | termios.ICANON
    session.reset(echonl)
    feed_from, feed = os.pipe()
    session.start(feed_from, session.slave)
    os.close(feed_from)
    os.write(feed, b"\n")
    session.wait_until(lambda: b"Times[1000]: " in session.shown and reads_anything(session.pid),
                       "the read of the second entry")
    expect(not session.mode()[3] & (termios.ECHO | termios.ECHONL),
           f"between the entries the terminal's lflag is {session.mode()[3]:#x}, with echo")
    session.type(b"\r")
    # The kernel hands a typed key to the terminal's input queue on its own
    # time; on a loaded machine that can be after the wait's discarding of
    # the keys typed before, and the Enter would end the wait.
    session.wait_until(lambda: pending(session.slave) > 0, "the Enter in the input queue")
    os.write(feed, b"10\n")
    os.close(feed)
    session.wait_until(session.in_key_wait, "the key wait")
    session.type(b"k")
    expect_exit_zero(session.wait_status("the program's end"))
    session.drain()
    after = session.shown.split(b"Times[1000]: ", 1)[-1]
    expect(RESULT_LINES.fullmatch(after), f"the terminal showed {after!r} after the prompts: "
           f"not the result lines alone")
    expect(session.mode() == echonl, "the mode with ECHONL was not restored")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--fault-probe", required=True)
    parser.add_argument("--sigrtmin", type=int, help="the program's first real-time signal")
    parser.add_argument("--time-limit", type=float, required=True,
                        help="seconds within which every wait of the test ends")
    args = parser.parse_args()
    if args.sigrtmin:
        REALTIME["SIGRTMIN"] = args.sigrtmin
    limit_test_time(args.time_limit)

    # The session leader is a child, so that this process need not be one.
    leader = os.fork()
    if leader:
        _, status = os.waitpid(leader, 0)
        return os.WEXITSTATUS(status) if os.WIFEXITED(status) else 1

    code = 1
    try:
        with tempfile.TemporaryDirectory() as work:
            entries = os.path.join(work, "input")
            with open(entries, "wb") as f:
                f.write(b"\n10\n")
            scenario = os.path.join(work, "scenario")
            with open(scenario, "w") as f:
                f.write("direct_access = 0\n")
            command, env, _ = launch(args.program, args.sim, work, False, os.environ)
            env["DRAVIK_SIM"] = scenario
            env.pop("DRAVIK_SIM_LOG", None)
            session = Session(command[0], env)
            found = session.mode()
            failures = 0
            probe = os.path.abspath(args.fault_probe)
            cases = (
                (keys_before_the_wait, (session, entries, found)),
                (first_of_its_terminal, (session, entries, found)),
                (ended_during_the_wait, (session, entries, found)),
                (stopped_and_continued, (session, entries, found)),
                (foreground_taken, (session, entries, found)),
                (unstoppable_in_background, (session, entries, found)),
                (hangup_ignored, (session, entries, found)),
                (typed_during_the_runs, (session, found)),
                (ended_during_a_run, (session, work, found)),
                (other_terminal, (session, work, found)),
                (no_newline_echoed, (session, work, found)),
                (fast_run_and_fault, (session, work, found, probe)),
            )
            for case, case_args in cases:
                try:
                    case(*case_args)
                except Failure as failure:
                    print(f"{case.__name__}: {failure}")
                    failures += 1
                    session.end_job()
            code = 1 if failures else 0
    finally:
        sys.stdout.flush()
        os._exit(code)


if __name__ == "__main__":
    sys.exit(main())
