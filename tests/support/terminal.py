# SPDX-License-Identifier: MIT
"""Pseudo-terminals and pipes as the tests drive them."""
import fcntl
import os
import select
import struct
import termios
import time


def set_size(terminal: int, columns: int, rows: int) -> None:
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def open_terminal(columns: int, rows: int):
    """A pseudo-terminal of the given size: (master, slave)."""
    master, slave = os.openpty()
    set_size(slave, columns, rows)
    return master, slave


class WaitTimedOut(Exception):
    """A test's wait ran out before what it waited for came."""


def pump(master: int, program, seconds: float, until=None) -> bytes:
    """Reads what the program shows on the terminal (or writes into a pipe),
    so that the program never blocks on a full terminal, until until(shown
    so far) holds, or, without until, until the program has ended or the
    other side is closed; returns what was shown. When that has not happened
    within the given seconds, the program is killed and WaitTimedOut raised:
    a wait that runs out fails the test, it does not go on with what it has."""
    drawn, done = read_shown(master, program, seconds, until or (lambda drawn: False))
    if not done:
        program.kill()
        program.wait()
        waited_for = "what the test waited for was not shown" if until else "the run did not end"
        raise WaitTimedOut(f"{waited_for} within {seconds} s; meanwhile the program showed "
                           f"{drawn[-600:]!r}")
    return drawn


def drain(master: int, program, seconds: float) -> bytes:
    """Reads what the program shows for the given seconds, or until it has
    ended or the other side is closed: a pause during which the program
    does not block on a full terminal. Returns what was shown."""
    return read_shown(master, program, seconds, lambda drawn: False)[0]


def read_shown(master: int, program, seconds: float, until) -> tuple:
    """What the program shows, read for at most the given seconds, and
    whether the reading ended before them: until held, the program ended, or
    the other side was closed."""
    drawn = b""
    deadline = time.monotonic() + seconds
    while not until(drawn):
        if time.monotonic() >= deadline:
            return drawn, False
        ready = select.select([master], [], [], 0.05)[0]
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            drawn += chunk
        elif program.poll() is not None:
            break
    return drawn, True


def pending(fd: int) -> int:
    """How many written bytes the pipe or terminal still holds unread."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def process_state(pid: int) -> str:
    """The process's state letter (R running, S sleeping, T stopped, Z
    ended), or "" when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return ""


def others_in_session(session: int, with_leader: bool = False) -> list:
    """The live processes of the session but its leader (with_leader: and
    the leader): (pid, name)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or (int(entry) == session and not with_leader):
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name_end = stat.rindex(")")
        state, _, _, sid = stat[name_end + 2:].split()[:4]
        if int(sid) == session and state != "Z":
            found.append((int(entry), stat[stat.index("(") + 1:name_end]))
    return found


def in_pause(pid: int) -> bool:
    """Whether the process sleeps in nanosleep(2): for porttime, the key
    wait's pause between two tests for a key, which it makes only once the
    keys typed before the wait are gone."""
    try:
        with open(f"/proc/{pid}/wchan") as f:
            return f.read().endswith("nanosleep")
    except OSError:
        return False


# The numbers of read(2) and of the calls that wait for input to come,
# poll(2), ppoll, select(2) and pselect6, by instruction set.
READ = {1: "3", 2: "0"}
WAITS_FOR_INPUT = {1: {"3", "168", "309", "82", "142", "308"},
                   2: {"0", "7", "271", "23", "270"}}


def system_call(pid: int) -> tuple:
    """The number of the system call the process waits in, as text, and
    its instruction set as the ELF class of its program: 1 for 32-bit (an
    i686 build's porttime on this x86-64 kernel), 2 for 64-bit; ("", 0)
    when it cannot be read."""
    try:
        with open(f"/proc/{pid}/exe", "rb") as f:
            elf_class = f.read(5)[4]
        with open(f"/proc/{pid}/syscall") as f:
            return f.read().split()[0], elf_class
    except (OSError, IndexError):
        return "", 0


def reads_anything(pid: int) -> bool:
    """Whether the process waits in read(2), on its input or a terminal."""
    number, elf_class = system_call(pid)
    return number == READ.get(elf_class)


def waits_for_input(pid: int) -> bool:
    """Whether the process waits for input: in read(2), or in a call that
    waits for a descriptor to be readable, as pagers do."""
    number, elf_class = system_call(pid)
    return number in WAITS_FOR_INPUT.get(elf_class, ())


def pauses_made(pid: int) -> int:
    """How many times the process has given up the processor of its own
    accord: each pause of porttime's key wait counts one."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0
