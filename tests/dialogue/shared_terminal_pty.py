#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""porttime sharing a pseudo-terminal with an interactive shell, as a user
runs it there: under bash, with its line editor, and under dash.

porttime changes the terminal's mode and waits for its key only while it is
alone in its job; with another program of the job there it ends at the key
wait at once, its output closed.

- A background job of a script, directly or from a subshell that has ended;
  two at once, from a script and in a pipeline; and one started by a script
  with SIGINT and SIGQUIT ignored, which they do not end.
- An interactive background job: stopped as any reader of the terminal is
  when it comes to the key wait, the mode left alone; with fg it waits for
  the key.
- Its output read by a pager that saves the terminal's mode and restores it
  when it ends (a stub, the real less and more, vim -), by tail and sort,
  and a password prompt in the pipeline; a program of the job that reads the
  terminal (tee, cat, porttime itself) or sets it raw and keeps it; one whose
  name holds ") ".
- The key that ends the wait reaches no shell; the mode changed from
  outside is undone at the end.

After each, the commands of the shell get the terminal's mode as found, no
process is left in the terminal's session but the shell, and jobs lists
nothing.
"""
import argparse
import os
import pty
import re
import select
import signal
import sys
import tempfile
import termios

from support.checks import Failure, expect, limit_test_time, wait_until
from support.dialogue import launch
from support.terminal import (in_pause, others_in_session, pauses_made, process_state, set_size,
                              waits_for_input)

PROMPT = b"porttime-test$ "
LAST_LINE = b"not Windows 95/98/ME user!"


class Shell:
    """An interactive shell on its own pseudo-terminal, and what it shows."""

    def __init__(self, argv: list, env: dict, work: str):
        pid, master = pty.fork()
        if pid == 0:
            try:
                # Wide enough that no command line wraps or scrolls.
                set_size(0, 500, 50)
                # The signals the cases ignore themselves start as a login
                # shell's, also when this test was started with them ignored
                # (by a script's "&", say).
                for number in (signal.SIGINT, signal.SIGQUIT):
                    signal.signal(number, signal.SIG_DFL)
                os.chdir(work)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid = pid
        self.master = master
        self.shown = b""
        self.output_until(PROMPT, "the first prompt")

    def type(self, keys: bytes) -> None:
        os.write(self.master, keys)

    def read_available(self, seconds: float = 0) -> bytes:
        """What the terminal has shown and not yet been taken, after waiting
        at most the seconds for more."""
        if select.select([self.master], [], [], seconds)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise Failure("the terminal closed")
            self.shown += chunk
        return self.shown

    def output_until(self, end: bytes, what: str) -> bytes:
        """What the terminal shows next, up to end."""
        wait_until(lambda: end in self.read_available(0.05), what, step=0,
                   shown=lambda: repr(self.shown))
        before, _, self.shown = self.shown.partition(end)
        return before

    def start(self, command: str) -> None:
        self.type(command.encode() + b"\n")

    def run(self, command: str) -> bytes:
        """Runs one command line; what it printed, after the line's echo
        (which a terminal left without echo does not show)."""
        self.start(command)
        return self.printed_by(command)

    def printed_by(self, command: str) -> bytes:
        """What the command line started last printed, up to the prompt."""
        shown = self.output_until(PROMPT, f"the prompt after {command!r}")
        _, echoed, printed = shown.partition(command.encode() + b"\r\n")
        return printed if echoed else shown

    def lflag(self) -> int:
        return termios.tcgetattr(self.master)[3]

    def end(self) -> None:
        for pid, _ in others_in_session(self.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass  # ended meanwhile
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.master)


def found_flags(found: str) -> list:
    """The flags of a mode as stty -g gives it."""
    return [int(field, 16) for field in found.split(":")[:4]]


def key_wait_flags(found: str) -> list:
    """The flags of porttime's key wait over a mode as stty -g gives it."""
    flags = found_flags(found)
    flags[3] &= ~(termios.ICANON | termios.ECHO | termios.ECHONL)
    return flags


def named(shell: Shell, name: str) -> list:
    return [pid for pid, command in others_in_session(shell.pid) if command == name]


def in_key_wait(shell: Shell, found: str) -> bool:
    """The terminal in the key wait's mode, and every porttime of the
    session in the pause between its tests for a key, past the discarding
    of the keys typed before: a key typed now is one that each takes."""
    porttimes = named(shell, "porttime")
    return (termios.tcgetattr(shell.master)[:4] == key_wait_flags(found) and bool(porttimes)
            and all(in_pause(pid) or process_state(pid) in ("", "Z") for pid in porttimes))


def write_to_reader(fifo: str, data: bytes, what: str, then=None) -> None:
    """Writes the data into the FIFO, and closes it, once a reader has
    opened it or waits to; with then, a (condition, what) pair, only once
    the condition holds after that too."""
    def opened():
        try:
            opened.fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            return False  # no reader yet
        return True
    wait_until(opened, what)
    if then:
        wait_until(*then)
    os.write(opened.fd, data)
    os.close(opened.fd)


def release(work: str) -> None:
    """Lets the command that waits at "read go < go" in the case's folder
    go on, once it waits there."""
    write_to_reader(os.path.join(work, "go"), b"\n", "the command to wait at its gate")


def in_job(shell: Shell) -> list:
    """The live processes of the shell's job: those of its session outside
    the shell's own process group."""
    found = []
    for pid, _ in others_in_session(shell.pid):
        try:
            if os.getpgid(pid) != shell.pid:
                found.append(pid)
        except ProcessLookupError:
            pass  # ended meanwhile
    return found


def start_with_job_whole(shell: Shell, work: str, command: str, how: str,
                         fifos: tuple = ("entries.fifo",)) -> None:
    """Starts the command, a pipeline whose porttime reads its entries from
    entries.fifo in the case's folder (each porttime from one of the fifos),
    with the call log empty; gives porttime its entries once the pipeline's
    other command is in its job.
    A shell may start that command well after porttime (dash forks each
    command of a pipeline only once it has started the one before), and
    porttime, at its key wait, would then find itself alone in its job."""
    for fifo in fifos:
        make_fifo(work, fifo)
    start_logged(shell, work, command)
    wait_until(lambda: len(in_job(shell)) >= 2,
               f"{how}: the pipeline's other command in porttime's job")
    with open(os.path.join(work, "entries"), "rb") as f:
        entries = f.read()
    for fifo in fifos:
        write_to_reader(os.path.join(work, fifo), entries, f"{how}: porttime's opening of {fifo}")


def pager_has_terminal(shell: Shell) -> bool:
    return not shell.lflag() & (termios.ICANON | termios.ECHO | termios.ECHOE)


def expect_left_as_found(shell: Shell, found: str, how: str) -> None:
    try:
        wait_until(lambda: not others_in_session(shell.pid), "the session's jobs to end")
    except Failure:
        raise Failure(f"{how}: still running in the terminal's session: "
                      f"{others_in_session(shell.pid)}")
    mode = shell.run("stty -g").strip().decode()
    expect(mode == found, f"{how}: the shell's commands get the mode {mode}, not {found}")
    jobs = shell.run("jobs").strip()
    expect(jobs == b"", f"{how}: jobs lists {jobs!r}")


def output_complete(path: str) -> bool:
    return os.path.exists(path) and open(path, "rb").read().endswith(LAST_LINE + b"\n")


def expect_complete(path: str, how: str) -> None:
    with open(path, "rb") as f:
        output = f.read()
    expect(output_complete(path), f"{how}: porttime printed {output!r}")


def script_background_job(shell: Shell, found: str, work: str) -> None:
    # The script ends after porttime's last line, once porttime has ended
    # or is in the pause of a key wait; porttime started directly, or by a
    # subshell that has ended at once.
    for how, start in (("background job of a script", '"$P" < entries > script.out & '
                        'echo $! > script.pid'),
                       ("background job of an ended subshell",
                        '( "$P" < entries > script.out & echo $! > script.pid ); '
                        'until test -s script.pid; do sleep 0.05; done')):
        for stale in ("script.out", "script.pid"):
            if os.path.exists(os.path.join(work, stale)):
                os.remove(os.path.join(work, stale))
        shell.run(f"sh -c '{start}; p=$(cat script.pid); "
                  "until grep -q \"ME user\" script.out && { ! kill -0 $p 2>/dev/null || "
                  "grep -q nanosleep /proc/$p/wchan; }; do sleep 0.05; done'")
        expect_left_as_found(shell, found, how)
        expect_complete(os.path.join(work, "script.out"), how)


def live(shell: Shell, name: str) -> list:
    return [pid for pid in named(shell, name) if process_state(pid) not in ("", "Z")]


def two_at_once(shell: Shell, found: str, work: str) -> None:
    # From a script, one in its background, which takes no terminal; and in
    # a pipeline. The one that comes to its key wait while the other runs
    # ends at once; one that finds the other ended waits for its key. Which
    # one ends first varies: a few rounds.
    for how, command, pipeline in (
        ("two at once from a script",
         "sh -c '\"$P\" < entries > /dev/null & \"$P\" < entries > /dev/null; wait'", False),
        ("two at once in a pipeline", '"$P" < entries.fifo | "$P" < right.fifo > /dev/null',
         True),
    ):
        for _ in range(2):
            if pipeline:
                start_with_job_whole(shell, work, command, how, ("entries.fifo", "right.fifo"))
            else:
                shell.start(command)
            wait_until(lambda: PROMPT in shell.read_available() or in_key_wait(shell, found),
                       f"{how}: a key wait in the foreground, or the prompt")
            if PROMPT not in shell.shown:
                waiting = live(shell, "porttime")
                expect(len(waiting) == 1, f"{how}: a key wait beside another porttime: "
                       f"{waiting}")
                shell.type(b" ")
            shell.output_until(PROMPT, f"{how}: the prompt")
            expect_left_as_found(shell, found, how)


def ignored_ending_signals(shell: Shell, found: str, work: str) -> None:
    # The script starts porttime with SIGINT and SIGQUIT ignored; they reach
    # it while it reads its second entry.
    how = "SIGINT and SIGQUIT ignored"
    make_fifo(work, "entries.fifo")
    feed = os.open(os.path.join(work, "entries.fifo"), os.O_RDWR)
    os.write(feed, b"\n")
    shell.start("sh -c '\"$P\" < entries.fifo > ignoring.out & echo $! > ignoring.pid; "
                "wait $!; echo \"ended with $?\"'")
    output = os.path.join(work, "ignoring.out")
    pid_file = os.path.join(work, "ignoring.pid")
    # The script may write porttime's process id only after porttime has
    # come to its second prompt.
    wait_until(lambda: os.path.exists(output) and b"Times[1000]: " in open(output, "rb").read()
               and os.path.exists(pid_file) and open(pid_file).read().endswith("\n"),
               f"{how}: the second prompt and porttime's process id")
    pid = int(open(pid_file).read())
    for ending in (signal.SIGINT, signal.SIGQUIT):
        os.kill(pid, ending)
    os.write(feed, b"10\n")
    os.close(feed)
    ended = shell.output_until(PROMPT, f"{how}: the script's end")
    expect(b"ended with 0" in ended, f"{how}: the script showed {ended!r}")
    expect_left_as_found(shell, found, how)
    expect_complete(output, how)


def interactive_background_job(shell: Shell, found: str, work: str, stopped: bytes) -> None:
    how = "interactive background job"
    shell.run('"$P" < entries > job.out &')
    listed = b""

    def listed_stopped():
        nonlocal listed
        listed = shell.run("jobs")
        return re.search(stopped, listed) is not None
    try:
        wait_until(listed_stopped, "the job to be stopped")
    except Failure:
        raise Failure(f"{how}: jobs lists {listed!r}, not the job stopped for tty input")
    mode = shell.run("stty -g").strip().decode()
    expect(mode == found, f"{how}: while the job is stopped the mode is {mode}, not {found}")
    shell.start("fg")
    wait_until(lambda: in_key_wait(shell, found), f"{how}: the key wait after fg")
    shell.type(b" ")
    shell.output_until(PROMPT, f"{how}: the prompt after the key")
    expect_left_as_found(shell, found, how)
    expect_complete(os.path.join(work, "job.out"), how)


def porttime_ended(shell: Shell) -> bool:
    return not live(shell, "porttime")


def start_logged(shell: Shell, work: str, command: str) -> None:
    """Starts the command with the call log of the case's folder empty."""
    log = os.path.join(work, "calls.log")
    if os.path.exists(log):
        os.remove(log)
    shell.start(command)


def porttime_done(shell: Shell, work: str) -> bool:
    """porttime has made its last library call, after the runs, and ended:
    not merely not yet started."""
    log = os.path.join(work, "calls.log")
    return (os.path.exists(log) and b"PlatformSupportsDirectAccess" in open(log, "rb").read()
            and porttime_ended(shell))


def pager(shell: Shell, found: str, work: str) -> None:
    # The pager starts before porttime, or after porttime has come to its
    # key wait, found another program in its job there and ended; q ends
    # the pager.
    for how, command, porttime_first in (
        ("pager started before", '(read go < go; "$P" < entries) | "$PYTHON" "$PAGER_STUB"',
         False),
        ("pager started late",
         '"$P" < entries.fifo | (read go < go; "$PYTHON" "$PAGER_STUB")', True),
    ):
        make_gate(work)
        if porttime_first:
            start_with_job_whole(shell, work, command, how)
            wait_until(lambda: porttime_done(shell, work), f"{how}: porttime's end without a key")
        else:
            start_logged(shell, work, command)
            wait_until(lambda: pager_has_terminal(shell), f"{how}: the pager's mode")
        release(work)
        shell.output_until(LAST_LINE, f"{how}: the result lines through the pager")
        wait_until(lambda: pager_has_terminal(shell), f"{how}: the pager's mode")
        shell.type(b"q")
        shell.output_until(b"(END)", f"{how}: the end of porttime's output")
        shell.output_until(PROMPT, f"{how}: the prompt after q")
        expect_left_as_found(shell, found, how)


def line_reader(shell: Shell, found: str, work: str) -> None:
    # A password prompt in the pipeline: porttime ends at its key wait, and
    # the prompt's line mode is the only one set; the line is the prompt's.
    how = "line reader in the pipeline"
    make_gate(work)
    start_with_job_whole(
        shell, work, '"$P" < entries.fifo | (read go < go; "$PYTHON" "$PAGER_STUB" --line)', how)
    wait_until(lambda: porttime_done(shell, work), f"{how}: porttime's end without a key")
    release(work)
    shell.output_until(b"Password: ", f"{how}: the prompt")
    wait_until(lambda: shell.lflag() & (termios.ICANON | termios.ECHO) == termios.ICANON,
               f"{how}: the prompt's mode")
    shell.type(b"secret\n")
    shell.output_until(PROMPT, f"{how}: the shell's prompt")
    expect_left_as_found(shell, found, how)


def job_reads_the_terminal(shell: Shell, found: str, work: str) -> None:
    # A program of the job reads the terminal without changing its mode,
    # before porttime: the entries are typed to it and passed on; porttime
    # ends at its key wait without taking the terminal, and Ctrl-D ends the
    # program, which has read every key. Under two porttimes the left one
    # reads the entries, edited as the terminal's line mode edits them; the
    # right one has taken the left one's first lines as its entries, met it
    # in its job at its key wait and ended before them.
    def right_waits():
        pids = named(shell, "porttime")
        return bool(pids) and all(waits_for_input(pid) for pid in pids)

    def right_ended():
        return (output_complete(os.path.join(work, "right.out"))
                and len(live(shell, "porttime")) == 1)

    for how, command, reader, right_started in (
        ("tee before porttime", 'tee typed.log | "$P"', "tee", right_waits),
        ("cat before porttime", 'cat | "$P"', "cat", right_waits),
        ("porttime before porttime", '"$P" | "$P" > right.out', "porttime", right_ended),
    ):
        log = os.path.join(work, "calls.log")
        start_logged(shell, work, command)

        def readers_wait():
            pids = named(shell, reader)
            return bool(pids) and all(waits_for_input(pid) for pid in pids)
        # A right porttime started after the entries would empty the call
        # log, and might find itself alone at its key wait.
        wait_until(lambda: readers_wait() and right_started(),
                   f"{how}: the readers' wait for their input, and the right porttime's start")
        expect(termios.tcgetattr(shell.master)[:4] == found_flags(found),
               f"{how}: the mode was changed before the entries")
        shell.type(b"20\x7f00\n5\n")
        if reader != "porttime":
            wait_until(lambda: porttime_ended(shell) and b"ME user!" in shell.read_available(),
                       f"{how}: porttime's end without a key")
            shell.type(b"\x04")
        else:
            # The left one, alone in its job by then, waits for its key.
            wait_until(lambda: in_key_wait(shell, found), f"{how}: the left one's key wait")
            shell.type(b" ")
        shell.output_until(PROMPT, f"{how}: the prompt")
        calls = open(log, "rb").read()
        expect(b"\nReadPortValue 200 -> 255 x5\n" in calls,
               f"{how}: the call log {calls!r} holds no five reads of port 200")
        if reader == "tee":
            typed = open(os.path.join(work, "typed.log"), "rb").read()
            expect(typed == b"200\n5\n", f"{how}: tee read {typed!r}")
        expect_left_as_found(shell, found, how)


def output_to_the_next_program(shell: Shell, found: str, work: str) -> None:
    # The next program of the pipeline reads porttime's output to its end
    # with no key typed: porttime closes it at its key wait. vim reads it as
    # a file, and writes it out whole.
    for how, command in (("tail", '"$P" < entries.fifo | tail -2'),
                         ("sort", '"$P" < entries.fifo | sort')):
        start_with_job_whole(shell, work, command, how)
        printed = shell.printed_by(command)
        expect(LAST_LINE in printed, f"{how}: printed {printed!r}")
        expect_left_as_found(shell, found, how)
    how = "vim -"
    start_with_job_whole(shell, work,
                         '"$P" < entries.fifo | TERM=vt100 vim -u NONE -i NONE -N -n -', how)
    wait_until(lambda: porttime_done(shell, work), f"{how}: porttime's end without a key")
    wait_until(lambda: pager_waits(shell, "vim"), f"{how}: vim's wait for a command")
    shell.type(b":wq! vim.out\r")
    shell.output_until(PROMPT, f"{how}: the prompt after :wq")
    expect_complete(os.path.join(work, "vim.out"), how)
    written = open(os.path.join(work, "vim.out"), "rb").read()
    expect(written.startswith(b"Tessaly Sample\n"), f"{how}: vim wrote {written!r}")
    expect_left_as_found(shell, found, how)


def ending_key(shell: Shell, found: str, work: str) -> None:
    # The key that ends the wait is porttime's: neither the next command
    # nor the shell reads it, and Ctrl-D leaves the shell running.
    for how, key in (("a letter", b"x"), ("Ctrl-D", b"\x04")):
        shell.start('"$P" < entries')
        wait_until(lambda: in_key_wait(shell, found), f"{how}: porttime's key wait")
        shell.type(key)
        shell.output_until(PROMPT, f"{how}: the prompt after the key")
        printed = shell.run("echo syn''ced")
        expect(printed == b"synced\r\n", f"{how}: the next command printed {printed!r}")
        expect_left_as_found(shell, found, how)


def raw_program_in_the_job(shell: Shell, found: str, work: str) -> None:
    # A program of the job sets the terminal raw without signals and keeps
    # it: porttime ends at its key wait by itself, with no key and no signal,
    # while the program still runs; the program's own restore ends the case.
    how = "a raw program in the job"
    make_gate(work)
    start_with_job_whole(shell, work, '"$P" < entries.fifo | (m=$(stty -g < /dev/tty); '
                         'stty raw -isig < /dev/tty; read go < go; stty "$m" < /dev/tty)', how)
    wait_until(lambda: porttime_done(shell, work) and not shell.lflag() & termios.ISIG,
               f"{how}: porttime's end in the raw mode")
    release(work)
    try:
        shell.output_until(PROMPT, f"{how}: the prompt")
    except Failure as failure:
        raise Failure(f"{failure}; left in the session, with their states and waits: "
                      f"{session_states(shell)}")
    expect_left_as_found(shell, found, how)


def session_states(shell: Shell) -> list:
    """What is left in the shell's session: (pid, name, state, wait channel)."""
    found = []
    for pid, name in others_in_session(shell.pid):
        try:
            with open(f"/proc/{pid}/wchan") as f:
                channel = f.read()
        except OSError:
            channel = ""
        found.append((pid, name, process_state(pid), channel))
    return found


def odd_name_in_the_job(shell: Shell, found: str, work: str) -> None:
    # A program of the job whose name holds ") " and what looks like an
    # ended process's fields still counts: porttime ends at its key wait.
    how = "a program named \"x) Z 1 1\" in the job"
    odd = os.path.join(work, "x) Z 1 1")
    with open("/bin/cat", "rb") as source, open(odd, "wb") as copy:
        copy.write(source.read())
    os.chmod(odd, 0o755)
    start_with_job_whole(shell, work, '"$P" < entries.fifo | "./x) Z 1 1"', how)
    wait_until(lambda: PROMPT in shell.read_available() or in_key_wait(shell, found),
               f"{how}: the prompt, or a key wait")
    expect(PROMPT in shell.shown, f"{how}: porttime waits for a key")
    shell.output_until(PROMPT, f"{how}: the prompt")
    expect_left_as_found(shell, found, how)


def make_fifo(work: str, name: str) -> None:
    fifo = os.path.join(work, name)
    if not os.path.exists(fifo):
        os.mkfifo(fifo)


def make_gate(work: str) -> None:
    make_fifo(work, "go")


# The real pagers, as a user runs them: less and util-linux more. less
# needs a terminal type it can drive; more does with the shells' dumb one.
# more reads Ctrl-Z as a key of its own rather than letting the terminal
# stop the job.
PAGERS = {"less": "TERM=vt100 less", "more": "more"}
STOPPED_BY_CTRL_Z = ("less",)


def signals_handled(pid: int) -> bool:
    """No signal is pending for the process that it does not block: the ones
    sent have been taken, or wait for it to read them (more blocks SIGINT,
    and reads it from a descriptor when it polls its input)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            masks = dict(line.split(":", 1) for line in f if line.startswith(
                ("SigPnd:", "ShdPnd:", "SigBlk:")))
    except OSError:
        return True
    pending = int(masks["SigPnd"], 16) | int(masks["ShdPnd"], 16)
    return pending & ~int(masks["SigBlk"], 16) == 0


def pager_waits(shell: Shell, pager: str) -> bool:
    """The pager has set itself up, and waits for its input or its keys."""
    pids = named(shell, pager)
    return bool(pids) and all(process_state(pid) == "S" and waits_for_input(pid) and
                              signals_handled(pid) for pid in pids)


def quit_pager(shell: Shell, pager: str, how: str) -> None:
    """q and Enter for a pager that still waits; then the shell's prompt
    after a command of its own. more takes a Ctrl-C typed before as its own
    quit only once it next looks at its input, and may leave the q to the
    shell; the Enter ends that line, or an empty one. The shell's command
    is typed once the pager has ended, as a pager drops what it has read
    past its q. less, once it has taken a Ctrl-C, may drop a q that comes
    while it deals with it: a pager that waits for its input again after
    the q, still there, has dropped it, and gets another (three at most)."""
    wait_until(lambda: PROMPT in shell.read_available() or pager_waits(shell, pager),
               f"{how}: the pager's wait, or the prompt")
    if PROMPT not in shell.shown:
        for _ in range(3):
            shell.type(b"q\n")
            wait_until(lambda: not named(shell, pager) or pager_waits(shell, pager),
                       f"{how}: the pager's end, or its wait again")
            if not named(shell, pager):
                break
    wait_until(lambda: not named(shell, pager), f"{how}: the pager's end")
    shell.start("echo syn''ced")
    shell.output_until(b"synced\r\n", f"{how}: the shell's commands after q")
    shell.output_until(PROMPT, f"{how}: the prompt after q")


def late_pager(shell: Shell, found: str, work: str, pager: str) -> None:
    # A pager started late, once porttime has come to its key wait: porttime
    # has found the pager's subshell in its job there, taken no key and
    # ended, so the pager saves the found mode and restores it, also after
    # Ctrl-C (which the pager takes as its own), a stop (Ctrl-Z, then fg),
    # both, and a shell of its own (less's "!"). Each key is typed once the
    # pager waits again.
    for event, keys in (("q alone", ()), ("Ctrl-C", (b"\x03",)),
                        ("Ctrl-Z, then fg", (b"\x1a",)),
                        ("Ctrl-C, Ctrl-Z, then fg", (b"\x03", b"\x1a")),
                        ("a shell escape", (b"!",))):
        if (b"\x1a" in keys or b"!" in keys) and pager not in STOPPED_BY_CTRL_Z:
            continue
        how = f"{pager} started late, {event}"
        make_gate(work)
        start_with_job_whole(shell, work,
                             f'"$P" < entries.fifo | (read go < go; {PAGERS[pager]})', how)
        wait_until(lambda: porttime_done(shell, work), f"{how}: porttime's end without a key")
        release(work)
        shell.output_until(LAST_LINE, f"{how}: the result lines through the pager")
        # util-linux more of Debian 13 ends by itself at the end of a short
        # input: then there is no key for it to take.
        for key in keys:
            wait_until(lambda: PROMPT in shell.read_available() or pager_waits(shell, pager),
                       f"{how}: the pager's wait for {key!r}, or the prompt")
            if PROMPT in shell.shown:
                break
            shell.type(key)
        pager_ended = PROMPT in shell.shown
        if event == "a shell escape" and not pager_ended:
            # less asks for the command; the inner shell runs it and ends.
            shell.type(b"echo in''ner; exit\n")
            shell.output_until(b"inner", f"{how}: the inner shell's command")
            shell.output_until(b"RETURN", f"{how}: less's question after the shell")
            shell.type(b"\r")
            wait_until(lambda: pager_waits(shell, pager), f"{how}: the pager's wait after it")
        if b"\x1a" in keys and not pager_ended:
            shell.output_until(PROMPT, f"{how}: the prompt after the stop")
            mode = shell.run("stty -g").strip().decode()
            expect(mode == found, f"{how}: the shell has the mode {mode} while the job is "
                   f"stopped, not {found}")
            shell.start("fg")
            wait_until(lambda: pager_waits(shell, pager), f"{how}: the pager's wait after fg")
        quit_pager(shell, pager, how)
        expect_left_as_found(shell, found, how)


def keys_for_a_pager(shell: Shell, found: str, work: str, pager: str) -> None:
    # A pager started with porttime takes its keys from the start: q typed
    # during the timed run is the pager's, and ends it (less). util-linux
    # more of Debian 13 reads no key before its first prompt and ends at the
    # end of a short input, so the q it leaves goes to the shell; porttime
    # reads it in neither case.
    # Once the pager has gone, porttime may be alone in its job at its key
    # wait, and waits for its key: a key ends it, and is its own.
    how = f"q for {pager} during porttime's run"
    with open(os.path.join(work, "long"), "wb") as f:
        f.write(b"\n100000000\n")
    shell.start(f'"$P" < long | {PAGERS[pager]}')

    def in_run():
        porttimes = named(shell, "porttime")
        return bool(porttimes) and process_state(porttimes[0]) == "R" and pager_waits(shell, pager)
    wait_until(in_run, f"{how}: the pager's wait and porttime's run")
    wait_until(lambda: PROMPT in shell.read_available() or pager_waits(shell, pager),
               f"{how}: the pager's wait, or the prompt")
    if PROMPT not in shell.shown:
        shell.type(b"q\n")
    wait_until(lambda: not named(shell, pager), f"{how}: the pager's end")
    wait_until(lambda: porttime_ended(shell) or in_key_wait(shell, found),
               f"{how}: porttime's end or its key wait")
    if not porttime_ended(shell):
        shell.type(b" ")
    shell.start("echo syn''ced")
    shell.output_until(b"synced\r\n", f"{how}: the shell's commands after q")
    shell.output_until(PROMPT, f"{how}: the prompt after q")
    expect_left_as_found(shell, found, how)


def changed_from_outside(shell: Shell, found: str, work: str) -> None:
    # During the key wait the mode is changed from another terminal, as by
    # stty -F: no program of the job has set it, and none is waited for; a
    # key ends the wait, and the found mode comes back.
    for how, field, flag, on in (("-ixon from outside", 0, termios.IXON, False),
                                 ("echo from outside", 3, termios.ECHO, True)):
        shell.start('"$P" < entries')
        wait_until(lambda: in_key_wait(shell, found), f"{how}: porttime's key wait")
        porttime = named(shell, "porttime")[0]
        mode = termios.tcgetattr(shell.master)
        mode[field] = mode[field] | flag if on else mode[field] & ~flag
        termios.tcsetattr(shell.master, termios.TCSANOW, mode)
        looked = pauses_made(porttime)
        wait_until(lambda: pauses_made(porttime) >= looked + 2 and in_pause(porttime),
                   f"{how}: porttime's tests for a key")
        shell.type(b" ")
        shell.output_until(PROMPT, f"{how}: the prompt after the key")
        expect_left_as_found(shell, found, how)


def script_rule(shell: Shell, found: str, work: str) -> None:
    # Which starts with SIGINT or SIGQUIT ignored count as a script's "&": a
    # command of a shell with job control leads its own group, or has its
    # parent (the shell) outside it, and waits for its key; one of a shell
    # without (sh -c) with only one of the two ignored waits too. Both
    # ignored in a shell without job control, it does not wait. The
    # pipeline's first command has ended by porttime's key wait, which finds
    # porttime alone in its job: porttime starts only once it has.
    for how, command, waits in (
        ("interactive, both ignored", "trap '' INT QUIT; \"$P\" < entries", True),
        ("interactive pipeline, both ignored",
         "trap '' INT QUIT; printf '\\n10\\n' | { read go < go; exec \"$P\"; }", True),
        ("script, SIGINT ignored", "sh -c 'trap \"\" INT; \"$P\" < entries'", True),
        ("script, SIGQUIT ignored", "sh -c 'trap \"\" QUIT; \"$P\" < entries'", True),
        ("script, both ignored", "sh -c 'trap \"\" INT QUIT; \"$P\" < entries'", False),
    ):
        make_gate(work)
        shell.start(command)
        if "read go" in command:
            write_to_reader(os.path.join(work, "go"), b"\n", f"{how}: porttime's gate",
                            (lambda: len(in_job(shell)) == 1,
                             f"{how}: the end of the pipeline's first command"))
        if waits:
            try:
                wait_until(lambda: in_key_wait(shell, found), f"{how}: porttime's key wait")
            except Failure as failure:
                raise Failure(f"{failure}; the terminal's flags "
                              f"{termios.tcgetattr(shell.master)[:4]}, not "
                              f"{key_wait_flags(found)}; left in the session: "
                              f"{session_states(shell)}")
            shell.type(b" ")
        shell.output_until(PROMPT, f"{how}: the prompt")
        shell.run("trap - INT QUIT")
        expect_left_as_found(shell, found, how)


# The interactive shells, and how jobs shows a job stopped for reading the
# terminal (bash shows SIGTTIN only in its POSIX mode).
SHELLS = (
    (["/bin/bash", "--norc", "--noprofile", "-i"], rb"^\[1\]\+ +Stopped +"),
    (["/bin/dash", "-i"], rb"^\[1\] \+ Stopped \(tty input\) +"),
)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--time-limit", type=float, required=True,
                        help="seconds within which every wait of the test ends")
    parser.add_argument("--case", help="only the cases of this name")
    args = parser.parse_args()
    limit_test_time(args.time_limit)
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "entries"), "wb") as f:
            f.write(b"\n10\n")
        scenario = os.path.join(work, "scenario")
        with open(scenario, "w") as f:
            f.write("direct_access = 0\n")
        command, env, _ = launch(args.program, args.sim, work, False, {})
        env.update(PATH="/usr/bin:/bin", HOME=work, TERM="dumb", PS1=PROMPT.decode(),
                   HISTFILE="/dev/null", DRAVIK_SIM=scenario, P=command[0],
                   # Each case's call log in its own folder, the shell's.
                   DRAVIK_SIM_LOG="calls.log",
                   PYTHON=sys.executable,
                   PAGER_STUB=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                           "pager_stub.py"))
        for argv, stopped in SHELLS:
            cases = (
                (script_background_job, ()),
                (two_at_once, ()),
                (ignored_ending_signals, ()),
                (interactive_background_job, (stopped,)),
                (pager, ()),
                (line_reader, ()),
                (late_pager, ("less",)),
                (late_pager, ("more",)),
                (keys_for_a_pager, ("less",)),
                (keys_for_a_pager, ("more",)),
                (changed_from_outside, ()),
                (script_rule, ()),
                (job_reads_the_terminal, ()),
                (output_to_the_next_program, ()),
                (ending_key, ()),
                (raw_program_in_the_job, ()),
                (odd_name_in_the_job, ()),
            )
            for case, extra in cases:
                if args.case and case.__name__ != args.case:
                    continue
                case_work = tempfile.mkdtemp(dir=work)
                os.symlink(os.path.join(work, "entries"), os.path.join(case_work, "entries"))
                shell = Shell(argv, env, case_work)
                try:
                    found = shell.run("stty -g").strip().decode()
                    case(shell, found, case_work, *extra)
                except Failure as failure:
                    print(f"{os.path.basename(argv[0])}: {case.__name__}: {failure}")
                    failures += 1
                finally:
                    shell.end()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
